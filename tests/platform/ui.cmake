tarnex_add_test(platform_ui_test
  SOURCES ui_accessible_test.cpp ui_dialog_test.cpp ui_exchange_test.cpp ui_form_test.cpp ui_paintgate_test.cpp
    ui_programinfo_test.cpp
  LIBS platform_ui)
