# From the Pictures tap to the grid on screen over 30 generated 4000 x 3000 photographs, against
# decoding every picture whole on the main thread; time and peak memory, each way in a process
# of its own (run by hand: build/bench/picture_grid_bench).
add_executable(picture_grid_bench ${CMAKE_CURRENT_LIST_DIR}/picture_grid_bench.cpp)
target_link_libraries(picture_grid_bench PRIVATE rv_app rv_test_support)
