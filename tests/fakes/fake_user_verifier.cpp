/*
 * Answers verification requests with the outcome the test has set, blocking the asking thread
 * while prompts are held. One mutex guards the state, and one condition variable serves both
 * directions: a new prompt wakes the waiting test, and release() wakes the held prompts.
 */
#include "fakes/fake_user_verifier.hpp"

namespace korvi::testing {

FakeUserVerifier::FakeUserVerifier() { platform::install_user_verifier(this); }

FakeUserVerifier::~FakeUserVerifier() {
    // A prompt still held would otherwise wait without end.
    release();
    platform::install_user_verifier(nullptr);
}

platform::HelloAvailability FakeUserVerifier::check_availability() {
    std::lock_guard lock(mutex_);
    ++checks_;
    return availability_;
}

platform::HelloOutcome FakeUserVerifier::request_verification(std::string_view message) {
    std::unique_lock lock(mutex_);
    prompts_.emplace_back(message);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    // Read after the wait, so a set() made while the prompt is held decides its answer.
    return outcome_;
}

void FakeUserVerifier::set(platform::HelloAvailability availability, platform::HelloOutcome outcome) {
    std::lock_guard lock(mutex_);
    availability_ = availability;
    outcome_ = outcome;
}

void FakeUserVerifier::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeUserVerifier::release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

bool FakeUserVerifier::wait_for_prompts(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The list never shrinks, so `n` counts all prompts since construction, not new ones.
    return changed_.wait_for(lock, limit, [&] { return prompts_.size() >= n; });
}

std::vector<std::string> FakeUserVerifier::prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

int FakeUserVerifier::availability_checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
}

}  // namespace korvi::testing
