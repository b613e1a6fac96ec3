#pragma once
// korvi-drive --windows: the same line protocol with the real GTK shell under the current display.
// GTK owns the main thread; standard input is read on a thread of its own and every request is posted
// to the GTK thread, where the page's own calls arrive too.

#include "drive/drive_options.hpp"

namespace korvi::drive {

/// Runs the driver with windows until standard input closes (after the calls in flight have answered)
/// or the launcher quits; returns the exit status. 2 without a display or without the desktop shell.
int run_with_windows(const DriveOptions& options, int argc, char** argv);

}  // namespace korvi::drive
