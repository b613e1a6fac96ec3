/*
 * Reports an empty window list and refuses to activate a window.
 */
#include "null/null_window_finder.hpp"

namespace korvi::shell {

std::vector<platform::TopLevelWindow> NullWindowFinder::list_windows() { return {}; }

bool NullWindowFinder::activate(std::uint64_t, bool) { return false; }

}  // namespace korvi::shell
