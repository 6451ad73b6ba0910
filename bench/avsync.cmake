# A/V sync of the playback engine over a generated clip (run by hand: build/bench/avsync).
add_executable(avsync ${CMAKE_CURRENT_LIST_DIR}/avsync_bench.cpp)
target_link_libraries(avsync PRIVATE rv_playback rv_engine rv_test_support rv_foundation)
