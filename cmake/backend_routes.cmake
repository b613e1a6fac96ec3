# The backend route allow-list: config/backend_routes.json -> C++ in the build tree and a TypeScript
# module for the interface's mock bridge. The generator checks the list (and its declared totals) first.
add_custom_command(
  OUTPUT ${KORVI_GEN_DIR}/api/backend_routes.inc
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_backend_routes.py ${CMAKE_SOURCE_DIR}/config/backend_routes.json
          --cpp ${KORVI_GEN_DIR}/api/backend_routes.inc --ts ${CMAKE_SOURCE_DIR}/ui/src/generated/backend_routes.ts
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_backend_routes.py ${CMAKE_SOURCE_DIR}/tools/gen_common.py
          ${CMAKE_SOURCE_DIR}/config/backend_routes.json
  COMMENT "Generating the backend route allow-list")
add_custom_target(korvi_generated_backend_routes DEPENDS ${KORVI_GEN_DIR}/api/backend_routes.inc)
