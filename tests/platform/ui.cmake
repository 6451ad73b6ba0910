# The user-interface layer's core: views, gestures, screens, rendering and automation.
add_executable(ui_core_demo ${CMAKE_CURRENT_LIST_DIR}/ui_core_demo.cpp)
target_link_libraries(ui_core_demo PRIVATE rv_ui)

rv_add_test(ui_core_test
  SOURCES
          ${CMAKE_CURRENT_LIST_DIR}/ui_core_view_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ui_core_input_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ui_core_screen_test.cpp
  LIBS rv_ui
  TIMEOUT 120)
target_compile_definitions(ui_core_test PRIVATE UI_CORE_DEMO="$<TARGET_FILE:ui_core_demo>")
add_dependencies(ui_core_test ui_core_demo)
