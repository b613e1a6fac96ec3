/*
 * Forwards each recorder call to the layers object of a shared library that is loaded on the first
 * such call. Every method goes through layers(), which runs load_recorder_layers() once per
 * process and keeps the result, so threads that call together share one load. When that result is
 * null, the method answers with ENOENT, a null pointer or an error result, whichever its return
 * type allows.
 */
#include "linux/recorder_loader.hpp"

#include "base/log.hpp"
#include "clips/recorder_status.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace korvi::shell {

platform::RecorderLayers* load_recorder_layers(std::string& failure) {
    std::error_code ec;
    // The link gives the running program's own path, so the module is found beside it whatever the
    // working directory is.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        failure = "cannot find the program's folder: " + ec.message();
        return nullptr;
    }
    const std::string path = (self.parent_path() / recorder_module_name).string();
    // Never unloaded: the recorder's threads use it until the process ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // Reading dlerror() also clears it and it may be null, so it is read once and the path
        // stands in.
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

platform::RecorderLayers* LazyRecorderLayers::layers() {
    static std::once_flag once;
    static platform::RecorderLayers* loaded = nullptr;
    // The statics serve all objects of this class. A failed load is not tried again: loaded stays
    // null and the warning is logged once.
    std::call_once(once, [] {
        std::string failure;
        loaded = load_recorder_layers(failure);
        if (!loaded) base::log_warn("recorder", "clips cannot record: " + failure);
    });
    return loaded;
}

std::optional<std::uint32_t> LazyRecorderLayers::missing_encoder() {
    platform::RecorderLayers* l = layers();
    // ENOENT reports the encoder as missing; an empty value would mean that it is there.
    return l ? l->missing_encoder() : std::optional<std::uint32_t>(ENOENT);
}

std::unique_ptr<platform::RecorderDesktop> LazyRecorderLayers::open_desktop() {
    platform::RecorderLayers* l = layers();
    return l ? l->open_desktop() : nullptr;
}

std::unique_ptr<platform::HotkeyGrabber> LazyRecorderLayers::open_hotkeys() {
    platform::RecorderLayers* l = layers();
    return l ? l->open_hotkeys() : nullptr;
}

namespace {
base::Error not_loaded() { return base::Error::local(clips::windows_error_message("could not capture the screen", ENOENT)); }
}  // namespace

base::Result<std::unique_ptr<platform::WindowCapture>> LazyRecorderLayers::capture_window(std::uint64_t id) {
    platform::RecorderLayers* l = layers();
    if (!l) return not_loaded();
    return l->capture_window(id);
}

base::Result<std::unique_ptr<platform::VideoEncoder>> LazyRecorderLayers::open_video_encoder(
    const platform::VideoEncoderSettings& s) {
    platform::RecorderLayers* l = layers();
    if (!l) return not_loaded();
    return l->open_video_encoder(s);
}

base::Result<std::unique_ptr<platform::SoundCapture>> LazyRecorderLayers::open_sound() {
    platform::RecorderLayers* l = layers();
    if (!l) return base::Error::local(clips::windows_error_message("no sound devices", ENOENT));
    return l->open_sound();
}

base::Result<std::unique_ptr<platform::AacEncoder>> LazyRecorderLayers::open_aac() {
    platform::RecorderLayers* l = layers();
    if (!l) return base::Error::local(clips::windows_error_message("no AAC encoder", ENOENT));
    return l->open_aac();
}

}  // namespace korvi::shell
