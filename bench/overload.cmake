# Playback when decoding cannot keep up: the application playing 2160p60 and 1080p30 H.264 in
# its tablet window for 10 s, position, silence and pictures (run by hand: build/bench/overload).
add_executable(overload ${CMAKE_CURRENT_LIST_DIR}/overload_bench.cpp)
target_link_libraries(overload PRIVATE rv_test_support nlohmann_json::nlohmann_json)
target_compile_definitions(overload PRIVATE RVPLAYER_EXE="$<TARGET_FILE:rvplayer>")
add_dependencies(overload rvplayer)
