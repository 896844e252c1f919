// Formats the file itself makes plain, through the engine as shipped, beside look-alikes that
// keep their answers: files from ezdxf, zipapp and zip where they write them, else byte by byte.
#include <gtest/gtest.h>

#include "tests/engine/e2e/E2eKit.h"

#ifdef KIV_QRIXLIB
using namespace e2e;
using NamedFormats = ShippedEngine;
using Rows = std::vector<std::pair<std::string, std::string>>;  // command writing "$1", type id or whole answer

static void check(const std::string& setup, const Rows& rows) {
    ASSERT_EQ(runTool({"sh", "-c", "cd files && " + setup}), 0) << setup;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& [make, answer] = rows[i];
        ASSERT_EQ(runTool({"sh", "-c", "cd files && " + make, "sh", "row" + std::to_string(i)}), 0) << make;
        const std::string json = scanJson(fs::absolute("files") / ("row" + std::to_string(i)));
        EXPECT_EQ(answer[0] == '{' ? json : jsonValue(json, "typeID"), answer) << make;
    }
}

TEST_F(NamedFormats, TextDxfByItsFirstSection) {
    Rows rows = {
        {"/usr/bin/python3 -c \"import sys; from ezdxf.addons import r12writer\nwith r12writer(sys.argv[1]) as d: "
         "d.add_line((0, 0), (1, 1))\" \"$1\"",
         "DXF"},
        {"printf '%s\\n' Notes SECTION 2 ENTITIES 'are listed below, one a line, with layers' > \"$1\"", "TXT"}};
    // Each section a DXF may open with (a header without $ACADVER among them); others stay text.
    for (const char* name : {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS", "PREFACE", "entities"})
        rows.push_back({std::string("printf '%s\\r\\n' 0 SECTION '  2' ") + name +
                            " 9 '$INSBASE' 10 0.0 0 ENDSEC 0 SECTION 2 BLOCKS 0 ENDSEC 0 EOF > \"$1\"",
                        rows.size() < 8 ? "DXF" : "TXT"});
    check("true", rows);
}

// A bare BIFF4 worksheet (BOF, a number cell, EOF) answers as a workbook. A zipapp (offsets
// adjusted) and an archive behind junk (offsets as written) answer as a ZIP archive; behind a
// program, packages (a manifest or content types) and a damaged first member stay data.
TEST_F(NamedFormats, WorksheetAndZipBehindAStub) {
    const std::string fixtures = KIV_SOURCE_DIR "/tests/conformance/files/";
    const std::string zip = scanJson(fixtures + "archive.zip");
    Rows rows = {
        {"/usr/bin/python3 -c \"import struct, sys; open(sys.argv[1], 'wb').write(struct.pack('<10Hd2H', 1033, "
         "6, 0, 16, 0, 515, 14, 0, 0, 15, 1.5, 10, 0))\" \"$1\"",
         scanJson(fixtures + "calc.xls")},
        {"/usr/bin/python3 -m zipapp app -p '/usr/bin/env python3' -o \"$1\"", zip},
        {"cat junk app.zip > \"$1\"", zip},
        {"cat " + fixtures + "plain.exe app.zip > \"$1\"", "data"},
        {"cat junk app.zip > \"$1\" && printf XX | dd of=\"$1\" bs=1 seek=5 conv=notrunc status=none", "data"}};
    for (const char* package : {"p1", "p2", "p3"})
        rows.push_back({std::string("cat junk ") + package + ".zip > \"$1\"", "data"});
    check(
        "mkdir -p app META-INF && echo 'print(1)' > app/__main__.py && zip -q app.zip app/__main__.py && "
        "printf JUNK! > junk && for m in META-INF/MANIFEST.MF '[Content_Types].xml' AndroidManifest.xml; do "
        ": > \"$m\" && zip -q p$((n = n + 1)).zip \"$m\"; done",
        rows);
}
#endif
