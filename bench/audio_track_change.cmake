# End of one track to the first sound of the next in the audio player, measured on what SDL's
# disk audio driver captured (run by hand: build/bench/audio_track_change).
add_executable(audio_track_change ${CMAKE_CURRENT_LIST_DIR}/audio_track_change_bench.cpp)
target_link_libraries(audio_track_change PRIVATE rv_library_audio rv_playback rv_engine rv_ui
  rv_test_support rv_foundation)
