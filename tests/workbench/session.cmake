# tessivo's main dialog, socket session and data path. The session and data tests open sockets on
# loopback and run behind the network guard; the flood test streams a gigabyte and a million datagrams.
if(TARGET workbench_session)
  tarnex_add_test(workbench_session_errors_test SOURCES session_errors_test.cpp LIBS workbench_session)
  tarnex_add_test(workbench_session_dialog_test SOURCES session_dialog_test.cpp LIBS workbench_session NETWORK)
  tarnex_add_test(workbench_session_data_test SOURCES session_data_test.cpp LIBS workbench_session NETWORK)
  tarnex_add_test(workbench_session_flood_test SOURCES session_flood_test.cpp LIBS workbench_session NETWORK
                  TIMEOUT 900)
  tarnex_add_test(workbench_main_app_test SOURCES main_app_test.cpp LIBS workbench_session NETWORK)
endif()
if(TARGET workbench_session)
  tarnex_add_test(workbench_session_flags_test SOURCES session_flags_test.cpp LIBS workbench_session ${CMAKE_DL_LIBS}
                  NETWORK)
endif()
