# The chat service route tables: config/chat_routes.json -> C++ in the build tree and a TypeScript list of
# the public route names for the interface. The generator checks the tables (and their declared totals)
# first.
add_custom_command(
  OUTPUT ${KORVI_GEN_DIR}/chat/chat_routes.inc
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_chat_routes.py ${CMAKE_SOURCE_DIR}/config/chat_routes.json
          --cpp ${KORVI_GEN_DIR}/chat/chat_routes.inc --ts ${CMAKE_SOURCE_DIR}/ui/src/generated/chat_routes.ts
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_chat_routes.py ${CMAKE_SOURCE_DIR}/tools/gen_common.py
          ${CMAKE_SOURCE_DIR}/config/chat_routes.json
  COMMENT "Generating the chat route tables")
add_custom_target(korvi_generated_chat_routes DEPENDS ${KORVI_GEN_DIR}/chat/chat_routes.inc)
