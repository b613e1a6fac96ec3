/*
 * Defines a GObject input stream whose position is its own, not the descriptor's. The constructor
 * function stores the shared file, the start and the length; each read then moves next forward and
 * left down by the same amount. Closing or finalising drops the stream's share of the file, after
 * which reads report the end.
 */
#include "linux/file_range_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

struct RangeStream {
    GInputStream parent;
    // Held by pointer because GObject allocates the instance as raw memory and runs no C++
    // constructor or destructor on it.
    std::shared_ptr<korvi::clips::MediaFile>* file;  // owned; null once closed
    std::uint64_t next;                              // file position of the next byte
    std::uint64_t left;                              // bytes still to give
};

struct RangeStreamClass {
    GInputStreamClass parent_class;
};

GType range_stream_get_type();
#define KORVI_RANGE_STREAM(o) (G_TYPE_CHECK_INSTANCE_CAST((o), range_stream_get_type(), RangeStream))

// Generates range_stream_get_type() and range_stream_parent_class, and binds range_stream_init and
// range_stream_class_init by name, so the prefix must match.
G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

void release_file(RangeStream* s) {
    // Runs again at finalisation after a close; the null set below makes that second delete do
    // nothing.
    delete s->file;
    s->file = nullptr;
}

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    RangeStream* s = KORVI_RANGE_STREAM(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    if (!s->file || !*s->file || s->left == 0 || count == 0) return 0;
    // With 100 bytes left and a 4096-byte buffer this asks for 100. If pread gives 60, next grows
    // by 60, left falls to 40, and the caller reads again for the rest.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, s->left));
    for (;;) {
        const ssize_t n = ::pread((*s->file)->fd(), buffer, want, static_cast<off_t>(s->next));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), "the clip file could not be read");
            return -1;
        }
        // Bytes are still owed here, so returning 0 would pass a cut-off range as complete.
        if (n == 0) {
            // The file got shorter than the answer promised (trimmed or replaced meanwhile).
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the clip file ended early");
            return -1;
        }
        s->next += static_cast<std::uint64_t>(n);
        s->left -= static_cast<std::uint64_t>(n);
        return n;
    }
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**) {
    release_file(KORVI_RANGE_STREAM(stream));
    return TRUE;
}

void range_stream_finalize(GObject* object) {
    release_file(KORVI_RANGE_STREAM(object));
    // The parent's finalize comes last, as it tears down the object that s lives in.
    G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(RangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void range_stream_init(RangeStream* s) {
    s->file = nullptr;
    s->next = 0;
    s->left = 0;
}

}  // namespace

namespace korvi::shell {

GInputStream* file_range_stream_new(std::shared_ptr<clips::MediaFile> file, std::uint64_t offset, std::uint64_t length) {
    auto* s = KORVI_RANGE_STREAM(g_object_new(range_stream_get_type(), nullptr));
    if (file && length > 0) {
        s->file = new std::shared_ptr<clips::MediaFile>(std::move(file));
        s->next = offset;
        s->left = length;
    }
    return G_INPUT_STREAM(s);
}

}  // namespace korvi::shell
