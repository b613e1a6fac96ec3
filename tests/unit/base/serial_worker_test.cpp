/*
 * Posts 200 numbered jobs to the runtime's serial queue and checks from inside them that no two
 * overlap, none runs on the posting thread, and they finish in posting order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/async.hpp"

namespace {

TEST(SerialWorker, RunsOneAtATimeInPostingOrderOffTheCaller) {
    korvi::base::Runtime runtime(1, 4);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> on_caller{false};
    std::mutex mutex;
    std::vector<int> order;
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 200; ++i) {
        runtime.post_serial([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            if (std::this_thread::get_id() == caller) on_caller = true;
            std::this_thread::yield();
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    // A marker job posted last: in an ordered queue its completion means the 200 before it are
    // done with the locals they captured by reference.
    std::promise<void> done;
    runtime.post_serial([&] { done.set_value(); });
    done.get_future().wait();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(on_caller);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
