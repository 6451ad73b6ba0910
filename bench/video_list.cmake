# The video list over a folder of 30 generated 1080p H.264 clips of 20 s: time until the first
# screenful of rows is complete against a bare FFmpeg thumbnail loop over the same rows, and the
# longest main-thread stall while the list scrolls through every row.
add_executable(video_list_bench ${CMAKE_CURRENT_LIST_DIR}/video_list_bench.cpp)
target_link_libraries(video_list_bench PRIVATE rv_library_video rv_test_support PkgConfig::FFMPEG)
