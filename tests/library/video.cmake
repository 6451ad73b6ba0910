# The video library: subtitles and captions, the catalogue and its row facts, and the video list
# screen under automation (generated media, offscreen GL, dummy sound).
set(rv_video_tests ${CMAKE_CURRENT_LIST_DIR})

rv_add_test(video_subtitles_test
  SOURCES ${rv_video_tests}/video_subtitles_test.cpp
  LIBS rv_library_video TIMEOUT 120)

rv_add_test(video_catalogue_test
  SOURCES ${rv_video_tests}/video_catalogue_test.cpp
  LIBS rv_library_video TIMEOUT 180
  ENV ${RV_GSTREAMER_TEST_ENV})

# The screen in the running application (the shell's launch helpers).
rv_add_test(video_table_test
  SOURCES ${rv_video_tests}/video_table_test.cpp ${CMAKE_SOURCE_DIR}/tests/app/shell_support.cpp
  LIBS rv_app TIMEOUT 300
  ENV ${RV_GSTREAMER_TEST_ENV})
