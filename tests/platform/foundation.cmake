rv_add_test(foundation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/foundation_test.cpp LIBS rv_foundation)
rv_add_test(foundation_documents_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/foundation_documents_test.cpp
  LIBS rv_foundation)
