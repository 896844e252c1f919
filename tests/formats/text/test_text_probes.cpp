// The text family's small probes: RTF by its opening control word, and SVG, RDF or HTML by
// the closing tag in the last 20 bytes; UTF-16 HTML by its head.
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

TEST(TextProbes, Utf16HtmlHeadWindow) {
    const size_t last = kiv::limits::kUtf16HtmlHeadWindow / 2 - 6;  // units of mark, blanks and "<html"
    for (size_t blanks : {last, last + 1}) {
        std::string text = "\xFF\xFE";
        for (char c : std::string(blanks, ' ') + "<html") text += std::string{c, '\0'};
        EXPECT_EQ(isUtf16HtmlHead(mem(text)), text.size() <= kiv::limits::kUtf16HtmlHeadWindow) << blanks;
    }
}
