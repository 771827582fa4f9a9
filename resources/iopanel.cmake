# iopanel: the panel's form (PanelForm) and its icon.
add_library(resources_iopanel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/iopanel_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iopanel_icon.cpp
)
target_include_directories(resources_iopanel PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# platform_ui for the form types; Qt6::Gui for drawing the icon.
target_link_libraries(resources_iopanel PUBLIC platform_ui Qt6::Gui)
