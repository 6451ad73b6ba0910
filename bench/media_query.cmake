# media::fileDuration + media::thumbnailImageAtTime (the two questions the video list asks per
# row) against a bare FFmpeg loop over the same 1080p H.264 files, and GstDiscoverer for scale.
add_executable(media_query_bench ${CMAKE_CURRENT_LIST_DIR}/media_query_bench.cpp)
target_link_libraries(media_query_bench PRIVATE rv_media rv_test_support PkgConfig::FFMPEG)
