# The subtitle reader on any bytes: text decoding, the SubRip parser and the cue lookup.
rv_add_fuzzer(fuzz_subtitles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/subtitles_fuzzer.cpp
  LIBS rv_playback rv_fuzz_support
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/subtitles/seeds DICT ${CMAKE_CURRENT_LIST_DIR}/subtitles.dict)
