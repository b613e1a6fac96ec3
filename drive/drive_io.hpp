#pragma once
// The line protocol of korvi-drive, shared by the headless run and --windows: the output lines and the
// reading of requests from standard input.

#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "drive/drive_options.hpp"

namespace korvi::drive {

class DriveDesktop;

/// Writes one line on standard output. Any thread; lines never interleave.
void print_line(const std::string& line);

/// Writes an event line {"event", "payload", "target"}; an empty target is every window ("*").
void print_event(std::string_view target, std::string_view event, const std::string& payload_json);

/// The core's options for a driver run; with a time scale it also installs the scaled process-wide clock.
app::AppOptions app_options(const DriveOptions& options, int argc, char** argv);

/// Reads one request per line from standard input until it closes or `stop` answers true, and runs each
/// on the ui thread through the web host's queue: a command call, or a tray request ("activate", "item")
/// that calls the tray's handler; a "desktop" request sets `desktop`'s facts (refused without one).
/// Then waits, at most a minute, for the calls in flight to answer.
void serve_requests(app::App& app, const std::function<bool()>& stop, DriveDesktop* desktop = nullptr);

/// Ends serve_requests' wait for standard input, from any thread: the launcher quit by itself (an update
/// that started its installer), so the driver ends with its input still open. `stop` must answer true
/// from then on.
void stop_serving_requests();

}  // namespace korvi::drive
