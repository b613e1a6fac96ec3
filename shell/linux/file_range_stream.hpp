#pragma once
// A GIO input stream over a byte range of an open clip file: it reads `length` bytes from `offset` with
// pread, so one file descriptor serves any number of ranges at once, and holds the file open until the
// stream is closed or finalised. Its reads block; GIO runs a non-pollable stream's asynchronous reads on
// its own worker threads, which is how the web view reads it.

#include <gio/gio.h>

#include <cstdint>
#include <memory>

#include "clips/clip_media.hpp"

namespace korvi::shell {

/// A new stream (one reference, the caller's). An empty range (or no file) gives a stream at its end.
GInputStream* file_range_stream_new(std::shared_ptr<clips::MediaFile> file, std::uint64_t offset, std::uint64_t length);

}  // namespace korvi::shell
