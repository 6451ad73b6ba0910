rv_add_test(decoder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_open_test.cpp ${CMAKE_CURRENT_LIST_DIR}/decoder_decode_test.cpp
  LIBS rv_decoder GTest::gtest_main
  TIMEOUT 240)

# Runs the built rvplayer's --probe and --decode tools.
rv_add_test(decoder_cli_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_cli_test.cpp
  LIBS nlohmann_json::nlohmann_json GTest::gtest_main
  TIMEOUT 240)
add_dependencies(decoder_cli_test rvplayer)

rv_add_test(decoder_concurrency_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_concurrency_test.cpp
  LIBS rv_decoder GTest::gtest_main
  LABELS concurrency
  ENV "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/decoder_tsan.supp"
  TIMEOUT 240)
