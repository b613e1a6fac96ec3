// The install id in "prefs.json": kept when valid, replaced and stored with every other key when not.

#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "device/install_id.hpp"
#include "fakes/test_app.hpp"

using nlohmann::json;

TEST(InstallId, KeptWhenValidReplacedAndStoredOtherwise) {
    // The shape of a version 4 UUID without hyphens: 12 digits, the version digit 4, 3 digits, a
    // variant digit from 8 to b and 15 more make 32.
    const std::regex fresh("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
    struct Case {
        const char* name;
        json stored;  // null: no key
        bool kept;
    } cases[] = {
        {"upper-case hex is kept", "0123456789ABCDEFabcdef0123456789", true},
        {"missing", nullptr, false},
        {"31 characters", "0123456789abcdef0123456789abcde", false},
        {"not hex", "0123456789abcdef0123456789abcdeg", false},
        {"with hyphens", "01234567-89ab-cdef-0123-456789abcdef", false},
        {"not text", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvi::testing::BasicTestApp<korvi::testing::NoKeyring> t;
        json file = {{"prefs", {{"language", "bs"}}}, {"other", 1}};
        // A null row leaves the key out altogether, so "missing" tests an absent key and not a
        // stored JSON null.
        if (!c.stored.is_null()) file["install_id"] = c.stored;
        t.write_file("prefs.json", file.dump());

        std::string id = korvi::device::install_id(*t.app);
        json after = json::parse(t.read_file("prefs.json"));
        EXPECT_EQ(after["prefs"], file["prefs"]);
        EXPECT_EQ(after["other"], 1);
        if (c.kept) {
            // The id comes back exactly as stored: the mixed-case row is not turned into lower
            // case.
            EXPECT_EQ(id, c.stored);
        } else {
            EXPECT_TRUE(std::regex_match(id, fresh)) << id;
            EXPECT_EQ(after["install_id"], id);
            // The second call has to find the id stored by the first; generating another one would
            // give a different value.
            EXPECT_EQ(korvi::device::install_id(*t.app), id);  // stable from then on
        }
        t.stop();
    }
}
