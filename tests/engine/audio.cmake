# The audio output manager: its behaviour over a scripted session, its render conversions, its
# threads, and a tone played end to end through SDL's disk driver.
set(_audio_dir ${CMAKE_CURRENT_LIST_DIR})
rv_add_test(audio_manager_test
  SOURCES ${_audio_dir}/audio_manager_test.cpp
  LIBS rv_audio_manager rv_audio_testing rv_decoder TIMEOUT 60)
rv_add_test(audio_render_test
  SOURCES ${_audio_dir}/audio_render_test.cpp ${_audio_dir}/audio_alloc_counter.cpp

  LIBS rv_audio_manager rv_audio_testing TIMEOUT 60)
rv_add_test(audio_concurrency_test
  SOURCES ${_audio_dir}/audio_concurrency_test.cpp
  LIBS rv_audio_manager rv_audio_testing LABELS concurrency TIMEOUT 120)
rv_add_test(audio_tone_test
  SOURCES ${_audio_dir}/audio_tone_test.cpp
  LIBS rv_audio_manager LABELS concurrency TIMEOUT 60)
