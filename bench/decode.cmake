# decodeFrames() in YUV and RGB form against a bare libavformat + libavcodec loop, on generated
# 1080p H.264, 720p MPEG-4 and sound-only media (made with ffmpeg into build/fixtures at the
# first run).
add_executable(decode_bench ${CMAKE_CURRENT_LIST_DIR}/decode_bench.cpp)
target_link_libraries(decode_bench PRIVATE rv_decoder rv_test_support PkgConfig::FFMPEG)
