# Fuzz targets over what the application reads from outside: its user defaults file, its
# layout files, the URL relay's socket and the URL a Facebook login returns through.
set(rv_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

rv_add_fuzzer(fuzz_user_defaults
  SOURCES ${rv_fuzz_dir}/user_defaults_fuzzer.cpp
  LIBS rv_foundation rv_fuzz_support
  SEEDS ${rv_fuzz_dir}/user_defaults/seeds DICT ${rv_fuzz_dir}/json.dict)

rv_add_fuzzer(fuzz_layout
  SOURCES ${rv_fuzz_dir}/layout_fuzzer.cpp
  LIBS rv_ui rv_fuzz_support
  SEEDS ${rv_fuzz_dir}/layout/seeds DICT ${rv_fuzz_dir}/layout.dict)

# The relay is built in directly, as in its unit test, so that the target does not link the
# whole application.
rv_add_fuzzer(fuzz_url_relay
  SOURCES ${rv_fuzz_dir}/url_relay_fuzzer.cpp ${CMAKE_SOURCE_DIR}/app/url_relay.cpp
  LIBS rv_foundation rv_fuzz_support
  SEEDS ${rv_fuzz_dir}/url_relay/seeds)

rv_add_fuzzer(fuzz_login_url
  SOURCES ${rv_fuzz_dir}/login_url_fuzzer.cpp
  LIBS rv_social rv_fuzz_support
  SEEDS ${rv_fuzz_dir}/login_url/seeds DICT ${rv_fuzz_dir}/login_url.dict)
