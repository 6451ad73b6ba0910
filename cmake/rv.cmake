# Helpers shared by the folders' CMake files.

# rv_library(NAME [SOURCES glob...] LIBS ...): a static library of every .cpp in the calling
# folder, or of the files matching the SOURCES patterns there; an interface library of LIBS when
# nothing matches.
function(rv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;EXCLUDE;DEFINES" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES "*.cpp")
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_SOURCES})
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
  "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp"
)
# Programs that start GStreamer add this to their ENV (it replaces the line above).
set(RV_GSTREAMER_TEST_ENV
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan_gstreamer.supp")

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

# --- Fuzz targets -------------------------------------------------------------------------------
#
# A fuzz target is a source that defines
#     extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
# (and, when it needs set-up, extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)).
# It is built in one of two ways:
#
# - RV_FUZZ=ON with a compiler that supports -fsanitize=fuzzer (clang; tools/fuzz.sh makes such
#   a build folder): a libFuzzer program. Every library is compiled with the fuzzer's coverage
#   instrumentation, and the test suite runs each target for RV_FUZZ_SECONDS on its inputs.
# - Otherwise (the normal GCC build): the same source linked with tests/fuzz/replay_main.cpp,
#   which runs every committed input once. The suite then replays the seeds and the regression
#   inputs, so a fault the fuzzer once found stays fixed in every build, sanitizer builds too.
option(RV_FUZZ "Build the fuzz targets as libFuzzer programs (needs clang)" OFF)
set(RV_FUZZ_SECONDS 5 CACHE STRING "How long the suite runs each libFuzzer target (RV_FUZZ=ON)")
set(RV_LIBFUZZER OFF)
if(RV_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
  ]] RV_COMPILER_HAS_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(RV_COMPILER_HAS_LIBFUZZER)
    set(RV_LIBFUZZER ON)
    # Coverage feedback from our code and the code it is built with; the fuzz programs add the
    # fuzzer's own main at link time.
    add_compile_options(-fsanitize=fuzzer-no-link)
  else()
    message(WARNING "RV_FUZZ: ${CMAKE_CXX_COMPILER_ID} cannot build libFuzzer programs "
      "(-fsanitize=fuzzer); the fuzz targets only replay their inputs. Configure with clang "
      "(tools/fuzz.sh does).")
  endif()
endif()

# rv_add_fuzzer(name SOURCES ... [LIBS ...] SEEDS dir [REGRESSIONS dir] [DICT file]
#               [OPTIONS -flag=value ...] [TIMEOUT s])
#
#   SOURCES      the target's sources (one defines LLVMFuzzerTestOneInput).
#   LIBS         what it links.
#   SEEDS        committed starting inputs, small: the replay runs every one, the fuzzer starts
#                from them.
#   REGRESSIONS  inputs that once found a fault (committed with the fix); replayed like the
#                seeds. Defaults to the folder "regressions" beside SEEDS, when it exists.
#   DICT         a libFuzzer dictionary (tokens of the input format).
#   OPTIONS      further libFuzzer flags, for the suite's run and for tools/fuzz.sh
#                (for example -max_len=65536).
#
# The test is named after the target and carries the label "fuzz". In a libFuzzer build the
# run keeps what it learns in <build>/fuzz/<name>/corpus and writes a crashing input to
# <build>/fuzz/<name>/; commit such an input into REGRESSIONS together with its fix.
# Example (tests/fuzz/subtitles.cmake):
#   rv_add_fuzzer(fuzz_subtitles SOURCES ${CMAKE_CURRENT_LIST_DIR}/subtitles_fuzzer.cpp
#     LIBS rv_library_video SEEDS ${CMAKE_CURRENT_LIST_DIR}/subtitles/seeds)
function(rv_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS;REGRESSIONS;DICT;TIMEOUT" "SOURCES;LIBS;OPTIONS" ${ARGN})
  if(NOT ARG_SEEDS)
    message(FATAL_ERROR "rv_add_fuzzer(${name}): SEEDS is required")
  endif()
  if(NOT ARG_REGRESSIONS)
    get_filename_component(seeds_parent ${ARG_SEEDS} DIRECTORY)
    set(ARG_REGRESSIONS ${seeds_parent}/regressions)
  endif()
  set(inputs ${ARG_SEEDS})
  if(IS_DIRECTORY ${ARG_REGRESSIONS})
    list(APPEND inputs ${ARG_REGRESSIONS})
  endif()
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
  file(MAKE_DIRECTORY ${work}/corpus)

  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(dict_option "")
  if(ARG_DICT)
    set(dict_option -dict=${ARG_DICT})
  endif()
  if(RV_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${RV_FUZZ_SECONDS} -timeout=30
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=${work}/ ${dict_option}
      ${ARG_OPTIONS} ${work}/corpus ${inputs}
      WORKING_DIRECTORY ${work})
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME ${name} COMMAND ${name} ${inputs} WORKING_DIRECTORY ${work})
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${RV_TEST_ENV}"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS fuzz)
  # tools/fuzz.sh's long runs take the same flags and inputs, one a line.
  list(JOIN ARG_OPTIONS "\n" options_lines)
  list(JOIN inputs "\n" inputs_lines)
  file(WRITE ${work}/options.txt "${dict_option}\n${options_lines}\n")
  file(WRITE ${work}/inputs.txt "${inputs_lines}\n")
endfunction()
