rv_add_test(foundation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/foundation_test.cpp LIBS rv_foundation)
