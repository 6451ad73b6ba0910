# The audio player: its catalogue and playlist store run headless over generated files.
rv_add_test(library_audio_catalogue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_catalogue_test.cpp
  LIBS rv_library_audio rv_engine rv_foundation
  TIMEOUT 240)
# The audio player screen in a window over generated files (offscreen GL, dummy sound).
rv_add_test(library_audio_screen_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_screen_test.cpp
  LIBS rv_library_audio rv_playback rv_engine rv_ui rv_foundation
  TIMEOUT 300)
# rvplayer run as a process under automation: the Audio button, play and the next track by
# itself with its sound captured by SDL's disk driver, shuffle kept across runs.
rv_add_test(library_audio_app_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_app_test.cpp
  LIBS rv_social rv_foundation
  TIMEOUT 120)
add_dependencies(library_audio_app_test rvplayer)
# The whole path from the desktop's media controls: playerctl on a private session bus.
rv_add_test(library_audio_remote_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_remote_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../platform/remote_bus_client.cpp
  LIBS rv_library_audio rv_playback rv_engine rv_remote rv_ui rv_foundation
  TIMEOUT 120)
# Tags and covers for the desktop's media controls, over files tagged by the ffmpeg tool.
rv_add_test(library_audio_tags_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_tags_test.cpp
  LIBS rv_library_audio rv_engine rv_foundation
  TIMEOUT 120)
