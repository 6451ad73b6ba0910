# The video library: subtitles and captions, the catalogue and its row facts, and the video list
# screen under automation (generated media, offscreen GL, dummy sound).
set(rv_video_tests ${CMAKE_CURRENT_LIST_DIR})

rv_add_test(video_subtitles_test
  SOURCES ${rv_video_tests}/video_subtitles_test.cpp
  LIBS rv_library_video TIMEOUT 120)
