# The workbench's secondary dialogs: System Info, Resolver, Help and About.
add_library(workbench_dialogs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/systeminfodlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resolverdlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpdlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aboutdlg.cpp
)
target_include_directories(workbench_dialogs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(workbench_dialogs PUBLIC platform_ui platform_net platform_sys resources_tessivo)

# The help viewer reads HELP.TXT and README.TXT from the working directory; scripts/run starts the
# program in its own folder, so they are delivered beside it.
foreach(text HELP.TXT README.TXT)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${text} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${text} COPYONLY)
endforeach()
# Installed in the data folder; the desktop entry starts the workbench there.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/HELP.TXT ${CMAKE_CURRENT_LIST_DIR}/README.TXT
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tessivo)
