# The audio catalogue's rebuild pass against a bare libavformat + libavcodec + libswresample loop
# over a generated folder of 220 entries (run by hand: build/bench/audio_catalogue).
add_executable(audio_catalogue ${CMAKE_CURRENT_LIST_DIR}/audio_catalogue_bench.cpp)
target_link_libraries(audio_catalogue PRIVATE rv_library_audio rv_engine rv_test_support
  rv_foundation PkgConfig::FFMPEG)
