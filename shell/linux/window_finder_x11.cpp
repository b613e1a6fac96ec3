/*
 * Lists, inspects and activates X11 top-level windows through Xlib and the properties a window
 * manager publishes. Each public call works on a display connection of its own, closed on return,
 * so atoms and window state are read afresh. Listing, activating and querying swap in an error
 * handler that ignores errors, and put the old one back before the connection closes. Without a
 * client list on the root window, the code falls back to the window tree and to the X input focus.
 */
#include "linux/window_finder_x11.hpp"

#include "linux/process_list_proc.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvi::shell {

namespace {

struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr)); }

// One property of `w` as raw bytes, with its item count; empty when absent.
struct Property {
    std::vector<unsigned char> data;
    unsigned long items = 0;
    int format = 0;
};

// Reads at most 65536 four-byte units (262144 bytes); a longer value is cut. A property of another
// type comes back with its real format but zero items, so callers check the item count as well as
// the format.
Property get_property(Display* d, Window w, Atom prop, Atom type) {
    Property out;
    Atom actual = None;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, 1 << 16, False, type, &actual, &out.format, &out.items, &after, &raw) !=
            Success ||
        !raw) {
        return out;
    }
    // Xlib hands out 32-bit items as long, which is 8 bytes on 64-bit Linux: three items then take
    // 24 bytes, not 12.
    std::size_t unit = out.format == 32 ? sizeof(long) : static_cast<std::size_t>(out.format / 8);
    out.data.assign(raw, raw + out.items * unit);
    XFree(raw);
    return out;
}

// Window and Atom are both unsigned long in Xlib, so this also decodes atom lists such as
// _NET_WM_STATE.
std::vector<Window> window_list(const Property& p) {
    std::vector<Window> out;
    if (p.format != 32) return out;
    const auto* longs = reinterpret_cast<const unsigned long*>(p.data.data());
    for (unsigned long i = 0; i < p.items; ++i) out.push_back(static_cast<Window>(longs[i]));
    return out;
}

// active_window() repeats this fallback from exe to comm for its own result type; keep the two in
// step.
void process_names(long pid, platform::TopLevelWindow& w) {
    ProcNames names = read_proc_names(pid);
    w.image_name = names.exe.empty() ? names.comm : names.exe;
    w.command_name = names.command;
}

struct Atoms {
    Atom client_list, active, wm_name, utf8, wm_pid, wm_state, net_wm_state, hidden;
    explicit Atoms(Display* d)
        : client_list(XInternAtom(d, "_NET_CLIENT_LIST", False)),
          active(XInternAtom(d, "_NET_ACTIVE_WINDOW", False)),
          wm_name(XInternAtom(d, "_NET_WM_NAME", False)),
          utf8(XInternAtom(d, "UTF8_STRING", False)),
          wm_pid(XInternAtom(d, "_NET_WM_PID", False)),
          wm_state(XInternAtom(d, "WM_STATE", False)),
          net_wm_state(XInternAtom(d, "_NET_WM_STATE", False)),
          hidden(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False)) {}
};

// Accepts either sign of a minimised window: the hidden atom in _NET_WM_STATE, or IconicState as
// the first item of WM_STATE, a property whose type is the WM_STATE atom itself.
bool is_hidden(Display* d, Window w, const Atoms& a) {
    Property st = get_property(d, w, a.net_wm_state, XA_ATOM);
    for (Window atom : window_list(st))
        if (atom == a.hidden) return true;
    Property icccm = get_property(d, w, a.wm_state, a.wm_state);
    if (icccm.format == 32 && icccm.items >= 1) {
        const auto* longs = reinterpret_cast<const long*>(icccm.data.data());
        if (longs[0] == IconicState) return true;
    }
    return false;
}

platform::TopLevelWindow describe(Display* d, Window w, const Atoms& a) {
    platform::TopLevelWindow out;
    out.id = static_cast<std::uint64_t>(w);
    // The UTF-8 title wins; the older WM_NAME is read only when it is missing or empty. With
    // neither, the title stays empty.
    Property name = get_property(d, w, a.wm_name, a.utf8);
    if (!name.data.empty()) {
        out.title.assign(name.data.begin(), name.data.end());
    } else {
        char* legacy = nullptr;
        if (XFetchName(d, w, &legacy) && legacy) {
            out.title = legacy;
            XFree(legacy);
        }
    }
    Property pid = get_property(d, w, a.wm_pid, XA_CARDINAL);
    if (pid.format == 32 && pid.items >= 1) process_names(*reinterpret_cast<const long*>(pid.data.data()), out);
    XWindowAttributes attrs{};
    // Fails for a window that has already gone, which leaves area and both flags at their
    // defaults.
    if (XGetWindowAttributes(d, w, &attrs)) {
        out.area = static_cast<std::int64_t>(attrs.width) * attrs.height;
        out.minimised = is_hidden(d, w, a);
        // A minimised window is normally unmapped, so map_state alone would report it as not
        // visible.
        out.visible = attrs.map_state == IsViewable || out.minimised;
    }
    return out;
}

// Ignore errors of windows that vanish while they are read.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Without a window manager the answer can be None or PointerRoot, which are not real windows;
// active_window() filters them out.
Window focused_window(Display* d, const Atoms& a, bool has_wm) {
    if (has_wm) {
        auto list = window_list(get_property(d, DefaultRootWindow(d), a.active, XA_WINDOW));
        return list.empty() ? None : list.front();
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

// Activation is asynchronous, so the focus is polled up to 20 times, 10 ms apart: about 200 ms
// before giving up.
bool wait_active(Display* d, const Atoms& a, bool has_wm, Window w) {
    for (int i = 0; i < 20; ++i) {
        XSync(d, False);
        if (focused_window(d, a, has_wm) == w) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

std::vector<platform::TopLevelWindow> X11WindowFinder::list_windows() {
    DisplayPtr d = open_display();
    if (!d) return {};
    // Xlib's default handler ends the process on an error such as BadWindow. The handler is
    // process-wide, so it also covers other connections while it is installed.
    auto old_handler = XSetErrorHandler(ignore_errors);
    Atoms a(d.get());
    Window root = DefaultRootWindow(d.get());
    // Top of the stacking order first, so that of two equal windows the one in front comes first.
    std::vector<Window> windows =
        window_list(get_property(d.get(), root, XInternAtom(d.get(), "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW));
    // The stacking list runs from bottom to top: {A, B, C} becomes {C, B, A}.
    std::reverse(windows.begin(), windows.end());
    if (windows.empty()) windows = window_list(get_property(d.get(), root, a.client_list, XA_WINDOW));
    if (windows.empty()) {
        Window root_ret = None, parent = None;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d.get(), root, &root_ret, &parent, &children, &n) && children) {
            windows.assign(children, children + n);
            XFree(children);
        }
    }
    std::vector<platform::TopLevelWindow> out;
    for (Window w : windows) out.push_back(describe(d.get(), w, a));
    // Waits until the server has handled every request, so late errors still reach the ignoring
    // handler and not the restored one.
    XSync(d.get(), False);
    XSetErrorHandler(old_handler);
    return out;
}

bool X11WindowFinder::activate(std::uint64_t id, bool force) {
    DisplayPtr d = open_display();
    if (!d) return false;
    auto old_handler = XSetErrorHandler(ignore_errors);
    Atoms a(d.get());
    Window root = DefaultRootWindow(d.get());
    Window w = static_cast<Window>(id);
    bool has_wm = !window_list(get_property(d.get(), root, a.client_list, XA_WINDOW)).empty();

    if (is_hidden(d.get(), w, a) || force) XMapRaised(d.get(), w);
    if (has_wm) {
        // The request goes to the root window with the substructure masks, which is where a window
        // manager listens; the window field names the one to activate.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = a.active;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // a pager-like request: the window manager should honour it
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d.get(), root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }
    // Focusing a window that is not viewable raises BadMatch, which the handler swallows; success
    // is judged only by wait_active() below.
    if (force || !has_wm) {
        XRaiseWindow(d.get(), w);
        XSetInputFocus(d.get(), w, RevertToParent, CurrentTime);
    }
    bool ok = wait_active(d.get(), a, has_wm, w);
    XSetErrorHandler(old_handler);
    return ok;
}

std::optional<platform::ActiveWindow> X11WindowFinder::active_window() {
    DisplayPtr d = open_display();
    if (!d) return std::nullopt;
    auto old_handler = XSetErrorHandler(ignore_errors);
    Atoms a(d.get());
    Window root = DefaultRootWindow(d.get());
    bool has_wm = !window_list(get_property(d.get(), root, a.client_list, XA_WINDOW)).empty();
    Window w = focused_window(d.get(), a, has_wm);
    std::optional<platform::ActiveWindow> out;
    // Focus on nothing, on the pointer's root or on the root window itself counts as no active
    // window, and the result stays empty.
    if (w != None && w != PointerRoot && w != root) {
        platform::ActiveWindow active;
        active.id = static_cast<std::uint64_t>(w);
        Property pid = get_property(d.get(), w, a.wm_pid, XA_CARDINAL);
        // A window without _NET_WM_PID is still reported, with its id and fullscreen state but no
        // process names.
        if (pid.format == 32 && pid.items >= 1) {
            active.pid = *reinterpret_cast<const long*>(pid.data.data());
            ProcNames names = read_proc_names(static_cast<long>(active.pid));
            active.image_name = names.exe.empty() ? names.comm : names.exe;
            active.command_name = names.command;
        }
        const Atom fullscreen = XInternAtom(d.get(), "_NET_WM_STATE_FULLSCREEN", False);
        for (Window atom : window_list(get_property(d.get(), w, a.net_wm_state, XA_ATOM)))
            if (atom == fullscreen) active.fullscreen = true;
        out = std::move(active);
    }
    XSync(d.get(), False);
    XSetErrorHandler(old_handler);
    return out;
}

// The temporary connection is closed again as soon as the comparison is done.
bool X11WindowFinder::available() { return open_display() != nullptr; }

}  // namespace korvi::shell
