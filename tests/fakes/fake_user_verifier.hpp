#pragma once
// A scriptable stand-in for the system's user verification: the availability and each prompt's outcome
// are set by the test, every prompt's message is recorded, and a prompt can be held open until the test
// releases it. Installs itself while it lives.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user_verifier.hpp"

namespace korvi::testing {

class FakeUserVerifier final : public platform::UserVerifier {
public:
    FakeUserVerifier();
    ~FakeUserVerifier() override;

    platform::HelloAvailability check_availability() override;
    platform::HelloOutcome request_verification(std::string_view message) override;

    void set(platform::HelloAvailability availability, platform::HelloOutcome outcome);
    /// Prompts wait until release() (or the verifier goes).
    void hold();
    void release();
    /// Waits until `n` prompts have been asked for; whether they were within `limit`.
    bool wait_for_prompts(std::size_t n, std::chrono::milliseconds limit);
    std::vector<std::string> prompts() const;
    int availability_checks() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    platform::HelloAvailability availability_ = platform::HelloAvailability::available;
    platform::HelloOutcome outcome_ = platform::HelloOutcome::verified;
    bool held_ = false;
    std::vector<std::string> prompts_;
    int checks_ = 0;
};

}  // namespace korvi::testing
