// Formats the file itself makes plain, through the engine as shipped, beside look-alikes.
#include <gtest/gtest.h>

#include "tests/engine/e2e/E2eKit.h"

#ifdef KIV_QRIXLIB
using namespace e2e;
using NamedFormats = ShippedEngine;
using Rows = std::vector<std::pair<std::string, std::string>>;  // command writing "$1", type id or whole answer

// Runs each row's command with the row's file as "$1" ("sh" fills "$0"), scans the file and
// compares either the whole JSON answer or only its typeID; a failing command stops the test at
// that row.
static void check(const Rows& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string file = "files/row" + std::to_string(i);
        ASSERT_EQ(runTool({"sh", "-c", rows[i].first, "sh", file}), 0) << rows[i].first;
        const std::string json = scanJson(fs::absolute(file));
        // An expected value opening with '{' is a whole answer, as the fixture scans in the
        // worksheet test are.
        EXPECT_EQ(rows[i].second[0] == '{' ? json : jsonValue(json, "typeID"), rows[i].second) << rows[i].first;
    }
}

TEST_F(NamedFormats, TextDxfByItsFirstSection) {
    Rows rows = {
        {"/usr/bin/python3 -c \"import ezdxf.addons as a\nwith a.r12writer('$1') as d: d.add_text('A')\"", "DXF"},
        {"printf '%s\\n' Notes SECTION 2 ENTITIES 'are listed below, one a line, with layers' > \"$1\"", "TXT"}};
    // With printf's '%s\r\n', each argument becomes its own CRLF-ended line, so every row below is
    // a complete line-per-value file after its first section's name.
    const std::string tail = " 9 '$INSBASE' 0 ENDSEC 0 SECTION 2 BLOCKS 0 EOF > \"$1\"";
    // Rows start at 2, so the six upper-case names are pushed at sizes 2 to 7 and expect DXF,
    // while "entities" is pushed at size 8 and expects TXT.
    for (const std::string name : {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS", "entities"})
        rows.push_back({"printf '%s\\r\\n' 0 SECTION '  2' " + name + tail, rows.size() < 8 ? "DXF" : "TXT"});
    check(rows);
}

// A bare BIFF4 worksheet is XLS; a zipapp or a ZIP behind junk is ZIP, unless behind a program, a package or damaged.
TEST_F(NamedFormats, WorksheetAndZipBehindAStub) {
    const std::string fixtures = KIV_SOURCE_DIR "/tests/conformance/files/", zip = scanJson(fixtures + "archive.zip");
    // Zips an empty member m into "$1.zip", then writes the stub's output followed by that zip
    // into "$1".
    auto behind = [](const std::string& stub, const std::string& m = "app.py") {
        return ": > '" + m + "' && zip -q \"$1.zip\" '" + m + "' && " + stub + " | cat - \"$1.zip\" > \"$1\"";
    };
    // The last row writes X at offset 6, one byte into the zip after the five junk bytes.
    Rows rows = {{"printf '\\11\\4\\6\\0\\0\\0\\20\\0\\0\\0\\12\\0\\0\\0' > \"$1\"", scanJson(fixtures + "calc.xls")},
                 {"mkdir app META-INF && python3 -m zipapp app -m a:b -p '/usr/bin/env python3' -o \"$1\"", zip},
                 {behind("printf JUNK!"), zip},
                 {behind("cat " + fixtures + "plain.exe"), "data"},
                 {behind("printf JUNK!") + " && printf X | dd of=\"$1\" bs=1 seek=6 conv=notrunc status=none", "data"}};
    for (const char* member : {"META-INF/MANIFEST.MF", "[Content_Types].xml", "AndroidManifest.xml"})
        rows.push_back({behind("printf JUNK!", member), "data"});
    check(rows);
}
#endif
