# Upload plus draw per 1080p frame in the video surface, YUV against RGB.
add_executable(glview_bench ${CMAKE_CURRENT_LIST_DIR}/glview_bench.cpp)
target_link_libraries(glview_bench PRIVATE rv_glview rv_test_support)
