# The application shell: launch, main menu, information screens, the text view they use, and
# the rvplayer executable's application options.
set(rv_shell_tests ${CMAKE_CURRENT_LIST_DIR})

rv_add_test(shell_test
  SOURCES ${rv_shell_tests}/shell_main.cpp ${rv_shell_tests}/shell_support.cpp
          ${rv_shell_tests}/shell_screens_test.cpp ${rv_shell_tests}/shell_launch_test.cpp
          ${rv_shell_tests}/shell_text_view_test.cpp
  LIBS rv_app TIMEOUT 180)

# The saved login needs a Secret Service: the test starts its own keyring.
rv_add_test(shell_credentials_test
  SOURCES ${rv_shell_tests}/shell_credentials_test.cpp ${rv_shell_tests}/shell_support.cpp

  LIBS rv_app TIMEOUT 120)

rv_add_test(shell_cli_test
  SOURCES ${rv_shell_tests}/shell_cli_test.cpp ${rv_shell_tests}/shell_support.cpp
  LIBS rv_app TIMEOUT 120)
add_dependencies(shell_cli_test rvplayer)

# The main menu's Audio button and the audio player it presents.
rv_add_test(shell_audio_test
  SOURCES ${rv_shell_tests}/shell_main.cpp ${rv_shell_tests}/shell_support.cpp
          ${rv_shell_tests}/shell_audio_test.cpp
  LIBS rv_app TIMEOUT 120)

# Files dropped on the window, and a later launch handed to the running instance (the test).
rv_add_test(shell_desktop_test
  SOURCES ${rv_shell_tests}/shell_main.cpp ${rv_shell_tests}/shell_support.cpp
          ${rv_shell_tests}/shell_desktop_test.cpp
  LIBS rv_app TIMEOUT 180)
add_dependencies(shell_desktop_test rvplayer)
