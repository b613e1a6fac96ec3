/*
 * Checks the PNG icons built into the program, first as image files and then through the lookups
 * that hand them out. The first test gives each icon's bytes to read_png, which checks the
 * container and returns the header fields with the joined image data; the test then inflates that
 * data and looks at pixels. Faults in the container are recorded without stopping, so the test
 * carries on with whatever was read.
 */
#include "app/app_icon.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace korvi::app {
namespace {

// PNG integers are big-endian. Each byte is widened before its shift because a promoted signed int
// could not hold 0x80 or more moved up by 24 bits.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct PngInfo {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    std::vector<unsigned char> idat;
    bool ended = false;
};

// Walks the chunks of a PNG: signature, CRCs, IHDR first, IEND last. Fails the test on a fault.
PngInfo read_png(std::span<const unsigned char> png) {
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PngInfo info;
    EXPECT_GE(png.size(), 8u + 25u);
    // 33 bytes hold the signature and a whole IHDR chunk: 8 + length 4 + type 4 + data 13 + CRC 4.
    if (png.size() < 33 || !std::equal(signature, signature + 8, png.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return info;
    }
    std::size_t at = 8;
    bool first = true;
    while (at + 12 <= png.size() && !info.ended) {
        std::uint32_t len = be32(&png[at]);
        if (at + 12 + len > png.size()) break;
        std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const unsigned char* data = &png[at + 8];
        // The CRC covers the type and the data but not the length field, hence len + 4 bytes from
        // at + 4.
        EXPECT_EQ(be32(data + len), crc32(0, &png[at + 4], len + 4)) << type << " CRC";
        if (first) {
            EXPECT_EQ(type, "IHDR");
        }
        if (type == "IHDR" && len == 13) {
            info.width = be32(data);
            info.height = be32(data + 4);
            info.depth = data[8];
            info.colour = data[9];
            info.interlace = data[12];
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so the pieces are joined in
            // file order.
            info.idat.insert(info.idat.end(), data, data + len);
        } else if (type == "IEND") {
            info.ended = true;
        }
        first = false;
        at += 12 + len;
    }
    EXPECT_TRUE(info.ended) << "no IEND";
    EXPECT_EQ(at, png.size()) << "bytes after IEND";
    return info;
}

TEST(AppIcon, EmbeddedIconsAreCompletePngsOfTheirStatedSizes) {
    struct Want {
        std::string_view name;
        int size;
    };
    const Want want[] = {{"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
    auto icons = embedded_icons();
    ASSERT_EQ(icons.size(), std::size(want));
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const auto& icon = icons[i];
        SCOPED_TRACE(std::string(icon.name));
        EXPECT_EQ(icon.name, want[i].name);
        EXPECT_EQ(icon.width, want[i].size);
        EXPECT_EQ(icon.height, want[i].size);
        PngInfo png = read_png(icon.png);
        EXPECT_EQ(png.width, static_cast<std::uint32_t>(want[i].size));
        EXPECT_EQ(png.height, static_cast<std::uint32_t>(want[i].size));
        ASSERT_EQ(png.depth, 8);
        ASSERT_EQ(png.colour, 6);  // RGBA
        ASSERT_EQ(png.interlace, 0);
        // The image data inflates to exactly one filter byte and width RGBA pixels per row.
        std::vector<unsigned char> raw(png.height * (1 + 4 * png.width) + 1);
        // The buffer has one spare byte: a 32x32 icon needs 32 * 129 = 4128 and gets 4129, so a
        // stream one byte too long still inflates and fails the length check.
        uLongf raw_len = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &raw_len, png.idat.data(), png.idat.size()), Z_OK);
        EXPECT_EQ(raw_len, png.height * (1 + 4 * png.width));
        // Corners are see-through (the rounded square), the centre is opaque.
        auto alpha = [&](std::uint32_t x, std::uint32_t y) { return raw[y * (1 + 4 * png.width) + 1 + 4 * x + 3]; };
        bool unfiltered = true;
        for (std::uint32_t y = 0; y < png.height; ++y) unfiltered = unfiltered && raw[y * (1 + 4 * png.width)] == 0;
        // Inflated bytes are the pixel values themselves only when each row has filter type 0;
        // other filters store differences, so alpha() would read the wrong thing.
        if (unfiltered) {
            EXPECT_EQ(alpha(0, 0), 0);
            EXPECT_EQ(alpha(png.width / 2, png.height / 2), 255);
        }
    }
}

TEST(AppIcon, BundleListAndDefaultWindowIcon) {
    EXPECT_EQ(bundle_icons[0], "icons/32x32.png");
    EXPECT_EQ(bundle_icons[4], "icons/icon.ico");
    for (auto name : bundle_icons) {
        bool png = name.ends_with(".png");
        EXPECT_EQ(find_embedded_icon(name) != nullptr, png) << name;
    }
    EXPECT_EQ(find_embedded_icon("icons/64x64.png"), nullptr);
    const auto& icon = default_window_icon();
    EXPECT_EQ(icon.name, "icons/32x32.png");
    EXPECT_EQ(icon.width, standard_icon_size);
    EXPECT_EQ(icon.height, standard_icon_size);
}

}  // namespace
}  // namespace korvi::app
