# The desktop's thumbnail cache, in private folders.
rv_add_test(desktop_thumbnail_cache_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_thumbnail_cache_test.cpp LIBS rv_desktop TIMEOUT 60)
