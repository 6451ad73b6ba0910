# A documents folder of odd entries (pipes, device links, sparse files of gigabytes, folders and
# link loops named like media, empty and cut-off files, a lying picture header) beside ordinary
# files, through the opening rule, FFmpeg's bounded opening, the command-line tools and every
# screen.
rv_add_test(odd_entries_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/odd_entries_test.cpp ${CMAKE_CURRENT_LIST_DIR}/shell_support.cpp
          ${CMAKE_SOURCE_DIR}/tests/library/pictures_fixtures.cpp
          ${CMAKE_SOURCE_DIR}/tests/library/pictures_support.cpp
  LIBS rv_app TIMEOUT 600
  ENV ${RV_GSTREAMER_TEST_ENV})
add_dependencies(odd_entries_test rvplayer)
