# The three libraries over one documents folder of 10,000 audio files, 2,000 videos and 2,000
# pictures (made once in build/fixtures): rebuild and reopen of the playlist, the video list's
# first screenful against 30 videos, the grid's first and second visit, with the longest
# main-thread stall and the peak memory of each (run by hand: build/bench/library_scale).
add_executable(library_scale ${CMAKE_CURRENT_LIST_DIR}/library_scale_bench.cpp)
target_link_libraries(library_scale PRIVATE rv_app rv_test_support PkgConfig::FFMPEG)
