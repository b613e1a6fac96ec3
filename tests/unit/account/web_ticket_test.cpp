/*
 * Puts ticket addresses through check_web_ticket_url and page values through ucp_paths, with no
 * network involved. The address table is built from the configured portal hosts, so a changed host
 * name needs no edit here. Its rows vary the scheme, user information, host, port, path, query and
 * ticket length, and each states whether the check still returns a value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/web_ticket.hpp"
#include "config/app_config.hpp"

namespace korvi::account {
namespace {

const std::string host(config::hosts::portal_bs);
const std::string t32(32, 'a');

TEST(WebTicket, CheckedAddress) {
    struct Case {
        std::string address;
        bool accepted;
    };
    // The ticket must be 32 to 100 bytes after percent decoding, so raw length misleads: 30
    // letters plus %41%42 are 36 characters but 32 bytes and pass, while 29 letters plus %41 are
    // 32 characters but 30 bytes and fail. Even the default port 443 is refused when written out.
    const std::vector<Case> cases = {
        {"https://" + host + "/api/auth/ticket?t=" + t32, true},
        {"https://" + host + "/api/auth/ticket?t=" + std::string(100, 'Z'), true},
        {"https://" + host + "/api/auth/ticket?t=" + t32 + "#later", true},
        {"https://" + host + "/api/auth/ticket?t=" + std::string(30, 'a') + "%41%42", true},  // 32 bytes decoded
        {"https://" + host + "/api/auth/ticket?t=" + std::string(31, 'a'), false},
        {"https://" + host + "/api/auth/ticket?t=" + std::string(101, 'a'), false},
        {"https://" + host + "/api/auth/ticket?t=" + std::string(33, 'a').substr(0, 29) + "%41", false},  // 30 bytes
        {"http://" + host + "/api/auth/ticket?t=" + t32, false},
        {"https://" + std::string(config::hosts::portal_en) + "/api/auth/ticket?t=" + t32, false},
        {"https://" + host + ":443/api/auth/ticket?t=" + t32, false},
        {"https://" + host + ":8443/api/auth/ticket?t=" + t32, false},
        {"https://player@" + host + "/api/auth/ticket?t=" + t32, false},
        {"https://:secret@" + host + "/api/auth/ticket?t=" + t32, false},  // a password alone is user information too
        {"https://@" + host + "/api/auth/ticket?t=" + t32, false},
        {"https://" + host + "/api/auth/ticket/?t=" + t32, false},
        {"https://" + host + "/api/auth/other?t=" + t32, false},
        {"https://" + host + "/api/auth/ticket?t=" + t32 + "&next=/admin", false},
        {"https://" + host + "/api/auth/ticket?u=" + t32, false},
        {"https://" + host + "/api/auth/ticket", false},
        {"https://" + host + ".evil.example/api/auth/ticket?t=" + t32, false},
        {"/api/auth/ticket?t=" + t32, false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The region is part of the expectation: the portal_en row has the right shape and fails
        // because bs accepts its own host.
        EXPECT_EQ(check_web_ticket_url(base::Region::bs, c.address).has_value(), c.accepted);
    }
}

TEST(WebTicket, DiscordLinkAsksForItsStartPageButFallsBackToSettings) {
    const UcpPaths discord = ucp_paths(bridge::UcpPage::discord_link);
    EXPECT_EQ(discord.next, "/api/auth/discord/start?intent=link&join=1");
    EXPECT_EQ(discord.plain, "/settings");
    EXPECT_EQ(ucp_paths(bridge::UcpPage::chat_logs).next, "/chat-logs");
    EXPECT_EQ(ucp_paths(bridge::UcpPage::verify_age).plain, "/verify-age");
}

}  // namespace
}  // namespace korvi::account
