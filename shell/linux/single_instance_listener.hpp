#pragma once
// The running instance's side of single instance: accepts later starts on the claim's socket from
// the GTK main loop, reads each handover (at most 64 KiB, within 2 seconds), answers "ok" and reports
// it. Malformed or slow connections are closed without a report. Runs on: ui thread.

#include <functional>
#include <memory>

#include "linux/single_instance.hpp"

namespace korvi::shell {

class SingleInstanceListener {
public:
    /// Starts watching `listen_fd` (owned by the claim, which must outlive the listener).
    SingleInstanceListener(int listen_fd, std::function<void(const SecondStart&)> on_second_start);
    ~SingleInstanceListener();
    SingleInstanceListener(const SingleInstanceListener&) = delete;
    SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvi::shell
