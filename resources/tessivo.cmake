# tessivo: the main dialog and raw view (templates 102, 131, strings, icon) and, when present, the
# secondary dialogs' templates (100, 129, 130, 132), which live in their own files.
file(GLOB tessivo_dialog_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tessivo_dialogs*.cpp)
add_library(resources_tessivo STATIC tessivo_main.cpp ${tessivo_dialog_sources})
target_include_directories(resources_tessivo PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(resources_tessivo PUBLIC platform_ui)
