# The application's side of sharing: "rvplayer --add-twitter-account" run as a person would
# against an OAuth provider on loopback, inside a keyring of its own, and the launch's removal
# of old mail attachments.
rv_add_test(shell_sharing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_sharing_test.cpp ${CMAKE_CURRENT_LIST_DIR}/shell_support.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/social_oauth_provider.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/social_http_server.cpp
  LIBS rv_app TIMEOUT 180)
add_dependencies(shell_sharing_test rvplayer)
