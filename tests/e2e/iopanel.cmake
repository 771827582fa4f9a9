# The I/O panel end to end: the panel against the built tarnex-sim on a module host of its own.
tarnex_add_test(iopanel_e2e_test SOURCES iopanel_e2e_test.cpp LIBS iopanel_core NETWORK LABELS e2e)
if(TARGET iopanel_e2e_test)
  target_include_directories(iopanel_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/iopanel)
  add_dependencies(iopanel_e2e_test iopanel iopanel_probe tarnex-sim)
endif()
