/*
 * Gives a callable its own thread with a chosen stack size and blocks until it ends; the returned
 * status tells of the thread's creation, not of how the callable ended.
 */
#include "linux/context_thread.hpp"

#include <pthread.h>

#include <cstring>

#include "base/log.hpp"
#include "linux/shell_texts.hpp"

namespace korvi::shell {

namespace {
void* context_thread_entry(void* arg) {
    auto* fn = static_cast<std::function<void()>*>(arg);
    // An exception leaving a thread's entry function would terminate the process.
    try {
        (*fn)();
    } catch (...) {
        base::log_error("shell", "the context thread ended with an exception");
    }
    return nullptr;
}
}  // namespace

base::Status run_on_context_thread(std::function<void()> fn) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return base::Error::local(texts::context_thread_failed);
    int rc = pthread_attr_setstacksize(&attr, context_thread_stack_bytes);
    pthread_t thread{};
    // The thread borrows fn from this frame, which the join below keeps alive.
    if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_entry, &fn);
    pthread_attr_destroy(&attr);
    if (rc != 0) return base::Error::local(texts::context_thread_failed, std::strerror(rc));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace korvi::shell
