# The picture library: decoding and thumbnails, the grid and the viewer (through the main
# menu), and sharing to Facebook, Twitter and e-mail against servers on loopback.
set(rv_pictures_tests ${CMAKE_CURRENT_LIST_DIR})

rv_add_test(pictures_decode_test
  SOURCES ${rv_pictures_tests}/pictures_decode_test.cpp ${rv_pictures_tests}/pictures_fixtures.cpp
  LIBS rv_library_pictures TIMEOUT 120 LABELS concurrency)

# The screens are reached from the real main menu, launched as the shell's tests launch it.
rv_add_test(pictures_screens_test
  SOURCES ${rv_pictures_tests}/pictures_screens_test.cpp ${rv_pictures_tests}/pictures_fixtures.cpp
          ${rv_pictures_tests}/pictures_support.cpp ${CMAKE_SOURCE_DIR}/tests/app/shell_support.cpp
  LIBS rv_app TIMEOUT 300)

# Sharing talks to a server on loopback and keeps the login in a keyring started for the test.
rv_add_test(pictures_sharing_test
  SOURCES ${rv_pictures_tests}/pictures_sharing_test.cpp ${rv_pictures_tests}/pictures_fixtures.cpp
          ${rv_pictures_tests}/pictures_support.cpp ${CMAKE_SOURCE_DIR}/tests/app/shell_support.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/social_http_server.cpp
  LIBS rv_app TIMEOUT 300 LABELS concurrency)
