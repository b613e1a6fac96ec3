add_library(korvi_warnings INTERFACE)
target_compile_options(korvi_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
# GCC 12 reports Asio's awaitable frame allocator as mismatched new/delete in every coroutine that
# returns a value; the frame's operator new and delete are a matching pair.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(korvi_warnings INTERFACE -Wno-mismatched-new-delete)
endif()
