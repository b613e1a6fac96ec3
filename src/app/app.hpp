#pragma once
// The application: the top of the core. It owns the services, registers every command and hands
// itself, as the services' context, to command bodies. One per process (tests may build several).

#include <memory>

#include "context/app_context.hpp"

namespace korvi::app {

using context::AppOptions;
using context::TestOverrides;

class App : public context::AppContext {
public:
    App(platform::Platform& platform, base::Runtime& runtime, AppOptions options);
    ~App();

private:
    std::unique_ptr<prefs::PrefsStore> prefs_store_;
};

}  // namespace korvi::app
