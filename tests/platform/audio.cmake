# The platform audio layer: status texts, formats, vector helpers, listeners and the SDL session.
rv_add_test(audio_platform_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_platform_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/engine/
  LIBS rv_audio LABELS concurrency TIMEOUT 60)
