# The socket workbench end to end: its dialog in the console's namespace against the built tarnex-sim
# on a module host of its own (web page and command channel); the built tessivo draws its window there.
tarnex_add_test(tessivo_e2e_test SOURCES tessivo_e2e_test.cpp LIBS workbench_session protocol NETWORK LABELS e2e)
if(TARGET tessivo_e2e_test)
  target_include_directories(tessivo_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/workbench)
  add_dependencies(tessivo_e2e_test tessivo tessivo_probe tarnex-sim)
endif()
