# The desktop's media controls (MPRIS on a private session bus, driven by playerctl and a bus
# client of the test's own) and their behaviour without a session bus.
set(rv_remote_tests ${CMAKE_CURRENT_LIST_DIR})
rv_add_test(remote_media_controls_test
  SOURCES ${rv_remote_tests}/remote_media_controls_test.cpp ${rv_remote_tests}/remote_bus_client.cpp
  LIBS rv_remote TIMEOUT 120 LABELS concurrency)
rv_add_test(remote_no_bus_test
  SOURCES ${rv_remote_tests}/remote_no_bus_test.cpp
  LIBS rv_remote TIMEOUT 60
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/rvplayer-test-bus" "DISPLAY=")
