#pragma once
// The application: the top of the core. It owns the services, registers every command and hands
// itself, as the services' context, to command bodies. One per process (tests may build several).

#include <memory>
#include <string>

#include "context/app_context.hpp"

namespace korvi::anticheat {
class GameWatcherThread;
}

namespace korvi::clips {
class ClipMediaServer;
class ClipRecorderThread;
}

namespace korvi::app {

using context::AppOptions;
using context::TestOverrides;

class App : public context::AppContext {
public:
    App(platform::Platform& platform, base::Runtime& runtime, AppOptions options);
    ~App();

    /// Keeps the game watcher's thread; it stops, and is waited for, before the rest of the app goes.
    void keep_game_watcher(std::unique_ptr<anticheat::GameWatcherThread> watcher);

    /// Keeps the clip recorder's control thread; it stops, with its capture threads, before anything else goes.
    void keep_clip_recorder(std::unique_ptr<clips::ClipRecorderThread> recorder);

    /// Keeps the clip media server for the application's life.
    void keep_clip_media(std::unique_ptr<clips::ClipMediaServer> server);
    /// The clip media base the interface builds its URLs on ("http://127.0.0.1:<port>/<token>"); empty
    /// when the server could not start.
    std::string clip_media_base() const;

    /// The preferences, shared with threads that may outlive the application (the presence thread).
    std::shared_ptr<const prefs::PrefsStore> shared_prefs() const { return prefs_store_; }

private:
    std::shared_ptr<prefs::PrefsStore> prefs_store_;
    std::unique_ptr<clips::ClipMediaServer> clip_media_;
    // Last, so it is destroyed first: the thread reads the services and the platform until it stops.
    std::unique_ptr<anticheat::GameWatcherThread> game_watcher_;
    // After the game watcher, so the recorder stops first of all.
    std::unique_ptr<clips::ClipRecorderThread> clip_recorder_;
};

}  // namespace korvi::app
