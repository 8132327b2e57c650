# The toolbar icons: drawn by our own generator at build time and compiled in as Qt resources.
find_package(Qt6 REQUIRED COMPONENTS Gui Core)
add_executable(kd-icon-generator ${CMAKE_CURRENT_LIST_DIR}/icons/icon_generator.cpp)
kd_target_defaults(kd-icon-generator)
target_link_libraries(kd-icon-generator PRIVATE Qt6::Gui)

set(KD_ICON_NAMES CUT DEL FIT FREEZE HOME MENU MIRROR REDO ROT SNAP SOUND TEXT TRIME TRIMS UNDO ZIN ZOUT)
set(KD_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/toolbar_icons)
set(KD_ICON_PNGS)
foreach(name IN LISTS KD_ICON_NAMES)
  list(APPEND KD_ICON_PNGS ${KD_ICON_DIR}/KDICON_${name}.png)
endforeach()
add_custom_command(
  OUTPUT ${KD_ICON_PNGS} ${KD_ICON_DIR}/toolbar_icons.qrc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KD_ICON_DIR}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:kd-icon-generator> ${KD_ICON_DIR}
  DEPENDS kd-icon-generator
  COMMENT "Drawing the toolbar icons")
add_custom_command(
  OUTPUT ${KD_ICON_DIR}/qrc_toolbar_icons.cpp
  COMMAND Qt6::rcc --name kdtoolbaricons ${KD_ICON_DIR}/toolbar_icons.qrc -o ${KD_ICON_DIR}/qrc_toolbar_icons.cpp
  DEPENDS ${KD_ICON_PNGS} ${KD_ICON_DIR}/toolbar_icons.qrc
  COMMENT "Compiling the toolbar icons into resources")
add_library(kdtoolbar_icon_data STATIC ${KD_ICON_DIR}/qrc_toolbar_icons.cpp)
target_link_libraries(kdtoolbar_icon_data PUBLIC Qt6::Core)
