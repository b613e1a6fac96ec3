/*
 * Checks that error kinds convert to their wire names and back, and that a result or status built
 * from an error tests false and keeps its message.
 */
#include <gtest/gtest.h>

#include "base/result.hpp"

using namespace korvi::base;

TEST(ErrorKind, WireNamesRoundTripInTableOrder) {
    // The position is the enum value: "rate_limited" at index 7 must be kind 7, so inserting or
    // reordering kinds fails here.
    const char* names[] = {"invalid",   "offline",      "session_expired", "bad_credentials", "needs_two_factor",
                           "forbidden", "not_found",    "rate_limited",    "server",          "local",
                           "unsupported"};
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(error_kind_name(static_cast<ErrorKind>(i)), names[i]);
        EXPECT_EQ(error_kind_from_name(names[i]), static_cast<ErrorKind>(i));
    }
    EXPECT_FALSE(error_kind_from_name("Invalid"));
}

TEST(Result, HoldsValueOrError) {
    Result<int> ok = 4;
    Result<int> bad = Error::invalid("Enter a name");
    EXPECT_TRUE(ok);
    EXPECT_EQ(*ok, 4);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Enter a name");
    EXPECT_EQ(bad.value_or(7), 7);
    Status s = Error::local("x");
    EXPECT_FALSE(s);
}
