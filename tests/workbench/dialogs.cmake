# Tests of the workbench's secondary dialogs and of the templates they are built from.
tarnex_add_test(dialogs_templates SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_templates.cpp LIBS workbench_dialogs)
tarnex_add_test(dialogs_help SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_help.cpp LIBS workbench_dialogs)
tarnex_add_test(dialogs_about SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_about.cpp LIBS workbench_dialogs)

# Host lookups may ask the name servers, so these run only in the test run's private network.
tarnex_add_test(dialogs_systeminfo SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_systeminfo.cpp LIBS workbench_dialogs NETWORK)

# The probe looks names up in a private mount namespace where a fixture stands in for /etc/hosts.
add_executable(dialogs_hostsprobe ${CMAKE_CURRENT_LIST_DIR}/dialogs_hostsprobe.cpp)
target_link_libraries(dialogs_hostsprobe PRIVATE workbench_dialogs)
tarnex_add_test(dialogs_resolver SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_resolver.cpp LIBS workbench_dialogs NETWORK)
target_compile_definitions(dialogs_resolver PRIVATE HOSTS_PROBE="$<TARGET_FILE:dialogs_hostsprobe>")
add_dependencies(dialogs_resolver dialogs_hostsprobe)

# Opening the dialogs from the main window, once it is built. System Info looks this computer up.
if(TARGET workbench_session)
  tarnex_add_test(dialogs_openings SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_openings.cpp
                  LIBS workbench_session workbench_dialogs NETWORK)
endif()
