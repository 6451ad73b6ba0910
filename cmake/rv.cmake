# Helpers shared by the folders' CMake files.

# rv_library(NAME folder-glob LIBS ...): a static library of every .cpp in the calling folder.
function(rv_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE;DEFINES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINES})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    target_compile_definitions(${name} INTERFACE ${ARG_DEFINES})
  endif()
endfunction()

# Headless settings every test runs with.
set(RV_TEST_ENV
  "SDL_VIDEODRIVER=offscreen"
  "SDL_AUDIODRIVER=dummy"
  "MESA_GLES_VERSION_OVERRIDE=2.0"
  "LIBGL_ALWAYS_SOFTWARE=1"
  "RV_FIXTURES=${CMAKE_BINARY_DIR}/fixtures"
  "RVPLAYER_RESOURCES=${CMAKE_SOURCE_DIR}/resources"
  "GST_REGISTRY=${CMAKE_BINARY_DIR}/gst-registry.bin"
  # Sanitizer builds: what system libraries keep for the life of the process is not a leak of
  # ours (the programs the tests start inherit this too).
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp"
)

# rv_add_test(name SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...] [ENV ...])
function(rv_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} rv_test_support GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${RV_TEST_ENV};${ARG_ENV}"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}")
endfunction()
