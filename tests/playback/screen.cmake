# The video player screen: its layout and rules, and the screen presented in a window over
# generated files (offscreen GL, dummy sound).
rv_add_test(playback_screen_test
  SOURCES
          ${CMAKE_CURRENT_LIST_DIR}/screen_layout_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/screen_player_test.cpp
  LIBS rv_playback rv_engine rv_ui rv_foundation
  TIMEOUT 180)
# `rvplayer FILE` run as a process under automation, its sound captured by SDL's disk driver.
rv_add_test(playback_screen_app_test
  SOURCES
          ${CMAKE_CURRENT_LIST_DIR}/screen_app_test.cpp
  LIBS rv_social rv_ui rv_foundation
  TIMEOUT 120)
add_dependencies(playback_screen_app_test rvplayer)
# Captions in the video player: the subtitle file beside the file and the streams inside it.
rv_add_test(playback_captions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/captions_test.cpp
  LIBS rv_playback rv_engine rv_ui rv_foundation
  TIMEOUT 180)
