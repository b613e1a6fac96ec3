# Tables as data: config/*.json -> C++ in the build tree (and TypeScript for the interface).
set(KORVI_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KORVI_GEN_DIR})

add_custom_command(
  OUTPUT ${KORVI_GEN_DIR}/bridge/command_table.inc
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_commands.py ${CMAKE_SOURCE_DIR}/config/commands.json
          --cpp ${KORVI_GEN_DIR}/bridge/command_table.inc --ts ${CMAKE_SOURCE_DIR}/ui/src/generated/commands.ts
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_commands.py ${CMAKE_SOURCE_DIR}/tools/gen_common.py ${CMAKE_SOURCE_DIR}/config/commands.json
  COMMENT "Generating the command table")
add_custom_target(korvi_generated_commands DEPENDS ${KORVI_GEN_DIR}/bridge/command_table.inc)
