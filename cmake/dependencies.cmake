# Libraries every tier may use. OS desktop libraries (GTK, WebKitGTK, X11, libsecret, ...) are found in
# shell/linux only, so the core cannot include them.
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS url json)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
