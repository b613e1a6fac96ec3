#pragma once
// Allocation functions for libcurl and OpenSSL that wipe every block before it is freed or moved.
// Both libraries copy request texts, headers and TLS records into buffers of their own (the password
// of a sign-in, a bearer token) and free them without wiping; with these functions nothing they held
// survives in freed memory.
//
// They must be installed before either library allocates anything: the launcher and korvi-drive call
// install_wiping_library_allocators first thing in main, and loading the core installs them as well,
// so tests get them too. libcurl's global initialisation happens here, once.

namespace korvi::base {

/// Installs the wiping functions into OpenSSL, then initialises libcurl with them. Idempotent and
/// thread-safe. False when either library had already been used with its own allocator (the process
/// then runs without the wiping, which is logged once).
bool install_wiping_library_allocators();

}  // namespace korvi::base
