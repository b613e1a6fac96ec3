#pragma once
// Every GTK window of the process shows the launcher's embedded icon. Runs on: ui thread, after
// gtk_init.

namespace korvi::shell {

/// Sets the default icon of every window to the embedded images (all sizes, the window manager picks
/// the one it needs). False when none could be decoded; the windows then keep the system's default.
bool install_window_icon();

}  // namespace korvi::shell
