# The decoder on any bytes, opened from memory (decoder/make_seeds.sh makes the seeds).
rv_add_fuzzer(fuzz_decoder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_fuzzer.cpp
  LIBS rv_decoder rv_fuzz_support
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/decoder/seeds
  OPTIONS -max_len=16384)
