# A seek's work in the video player (reposition, then one batch) with a subtitle stream selected,
# whose events the seek looks back for, against the same seeks without one, on a generated 720p
# H.264 film with SubRip captions in Matroska.
add_executable(captions_seek_bench ${CMAKE_CURRENT_LIST_DIR}/captions_seek_bench.cpp)
target_link_libraries(captions_seek_bench PRIVATE rv_decoder rv_test_support)
