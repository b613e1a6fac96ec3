# The launcher's icons: the committed PNGs of config/icons/ compiled into the core as a C++ table
# (tools/gen_icons.py embed -> ${KORVI_GEN_DIR}/app/icon_table.inc, included by src/app/app_icon.cpp).
set(KORVI_ICON_DIR ${CMAKE_SOURCE_DIR}/config/icons)
set(KORVI_ICON_TABLE ${KORVI_GEN_DIR}/app/icon_table.inc)
add_custom_command(
  OUTPUT ${KORVI_ICON_TABLE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_icons.py embed ${KORVI_ICON_TABLE}
          icons/32x32.png=${KORVI_ICON_DIR}/32x32.png
          icons/128x128.png=${KORVI_ICON_DIR}/128x128.png
          icons/128x128@2x.png=${KORVI_ICON_DIR}/128x128@2x.png
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_icons.py ${KORVI_ICON_DIR}/32x32.png ${KORVI_ICON_DIR}/128x128.png
          ${KORVI_ICON_DIR}/128x128@2x.png
  COMMENT "Embedding the icons"
  VERBATIM)
add_custom_target(korvi_generated_icons DEPENDS ${KORVI_ICON_TABLE})
