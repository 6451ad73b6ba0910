# The playback engine, run headless on real decoders over generated files.
rv_add_test(playback_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../engine/audio_alloc_counter.cpp
  LIBS rv_playback rv_engine rv_foundation
  TIMEOUT 120)
rv_add_test(playback_engine_concurrency_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_playback_test.cpp
  LIBS rv_playback rv_engine rv_foundation
  LABELS concurrency
  TIMEOUT 180)
# One engine loading track after track, and engines retired by their successors.
rv_add_test(playback_engine_track_change_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_track_change_test.cpp
  LIBS rv_playback rv_engine rv_foundation
  LABELS concurrency
  TIMEOUT 120)
