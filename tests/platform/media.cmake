# platform/media: a file's duration and thumbnail through GStreamer (generated clips of many
# containers, files that are not videos, Debian's sound files), and the native movie player in
# a window under automation.
# Address-sanitizer builds of the query test unwind allocations fully, so that the leak checker
# sees the GLib allocation made while the library loads (tests/support/lsan.supp); ignored by
# other builds. The player test cannot: the full unwinder hangs it while it plays.
set(rv_media_full_unwind "ASAN_OPTIONS=fast_unwind_on_malloc=0")
rv_add_test(media_query_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_query_test.cpp
  LIBS rv_media rv_ui rv_foundation
  ENV ${rv_media_full_unwind}
  TIMEOUT 240)
rv_add_test(media_player_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_player_test.cpp
  LIBS rv_media rv_ui rv_foundation
  TIMEOUT 240)
