# The interface: ui/ built by Vite into the build tree, then every file of it compiled into the core
# (tools/embed_assets.py -> ${KORVI_GEN_DIR}/config/asset_table.inc, included by src/config/assets.cpp).
find_program(KORVI_NPM npm)
if(NOT KORVI_NPM)
  message(FATAL_ERROR "npm was not found: run tools/setup.sh first")
endif()

set(KORVI_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(KORVI_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(KORVI_ASSET_TABLE ${KORVI_GEN_DIR}/config/asset_table.inc)
file(GLOB_RECURSE KORVI_UI_SOURCES CONFIGURE_DEPENDS
  ${KORVI_UI_DIR}/src/*.ts ${KORVI_UI_DIR}/src/*.vue ${KORVI_UI_DIR}/src/*.css ${KORVI_UI_DIR}/public/*)
list(FILTER KORVI_UI_SOURCES EXCLUDE REGEX "/src/generated/")

# A sanitizer tree takes the asset table the main tree made instead of building the interface again.
set(KORVI_UI_ASSETS_FROM "" CACHE FILEPATH "An asset table made by another build tree")
if(KORVI_UI_ASSETS_FROM)
  add_custom_command(
    OUTPUT ${KORVI_ASSET_TABLE}
    COMMAND ${CMAKE_COMMAND} -E copy ${KORVI_UI_ASSETS_FROM} ${KORVI_ASSET_TABLE}
    DEPENDS ${KORVI_UI_ASSETS_FROM}
    COMMENT "Taking the interface from ${KORVI_UI_ASSETS_FROM}"
    VERBATIM)
else()
  # Each build directory builds into its own output folder, so parallel builds never share one.
  add_custom_command(
    OUTPUT ${KORVI_ASSET_TABLE}
    COMMAND sh -c "test -x node_modules/.bin/vite || { echo 'ui/node_modules is missing: run tools/setup.sh' >&2; exit 1; }"
    COMMAND ${KORVI_NPM} run --silent build -- --outDir ${KORVI_UI_DIST} --emptyOutDir --logLevel warn
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/embed_assets.py ${KORVI_UI_DIST} ${KORVI_ASSET_TABLE}
    WORKING_DIRECTORY ${KORVI_UI_DIR}
    DEPENDS ${KORVI_UI_SOURCES} ${KORVI_UI_DIR}/index.html ${KORVI_UI_DIR}/package.json ${KORVI_UI_DIR}/package-lock.json
            ${KORVI_UI_DIR}/vite.config.ts ${KORVI_UI_DIR}/tsconfig.json ${CMAKE_SOURCE_DIR}/tools/embed_assets.py
            ${CMAKE_SOURCE_DIR}/config/commands.json ${CMAKE_SOURCE_DIR}/tools/gen_commands.py ${CMAKE_SOURCE_DIR}/tools/gen_common.py
    COMMENT "Building the interface and embedding it"
    VERBATIM)
endif()
add_custom_target(korvi_ui_assets DEPENDS ${KORVI_ASSET_TABLE})
# The interface build regenerates the command names too; let the table generator write them first.
add_dependencies(korvi_ui_assets korvi_generated_commands)
