# The caption timer's tick over 2,000 cues, as a share of one core at ten ticks a second.
add_executable(captions_bench ${CMAKE_CURRENT_LIST_DIR}/captions_bench.cpp)
target_link_libraries(captions_bench PRIVATE rv_library_video rv_test_support)
