// The text family's small probes: RTF by its opening control word, SVG, RDF or HTML by the
// closing tag in the last 20 bytes, and UTF-16 HTML by its head.
#include <gtest/gtest.h>

#include "TextTestUtil.h"
#include "core/Limits.h"
#include "formats/text/TextProbes.h"

using texttest::mem;

TEST(TextProbes, RtfAndClosingTags) {
    EXPECT_TRUE(isRTF(mem("{\\rtf1\\ansi}")));
    EXPECT_TRUE(isRTF(mem("{\\rtf")));
    EXPECT_FALSE(isRTF(mem("{\\rt")));
    EXPECT_FALSE(isRTF(mem("{\\RTF1")));

    const std::pair<std::string, int> tags[] = {
        {"<svg>...</svg>\n", 1},
        {"<x/></rdf:RDF>\n", 2},
        {"</r:RDF>", 2},
        {"</RDF>\r\n", 2},
        {"<html></html>\n", 3},
        {"</svg></html>", 1},
        {"</svg>" + std::string(15, ' '), 0},  // further than 20 bytes from the end
        {"<a/>", 0},
        {"", 0},
    };
    for (const auto& [text, code] : tags) EXPECT_EQ(detemineSVGorRDForHTML(mem(text)), code) << text;
}

// The white space before a UTF-16 page's markup is skipped within the head window: an opening
// whose last byte is the window's last is found, one a unit later is not.
TEST(TextProbes, Utf16HtmlHeadWindow) {
    const std::string html = std::string("<\0h\0t\0m\0l\0", 10);
    const size_t blanks = (kiv::limits::kUtf16HtmlHeadWindow - 2 - html.size()) / 2;
    std::string blank = std::string(" \0", 2), fill;
    for (size_t i = 0; i < blanks; ++i) fill += blank;
    EXPECT_TRUE(isUtf16HtmlHead(mem("\xFF\xFE" + fill + html)));
    EXPECT_FALSE(isUtf16HtmlHead(mem("\xFF\xFE" + fill + blank + html)));
}
