#pragma once
// A table of request bodies for the body validators: each row names a validator, a body and the
// message it must answer (none when the body is accepted).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "api/body_validators.hpp"

namespace korvi::testing {

using Validate = api::CheckResult (*)(const api::Json&);

struct Row {
    std::string label;
    Validate validate;
    std::string body;           // JSON text; empty for no body (JSON null)
    std::string_view expected;  // empty: accepted
};

inline void run(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label + ": " + r.body.substr(0, 240));
        const api::Json body = r.body.empty() ? api::Json() : api::Json::parse(r.body);
        const api::CheckResult got = r.validate(body);
        if (r.expected.empty())
            EXPECT_EQ(got, std::nullopt);
        else
            EXPECT_EQ(got, r.expected);
    }
}

/// `s` written `n` times.
inline std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace korvi::testing
