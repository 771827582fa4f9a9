# tessivo's main dialog, socket session and data path (library for the tests), and the program.
add_library(workbench_session STATIC
  msocket.cpp
  rawpacketdlg.cpp
  rawpacketformat.cpp
  socketerrors.cpp
  tessivo.cpp
  workbenchdlg.cpp
)
target_include_directories(workbench_session PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
target_link_libraries(workbench_session PUBLIC platform_ui platform_net resources_tessivo Qt6::Widgets)
if(TARGET workbench_dialogs)
  target_link_libraries(workbench_session PUBLIC workbench_dialogs)
  target_compile_definitions(workbench_session PUBLIC TESSIVO_HAVE_DIALOGS)
endif()

add_executable(tessivo main.cpp)
target_link_libraries(tessivo PRIVATE workbench_session)
install(TARGETS tessivo)
