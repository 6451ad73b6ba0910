# What the fuzz targets share (rv_add_fuzzer in cmake/rv.cmake builds and runs them).
add_library(rv_fuzz_support STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cpp)
target_link_libraries(rv_fuzz_support PUBLIC rv_foundation)
target_compile_definitions(rv_fuzz_support PRIVATE RV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
