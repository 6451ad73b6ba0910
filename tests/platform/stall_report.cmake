# The run loop's stall report (RVPLAYER_STALL_REPORT_MS): in process, and in a run of rvplayer.
rv_add_test(stall_report_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/stall_report_test.cpp
  LIBS rv_social rv_foundation TIMEOUT 120)
add_dependencies(stall_report_test rvplayer)
