#include "linux/recorder_loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace korvi::shell {

platform::RecorderLayers* load_recorder_layers(std::string& failure) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        failure = "cannot find the program's folder: " + ec.message();
        return nullptr;
    }
    const std::string path = (self.parent_path() / recorder_module_name).string();
    // Never unloaded: the recorder's threads use it until the process ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* e = dlerror();
        failure = e ? e : path;
        return nullptr;
    }
    using Entry = platform::RecorderLayers* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, "korvi_recorder_layers"));
    if (!entry) {
        failure = "the recorder module has no entry";
        return nullptr;
    }
    return entry();
}

}  // namespace korvi::shell
