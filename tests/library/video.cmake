# The video library: subtitles and captions, the catalogue and its row facts, and the video list
# screen under automation (generated media, offscreen GL, dummy sound).
set(rv_video_tests ${CMAKE_CURRENT_LIST_DIR})

rv_add_test(video_subtitles_test
  SOURCES ${rv_video_tests}/video_subtitles_test.cpp
  LIBS rv_library_video TIMEOUT 120)

# Full unwinding in address-sanitizer builds lets the leak checker see GLib's load-time
# allocation (tests/support/lsan.supp) once GStreamer has started; ignored by other builds.
rv_add_test(video_catalogue_test
  SOURCES ${rv_video_tests}/video_catalogue_test.cpp
  LIBS rv_library_video TIMEOUT 180
  ENV "ASAN_OPTIONS=fast_unwind_on_malloc=0")

# The screen in the running application (the shell's launch helpers).
rv_add_test(video_table_test
  SOURCES ${rv_video_tests}/video_table_test.cpp ${CMAKE_SOURCE_DIR}/tests/app/shell_support.cpp
  LIBS rv_app TIMEOUT 300)
