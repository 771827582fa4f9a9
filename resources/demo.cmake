# demo: the main dialog (102), the About box (100), string table and icon (128).
add_library(resources_demo STATIC
  ${CMAKE_CURRENT_LIST_DIR}/demo_templates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/demo_icon.cpp
)
target_include_directories(resources_demo PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# platform_ui for the template types; Qt6::Gui for drawing the icon.
target_link_libraries(resources_demo PUBLIC platform_ui Qt6::Gui)
