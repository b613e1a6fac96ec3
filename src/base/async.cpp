#include "base/async.hpp"

#include <exception>

#include "base/log.hpp"

namespace korvi::base {

Runtime::Runtime(unsigned workers, unsigned blocking)
    : guard_(boost::asio::make_work_guard(io_)), blocking_(blocking == 0 ? 1 : blocking),
      serial_(boost::asio::make_strand(blocking_.get_executor())) {
    if (workers == 0) workers = 1;
    for (unsigned i = 0; i < workers; ++i) {
        threads_.emplace_back([this] {
            for (;;) {
                try {
                    io_.run();
                    return;
                } catch (const std::exception& e) {
                    log_error("runtime", std::string("a task handler threw: ") + e.what());
                } catch (...) {
                    log_error("runtime", "a task handler threw");
                }
            }
        });
    }
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(std::string name, Task<void> task) {
    boost::asio::co_spawn(io_, std::move(task), [name = std::move(name)](std::exception_ptr ep) {
        if (!ep) return;
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            log_error("task", name + " ended with an exception: " + e.what());
        } catch (...) {
            log_error("task", name + " ended with an exception");
        }
    });
}

void Runtime::stop() {
    if (stopped_.exchange(true)) return;
    guard_.reset();
    io_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    blocking_.stop();
    blocking_.join();
}

}  // namespace korvi::base
