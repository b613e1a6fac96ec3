#include "app/shutdown.hpp"

namespace korvi::app {

void stop_presence() {
    // No presence thread exists in this build yet: the request finds no receiver and returns at once.
}

}  // namespace korvi::app
