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