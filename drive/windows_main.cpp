// korvi-drive-windows: korvi-drive --windows. korvi-drive starts this program in its own place, with the
// same arguments, so that only runs with windows load the desktop shell.

#include <cstdio>

#include "drive/drive_options.hpp"
#include "drive/drive_windows.hpp"

int main(int argc, char** argv) {
    auto parsed = korvi::drive::parse_drive_options(argc, argv);
    if (!parsed || !parsed->windows) {
        std::fprintf(stderr, "korvi-drive-windows: run it as korvi-drive --windows\n");
        return 2;
    }
    return korvi::drive::run_with_windows(*parsed, argc, argv);
}
