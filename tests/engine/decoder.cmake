rv_add_test(decoder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_open_test.cpp ${CMAKE_CURRENT_LIST_DIR}/decoder_decode_test.cpp
  LIBS rv_decoder GTest::gtest_main
  TIMEOUT 240)

# The conversions of pictures of awkward widths once more under a guard-page allocator
# (electric-fence), which sees writes past an allocation made inside FFmpeg's libraries, where
# the address sanitizer cannot look. Not in sanitizer builds, whose runtime must come first.
if(NOT RV_SANITIZE)
  add_test(NAME decoder_guard_test COMMAND decoder_test --gtest_filter=DecoderWidths.*)
  set_tests_properties(decoder_guard_test PROPERTIES
    ENVIRONMENT "${RV_TEST_ENV};LD_PRELOAD=libefence.so.0.0;EF_ALIGNMENT=1"
    TIMEOUT 300)
endif()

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
  TIMEOUT 240)
