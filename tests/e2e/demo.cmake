# The device console end to end: its dialog in the console's namespace against the built tarnex-sim
# at 192.168.0.125 on a module host of its own; the built demo program draws its window there too.
tarnex_add_test(demo_e2e_test SOURCES demo_e2e_test.cpp ${CMAKE_SOURCE_DIR}/tests/console/consolepeers.cpp
                LIBS console protocol NETWORK LABELS e2e)
if(TARGET demo_e2e_test)
  target_include_directories(demo_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/console)
  add_dependencies(demo_e2e_test demo demo_probe tarnex-sim)
endif()

# "Device Set" end to end: the registered browser, a recording script, fetches the found module's page.
tarnex_add_test(demo_browser_e2e_test SOURCES demo_browser_e2e_test.cpp ${CMAKE_SOURCE_DIR}/tests/console/consolepeers.cpp
                LIBS console NETWORK LABELS e2e)
if(TARGET demo_browser_e2e_test)
  target_include_directories(demo_browser_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/console)
  add_dependencies(demo_browser_e2e_test tarnex-sim)
endif()
