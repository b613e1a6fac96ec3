/*
 * Receives the messages of later starts on GLib's default main loop without blocking it. Accepting
 * a connection creates a client with a read source and a timer; bytes gather until the sender
 * closes its side, and finish() then decodes, answers, drops the client and runs the callback. The
 * listening descriptor is borrowed and never closed here.
 */
#include "linux/single_instance_listener.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <string>

#include "base/log.hpp"

namespace korvi::shell {

namespace {
// GLib holds this object's raw address as callback data, so it lives behind a unique_ptr and does
// not move. A source id of 0 means there is nothing to remove.
struct Client {
    SingleInstanceListener::Impl* owner = nullptr;
    int fd = -1;
    guint io_source = 0;
    guint timer_source = 0;
    std::string bytes;
};
}  // namespace

struct SingleInstanceListener::Impl {
    int listen_fd = -1;
    guint accept_source = 0;
    std::function<void(const SecondStart&)> callback;
    std::list<std::unique_ptr<Client>> clients;

    // Destroys the client, so callers must not touch it afterwards. A callback first zeroes the id
    // of the source it runs from, because its G_SOURCE_REMOVE return already removes that one.
    void finish(Client* c, bool complete) {
        if (c->io_source) g_source_remove(c->io_source);
        if (c->timer_source) g_source_remove(c->timer_source);
        c->io_source = c->timer_source = 0;
        std::optional<SecondStart> start;
        if (complete) start = decode_handover(c->bytes);
        // Answers before the callback runs, so a slow handler does not use up the sender's
        // timeout.
        if (start) (void)::send(c->fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(c->fd);
        clients.remove_if([c](const std::unique_ptr<Client>& p) { return p.get() == c; });
        if (start && callback) {
            // An exception must not unwind through GLib's C frames.
            try {
                callback(*start);
            } catch (...) {
                base::log_error("shell", "the second-start handler threw");
            }
        } else if (!start) {
            base::log_warn("shell", "ignored a malformed second start");
        }
    }

    static gboolean on_client(gint fd, GIOCondition, gpointer data) {
        auto* c = static_cast<Client*>(data);
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                c->bytes.append(buf, static_cast<std::size_t>(n));
                // Checked after each read, so the buffer holds at most 65536 + 4096 bytes before
                // the client is dropped.
                if (c->bytes.size() > max_handover_bytes) {
                    c->io_source = 0;
                    c->owner->finish(c, false);
                    return G_SOURCE_REMOVE;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Nothing more to read for now: the partial message stays in the client until the next
            // wake-up.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
            c->io_source = 0;
            c->owner->finish(c, n == 0);  // end of the message, or an error
            return G_SOURCE_REMOVE;
        }
    }

    static gboolean on_timeout(gpointer data) {
        auto* c = static_cast<Client*>(data);
        c->timer_source = 0;
        c->owner->finish(c, false);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_accept(gint fd, GIOCondition, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        for (;;) {
            int cfd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (cfd < 0) {
                if (errno == EINTR) continue;
                return G_SOURCE_CONTINUE;
            }
            if (impl->clients.size() >= 16) {  // a flood of connections gets nothing
                ::close(cfd);
                continue;
            }
            auto c = std::make_unique<Client>();
            c->owner = impl;
            c->fd = cfd;
            c->io_source = g_unix_fd_add(cfd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &Impl::on_client, c.get());
            // Never restarted, so the two seconds cover the whole message and not each piece of
            // it.
            c->timer_source = g_timeout_add(2000, &Impl::on_timeout, c.get());
            impl->clients.push_back(std::move(c));
        }
    }
};

SingleInstanceListener::SingleInstanceListener(int listen_fd, std::function<void(const SecondStart&)> on_second_start)
    : impl_(std::make_unique<Impl>()) {
    impl_->listen_fd = listen_fd;
    impl_->callback = std::move(on_second_start);
    // A secondary's claim has -1 here, and then no source is registered.
    if (listen_fd >= 0) impl_->accept_source = g_unix_fd_add(listen_fd, G_IO_IN, &Impl::on_accept, impl_.get());
}

// The sources point at Impl and its clients, so they are removed before that memory goes.
// Unfinished clients are closed without an answer or a callback.
SingleInstanceListener::~SingleInstanceListener() {
    if (impl_->accept_source) g_source_remove(impl_->accept_source);
    for (auto& c : impl_->clients) {
        if (c->io_source) g_source_remove(c->io_source);
        if (c->timer_source) g_source_remove(c->timer_source);
        ::close(c->fd);
    }
}

}  // namespace korvi::shell
