# The playback engine, run headless on real decoders over generated files. FFmpeg is not built
# for the thread sanitizer; the decoder's suppressions cover its internal hand-overs.
set(rv_engine_tsan "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/engine/decoder_tsan.supp")
rv_add_test(playback_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../engine/audio_alloc_counter.cpp
  LIBS rv_playback rv_engine rv_foundation
  ENV ${rv_engine_tsan}
  TIMEOUT 120)
rv_add_test(playback_engine_concurrency_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_playback_test.cpp
  LIBS rv_playback rv_engine rv_foundation
  LABELS concurrency
  ENV ${rv_engine_tsan}
  TIMEOUT 180)
