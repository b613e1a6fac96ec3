add_library(korvi_warnings INTERFACE)
target_compile_options(korvi_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
