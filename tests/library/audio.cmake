# The audio player: its catalogue and playlist store run headless over generated files.
rv_add_test(library_audio_catalogue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_catalogue_test.cpp
  LIBS rv_library_audio rv_engine rv_foundation
  TIMEOUT 240)
