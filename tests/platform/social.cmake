# The sharing services' platform layer (Facebook client, URL scheme check, account store and
# signed requests), the credential store, the single-instance URL relay and the install rules.
set(rv_social_tests ${CMAKE_CURRENT_LIST_DIR})

# Tests that need a Secret Service start their own keyring in a private D-Bus session.
rv_add_test(security_test
  SOURCES ${rv_social_tests}/security_test.cpp
  LIBS rv_security TIMEOUT 60)
rv_add_test(security_no_service_test
  SOURCES ${rv_social_tests}/security_no_service_test.cpp
  LIBS rv_social rv_security TIMEOUT 60
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/rvplayer-test-bus" "DISPLAY=")
rv_add_test(social_facebook_test
  SOURCES ${rv_social_tests}/social_facebook_test.cpp

          ${rv_social_tests}/social_http_server.cpp
  LIBS rv_social TIMEOUT 120 LABELS concurrency)
rv_add_test(social_twitter_test
  SOURCES ${rv_social_tests}/social_twitter_test.cpp

          ${rv_social_tests}/social_http_server.cpp
  LIBS rv_social TIMEOUT 120 LABELS concurrency)
rv_add_test(social_url_scheme_test
  SOURCES ${rv_social_tests}/social_url_scheme_test.cpp LIBS rv_social TIMEOUT 60)
# The relay and the --open-url tool are built into the test directly, so that it does not
# depend on the rest of the application.
rv_add_test(social_url_relay_test
  SOURCES ${rv_social_tests}/social_url_relay_test.cpp ${CMAKE_SOURCE_DIR}/app/url_relay.cpp
          ${CMAKE_SOURCE_DIR}/app/cli_open_url.cpp
          ${CMAKE_SOURCE_DIR}/app/command_line.cpp
  LIBS rv_foundation TIMEOUT 60 LABELS concurrency)
rv_add_test(social_install_test
  SOURCES ${rv_social_tests}/social_install_test.cpp LIBS rv_social TIMEOUT 60)
target_compile_definitions(social_install_test PRIVATE RV_CMAKE_COMMAND="${CMAKE_COMMAND}")
# Registering the running program as the login scheme's handler (runs xdg-mime, xdg-open and
# desktop-file-validate in XDG folders of its own).
rv_add_test(social_url_handler_test
  SOURCES ${rv_social_tests}/social_url_handler_test.cpp LIBS rv_social TIMEOUT 120)
# The mail composer runs a fake xdg-email of its own; the PIN login talks to an OAuth provider
# on loopback that checks every signature.
rv_add_test(social_mail_test
  SOURCES ${rv_social_tests}/social_mail_test.cpp LIBS rv_social TIMEOUT 60 LABELS concurrency)
rv_add_test(social_twitter_login_test
  SOURCES ${rv_social_tests}/social_twitter_login_test.cpp
          ${rv_social_tests}/social_oauth_provider.cpp ${rv_social_tests}/social_http_server.cpp
  LIBS rv_social TIMEOUT 120)
