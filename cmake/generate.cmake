# Tables as data: config/*.json -> C++ in the build tree (and TypeScript for the interface).
set(KORVI_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KORVI_GEN_DIR})
