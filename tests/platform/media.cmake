# platform/media: a file's duration and thumbnail through GStreamer (generated clips of many
# containers, files that are not videos, Debian's sound files), and the native movie player in
# a window under automation.
rv_add_test(media_query_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_query_test.cpp
  LIBS rv_media rv_ui rv_foundation
  TIMEOUT 240
  ENV ${RV_GSTREAMER_TEST_ENV})
rv_add_test(media_player_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_player_test.cpp
  LIBS rv_media rv_ui rv_foundation
  TIMEOUT 240
  ENV ${RV_GSTREAMER_TEST_ENV})
