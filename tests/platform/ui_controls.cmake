# The user-interface controls: labels, images, buttons, sliders, tables, alerts and sheets.
rv_add_test(ui_controls_test
  SOURCES
          ${CMAKE_CURRENT_LIST_DIR}/ui_controls_table_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ui_controls_panel_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ui_controls_input_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ui_controls_drawing_test.cpp
  LIBS rv_ui
  TIMEOUT 120)
