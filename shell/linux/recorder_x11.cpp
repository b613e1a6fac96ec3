/*
 * Talks to the X server for three jobs: finding the window in front, grabbing a hot key and
 * copying a window's pixels. Each object has its own connection from connect() and closes it when
 * destroyed, so their events and errors stay apart. A capture fixes its picture size when opened;
 * each grab() then asks where the window lies, has the server write the visible part into shared
 * memory and pads what has left the screen. A read that fails because the window is just changing
 * is reported as unavailable, up to a limit, while other errors fail at once.
 */
#include "linux/recorder_x11.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "clips/recorder_status.hpp"
#include "linux/hotkey_keysyms.hpp"
#include "linux/process_list_proc.hpp"

namespace korvi::shell {

namespace {

struct ConnClose {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Conn = std::unique_ptr<xcb_connection_t, ConnClose>;

// Owns one reply, which xcb allocates with malloc and leaves to the caller to free. Build it in
// place, as done below: a copy would free the same memory twice.
template <class T>
struct Reply {
    T* r = nullptr;
    ~Reply() { std::free(r); }
    T* operator->() const { return r; }
    explicit operator bool() const { return r != nullptr; }
};

// Connects to the display named by the environment and finds the root window of its default
// screen. Returns null on failure and sets root only on success.
Conn connect(xcb_window_t& root) {
    int screen_no = 0;
    Conn c(xcb_connect(nullptr, &screen_no));
    // xcb_connect() returns an object even when it fails, so the error check is what tells; the
    // Conn still closes it.
    if (!c || xcb_connection_has_error(c.get())) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    // Screens can only be walked in order; running out of them before screen_no leaves rem at
    // zero.
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return nullptr;
    root = it.data->root;
    return c;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 0 lets the server create an atom that does not exist yet, so a name nobody uses still
    // gets a number and its property reads as empty.
    Reply<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr)};
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit items of a property; empty when it is absent.
std::vector<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    // Reads at most 64 items. A property of another type than asked for comes back without a
    // value, so it gives an empty list too.
    Reply<xcb_get_property_reply_t> r{xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 64), nullptr)};
    std::vector<std::uint32_t> out;
    if (!r || r->format != 32) return out;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.r));
    // The length is in bytes: 12 bytes make three items.
    out.assign(v, v + xcb_get_property_value_length(r.r) / 4);
    return out;
}

class X11Desktop final : public platform::RecorderDesktop {
public:
    X11Desktop(Conn c, xcb_window_t root) : c_(std::move(c)), root_(root) {
        // An atom keeps its number while the connection lives, so looking these up once saves five
        // round trips in each active_window() call.
        active_ = atom(c_.get(), "_NET_ACTIVE_WINDOW");
        pid_ = atom(c_.get(), "_NET_WM_PID");
        state_ = atom(c_.get(), "_NET_WM_STATE");
        hidden_ = atom(c_.get(), "_NET_WM_STATE_HIDDEN");
        supporting_ = atom(c_.get(), "_NET_SUPPORTING_WM_CHECK");
    }

    std::optional<platform::RecorderWindow> active_window() override {
        xcb_connection_t* c = c_.get();
        if (xcb_connection_has_error(c)) return std::nullopt;
        xcb_window_t w = XCB_WINDOW_NONE;
        // A window manager that follows the EWMH standard sets this property on the root window,
        // so its presence decides whether _NET_ACTIVE_WINDOW is worth reading.
        if (!property32(c, root_, supporting_, XCB_ATOM_WINDOW).empty()) {
            auto a = property32(c, root_, active_, XCB_ATOM_WINDOW);
            if (!a.empty()) w = a[0];
        } else {
            // No window manager: the input focus, up to its top-level window.
            Reply<xcb_get_input_focus_reply_t> f{xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
            if (f) w = f->focus;
            // PointerRoot is a special value and not a window, so it has no tree to climb.
            if (w == XCB_INPUT_FOCUS_POINTER_ROOT) w = XCB_WINDOW_NONE;
            // Climbs parent by parent: with the focus in C, inside B, inside A, which is a child
            // of the root, w ends at A. A failed query means that the window has gone.
            while (w != XCB_WINDOW_NONE && w != root_) {
                Reply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)};
                if (!t) {
                    w = XCB_WINDOW_NONE;
                    break;
                }
                if (t->parent == root_) break;
                w = t->parent;
            }
        }
        if (w == XCB_WINDOW_NONE || w == root_) return std::nullopt;
        platform::RecorderWindow out;
        out.id = w;
        Reply<xcb_get_window_attributes_reply_t> attrs{
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)};
        if (!attrs) return std::nullopt;  // gone
        // A window may be unmapped, or still mapped but marked hidden by the window manager;
        // either counts as minimised.
        out.minimised = attrs->map_state != XCB_MAP_STATE_VIEWABLE;
        for (std::uint32_t s : property32(c, w, state_, XCB_ATOM_ATOM))
            if (s == hidden_) out.minimised = true;
        const auto pid = property32(c, w, pid_, XCB_ATOM_CARDINAL);
        // Programs set this property themselves, so it can be absent. The window is then still
        // reported, with its names left at their defaults.
        if (!pid.empty() && pid[0] > 0) {
            ProcNames names = read_proc_names(static_cast<long>(pid[0]));
            out.image_name = process_image_name(names);
            out.command_name = names.command;
        }
        return out;
    }

private:
    Conn c_;
    xcb_window_t root_;
    xcb_atom_t active_, pid_, state_, hidden_, supporting_;
};

// Holds one chord at a time. grabbed_ lists the modifier masks the server has granted for code_,
// and release() gives back exactly those.
class X11Hotkeys final : public platform::HotkeyGrabber {
public:
    X11Hotkeys(Conn c, xcb_window_t root) : c_(std::move(c)), root_(root) {}
    ~X11Hotkeys() override { release(); }

    bool grab(const platform::HotkeyChord& chord) override {
        // Comes before code_ changes, since the old chord must be ungrabbed with its own key code.
        release();
        xcb_connection_t* c = c_.get();
        if (xcb_connection_has_error(c)) return false;
        const xcb_keycode_t code = keycode_of(vk_to_keysym(chord.key));
        // In a grab request key code 0 means any key, so a key that is not on the keyboard must
        // stop here.
        if (code == 0) return false;
        std::uint16_t mods = 0;
        if (chord.alt) mods |= XCB_MOD_MASK_1;
        if (chord.ctrl) mods |= XCB_MOD_MASK_CONTROL;
        if (chord.shift) mods |= XCB_MOD_MASK_SHIFT;
        // Caps Lock and Num Lock must not matter.
        const std::uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
        // The server compares modifiers exactly, so each lock state needs its own grab: Ctrl+Shift
        // is 5 and is grabbed as 5, 7, 21 and 23. All four requests are sent before the first is
        // checked.
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint16_t l : locks)
            cookies.push_back(xcb_grab_key_checked(c, 1, root_, static_cast<std::uint16_t>(mods | l), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool ok = true;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            // The server refuses a combination that another client has already grabbed.
            if (xcb_generic_error_t* e = xcb_request_check(c, cookies[i])) {
                ok = false;
                std::free(e);
            } else {
                grabbed_.push_back(static_cast<std::uint16_t>(mods | locks[i]));
            }
        }
        // Set before the release below, which needs it to give back the masks that were granted. A
        // chord is held in all four lock states or not at all.
        code_ = code;
        if (!ok) release();
        return ok;
    }

    void release() override {
        xcb_connection_t* c = c_.get();
        for (std::uint16_t m : grabbed_) xcb_ungrab_key(c, code_, root_, m);
        // xcb only buffers the requests, and nothing else may follow on this connection to push
        // them out.
        if (!grabbed_.empty()) xcb_flush(c);
        grabbed_.clear();
    }

    // Empties the event queue without waiting, so several presses since the last call count as
    // one. The 0x7F mask drops the bit that marks events sent by other clients, and presses still
    // queued while no chord is held are ignored.
    bool take_pressed() override {
        bool pressed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_.get())) {
            if ((e->response_type & 0x7F) == XCB_KEY_PRESS && !grabbed_.empty() &&
                reinterpret_cast<xcb_key_press_event_t*>(e)->detail == code_)
                pressed = true;
            std::free(e);
        }
        return pressed;
    }

private:
    xcb_keycode_t keycode_of(std::uint32_t keysym) {
        if (keysym == 0) return 0;
        xcb_connection_t* c = c_.get();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const std::uint8_t first = setup->min_keycode;
        // X11 key codes start at 8 or above, so the widest range, 8 to 255, gives 248 and fits in
        // eight bits.
        const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        Reply<xcb_get_keyboard_mapping_reply_t> r{
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr)};
        if (!r) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.r);
        const int per = r->keysyms_per_keycode;
        // The table holds per entries for each key code: with per = 7, entry 3 of the key at k = 2
        // is number 17. The lowest key code that has the keysym in any of its entries wins.
        for (int k = 0; k < count; ++k)
            for (int j = 0; j < per; ++j)
                if (syms[k * per + j] == keysym) return static_cast<xcb_keycode_t>(first + k);
        return 0;
    }

    Conn c_;
    xcb_window_t root_;
    xcb_keycode_t code_ = 0;
    std::vector<std::uint16_t> grabbed_;
};

std::string failure(std::string_view text, std::uint32_t code) { return clips::windows_error_message(text, code); }

// A rectangle in the window's own coordinates, right and bottom exclusive.
struct Rect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Crossed edges count as zero, not as a negative size: that is how intersect() leaves two
    // rectangles that do not meet.
    std::uint32_t width() const { return x1 > x0 ? static_cast<std::uint32_t>(x1 - x0) : 0; }
    std::uint32_t height() const { return y1 > y0 ? static_cast<std::uint32_t>(y1 - y0) : 0; }
    bool empty() const { return width() == 0 || height() == 0; }
    bool operator==(const Rect&) const = default;
};

Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Where a window is and how much of it the screen shows. The server hands out a window's pixels only
// for the part of it that lies on the screen.
struct Placement {
    std::uint32_t width = 0, height = 0;  // the window's size
    Rect on_screen;                       // the part of it on the screen, in its coordinates
};

// Sends the geometry, position and screen size requests together. None when the window is gone;
// `code` then holds the server's error number.
std::optional<Placement> placement(xcb_connection_t* c, xcb_window_t w, xcb_window_t root, std::uint32_t& code) {
    // All three requests go out before the first reply is awaited, which saves round trips and
    // leaves the window little time to move between them.
    const auto geometry = xcb_get_geometry(c, w);
    const auto position = xcb_translate_coordinates(c, w, root, 0, 0);
    const auto screen = xcb_get_geometry(c, root);
    xcb_generic_error_t* geometry_err = nullptr;
    xcb_generic_error_t* position_err = nullptr;
    Reply<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, geometry, &geometry_err)};
    Reply<xcb_translate_coordinates_reply_t> at{xcb_translate_coordinates_reply(c, position, &position_err)};
    Reply<xcb_get_geometry_reply_t> s{xcb_get_geometry_reply(c, screen, nullptr)};
    // Stays 0 when the server sent no error for the window, as when the connection broke.
    code = geometry_err ? geometry_err->error_code : position_err ? position_err->error_code : 0;
    std::free(geometry_err);
    std::free(position_err);
    if (!g || !at || !s) return std::nullopt;
    Placement out;
    out.width = g->width;
    out.height = g->height;
    const Rect window{0, 0, g->width, g->height};
    // dst_x and dst_y are the window's corner on the root, so negating them gives the screen's
    // corner as seen from the window. For a 1280x720 window at (-200, 100) on a 1920x1080 screen,
    // the screen runs from (200, -100) to (2120, 980), which leaves (200, 0) to (1280, 720)
    // visible.
    const Rect screen_in_window{-at->dst_x, -at->dst_y, s->width - at->dst_x, s->height - at->dst_y};
    out.on_screen = intersect(window, screen_in_window);
    return out;
}

// More failed reads than this in a row end the capture.
constexpr int max_misses = 20;

class X11Capture final : public platform::WindowCapture {
public:
    ~X11Capture() override {
        // The server is told to detach while the connection is still open; c_ closes it after this
        // body.
        if (attached_) xcb_shm_detach(c_.get(), seg_);
        // shmat() reports failure as -1 and not as null, so both values mean that nothing is
        // mapped.
        if (mem_ && mem_ != reinterpret_cast<void*>(-1)) shmdt(mem_);
    }

    // The capture covers the part of the window that is on the screen when it opens; a window wholly
    // off the screen cannot be captured.
    static base::Result<std::unique_ptr<platform::WindowCapture>> open(std::uint64_t window) {
        auto cap = std::unique_ptr<X11Capture>(new X11Capture());
        cap->c_ = connect(cap->root_);
        const std::string text = "could not capture the screen";
        if (!cap->c_) return base::Error::local(failure(text, 0));
        xcb_connection_t* c = cap->c_.get();
        // X11 window ids have 32 bits, so the upper half of the wider id is dropped.
        cap->w_ = static_cast<xcb_window_t>(window);
        std::uint32_t code = 0;
        const auto at = placement(c, cap->w_, cap->root_, code);
        if (!at) return base::Error::local(failure(text, code));
        if (at->on_screen.empty()) return base::Error::local("could not find the monitor the game is on");
        // The full window size is kept beside the captured size: grab() compares the first to
        // notice a resize and cuts its area from the second.
        cap->window_width_ = at->width;
        cap->window_height_ = at->height;
        cap->width_ = at->on_screen.width();
        cap->height_ = at->on_screen.height();
        Reply<xcb_shm_query_version_reply_t> v{xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)};
        if (!v) return base::Error::local(failure(text, 0));
        // Four bytes a pixel: a visible part of 1080x720 takes 3110400 bytes.
        const std::size_t size = static_cast<std::size_t>(cap->width_) * cap->height_ * 4;
        cap->shmid_ = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (cap->shmid_ < 0) return base::Error::local(failure(text, static_cast<std::uint32_t>(errno)));
        cap->mem_ = shmat(cap->shmid_, nullptr, 0);
        if (cap->mem_ == reinterpret_cast<void*>(-1)) {
            shmctl(cap->shmid_, IPC_RMID, nullptr);
            return base::Error::local(failure(text, static_cast<std::uint32_t>(errno)));
        }
        cap->seg_ = xcb_generate_id(c);
        // The check waits for the server's answer, so the segment is marked for removal only after
        // the server has attached or refused it. Once marked, it cannot outlive the process as a
        // leftover.
        xcb_generic_error_t* e = xcb_request_check(c, xcb_shm_attach_checked(c, cap->seg_, static_cast<std::uint32_t>(cap->shmid_), 0));
        shmctl(cap->shmid_, IPC_RMID, nullptr);  // gone once both sides detach
        if (e) {
            const std::uint32_t err = e->error_code;
            std::free(e);
            return base::Error::local(failure(text, err));
        }
        cap->attached_ = true;
        return std::unique_ptr<platform::WindowCapture>(std::move(cap));
    }

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    // Reads a rectangle of the opened size at the window's part on the screen; what of it lies off the
    // screen now (the window moved further out) stays black.
    platform::GrabOutcome grab(platform::BgraFrame& out, std::string& fail) override {
        xcb_connection_t* c = c_.get();
        if (xcb_connection_has_error(c)) {
            fail = failure("screen capture failed", 0);
            return platform::GrabOutcome::failed;
        }
        std::uint32_t code = 0;
        const auto at = placement(c, w_, root_, code);
        if (!at) {
            fail = failure("screen capture failed", code);
            return platform::GrabOutcome::failed;
        }
        // Stops before reading, since the shared memory and the area were sized for the old
        // window.
        if (at->width != window_width_ || at->height != window_height_) return platform::GrabOutcome::size_changed;
        Reply<xcb_get_window_attributes_reply_t> a{xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w_), nullptr)};
        // Not counted as a miss, so a window may stay minimised for long without ending the
        // capture.
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return platform::GrabOutcome::unavailable;
        const Rect& shown = at->on_screen;
        // Keeps the area inside the window. With 1080 of 1280 columns captured, x may run from 0
        // to 200: if the window moves left until 300 columns are hidden, shown.x0 is 300, x
        // becomes 200, and the part to read is columns 300 to 1280 of an area from 200 to 1280.
        const std::int32_t x = std::clamp<std::int32_t>(shown.x0, 0, static_cast<std::int32_t>(window_width_ - width_));
        const std::int32_t y = std::clamp<std::int32_t>(shown.y0, 0, static_cast<std::int32_t>(window_height_ - height_));
        const Rect area{x, y, x + static_cast<std::int32_t>(width_), y + static_cast<std::int32_t>(height_)};
        const Rect part = intersect(area, shown);
        if (part.empty()) return miss(fail, "lost the screen capture");
        xcb_generic_error_t* err = nullptr;
        Reply<xcb_shm_get_image_reply_t> img{xcb_shm_get_image_reply(
            c, xcb_shm_get_image(c, w_, static_cast<std::int16_t>(part.x0), static_cast<std::int16_t>(part.y0),
                                 static_cast<std::uint16_t>(part.width()), static_cast<std::uint16_t>(part.height()),
                                 ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
            &err)};
        if (!img) {
            code = err ? err->error_code : 0;
            std::free(err);
            // Unmapped or moved in between; a read that keeps failing so is reported.
            if (code == XCB_MATCH) return miss(fail, failure("screen capture failed", code));
            fail = failure("screen capture failed", code);
            return platform::GrabOutcome::failed;
        }
        // Only misses in a row count, so one good read starts the count again.
        misses_ = 0;
        const auto* pixels = static_cast<const std::uint8_t*>(mem_);
        // The whole area was read, so the frame gets a pointer straight into the shared memory,
        // which the next grab() has the server write over.
        if (part == area) {
            out = {width_, height_, width_ * 4, pixels};
            return platform::GrabOutcome::frame;
        }
        // Zeroing the whole picture makes the uncovered part black and wipes what an earlier frame
        // left there.
        padded_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
        const std::size_t row = static_cast<std::size_t>(part.width()) * 4;
        for (std::uint32_t r = 0; r < part.height(); ++r) {
            // The server packs the part's rows without gaps, while the picture's rows are width_
            // wide. A part that begins 100 columns into the area puts its first row at byte 400.
            const std::size_t to = ((static_cast<std::size_t>(part.y0 - area.y0) + r) * width_ +
                                    static_cast<std::size_t>(part.x0 - area.x0)) * 4;
            std::memcpy(padded_.data() + to, pixels + r * row, row);
        }
        out = {width_, height_, width_ * 4, padded_.data()};
        return platform::GrabOutcome::frame;
    }

private:
    X11Capture() = default;

    platform::GrabOutcome miss(std::string& fail, std::string message) {
        // Twenty misses in a row are answered with unavailable; the 21st fails with the message.
        if (++misses_ <= max_misses) return platform::GrabOutcome::unavailable;
        fail = std::move(message);
        return platform::GrabOutcome::failed;
    }

    Conn c_;
    xcb_window_t root_ = 0;
    xcb_window_t w_ = 0;
    std::uint32_t window_width_ = 0, window_height_ = 0;
    std::uint32_t width_ = 0, height_ = 0;  // the captured part
    int shmid_ = -1;
    void* mem_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
    bool attached_ = false;
    int misses_ = 0;
    // Kept between frames so its memory can be reused; a frame that points into it lasts until the
    // next padded one.
    std::vector<std::uint8_t> padded_;
};

}  // namespace

std::unique_ptr<platform::RecorderDesktop> open_x11_recorder_desktop() {
    xcb_window_t root = 0;
    Conn c = connect(root);
    // The caller learns only that no X connection was made, as this return type has no room for a
    // reason.
    if (!c) return nullptr;
    return std::make_unique<X11Desktop>(std::move(c), root);
}

std::unique_ptr<platform::HotkeyGrabber> open_x11_hotkeys() {
    xcb_window_t root = 0;
    Conn c = connect(root);
    if (!c) return nullptr;
    return std::make_unique<X11Hotkeys>(std::move(c), root);
}

base::Result<std::unique_ptr<platform::WindowCapture>> open_x11_window_capture(std::uint64_t window) {
    return X11Capture::open(window);
}

}  // namespace korvi::shell
