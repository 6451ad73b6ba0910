# The application playing 1080p30 H.264 in its window against the bare reference program
# (decode, upload, one YUV quad), CPU seconds and peak RSS (run by hand: build/bench/playback_cost).
add_executable(playback_reference ${CMAKE_CURRENT_LIST_DIR}/playback_reference.cpp)
target_link_libraries(playback_reference PRIVATE PkgConfig::FFMPEG PkgConfig::SDL2 PkgConfig::GLES)
add_executable(playback_cost ${CMAKE_CURRENT_LIST_DIR}/playback_cost_bench.cpp)
target_link_libraries(playback_cost PRIVATE rv_test_support nlohmann_json::nlohmann_json)
target_compile_definitions(playback_cost PRIVATE RVPLAYER_EXE="$<TARGET_FILE:rvplayer>"
  PLAYBACK_REFERENCE_EXE="$<TARGET_FILE:playback_reference>")
add_dependencies(playback_cost rvplayer playback_reference)
