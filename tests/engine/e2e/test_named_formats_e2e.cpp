// Formats the file itself makes plain, through the engine as shipped: a text DXF that opens
// with any section, with or without a version; a bare Excel 4.0 worksheet; a ZIP archive
// behind a stub. Beside each, look-alikes that keep their answers. The files come from ezdxf,
// zipapp and zip where they write them, and are laid out byte by byte otherwise.
#include <gtest/gtest.h>

#include <array>

#include "tests/engine/e2e/E2eKit.h"

#ifdef KIV_QRIXLIB
namespace {

using namespace e2e;
using NamedFormats = ShippedEngine;
using Rows = std::vector<std::array<std::string, 3>>;  // command, its "$2", the type id or whole answer

// Runs each row's command in files/ to write "$1", scans that file and compares the answer.
void check(const fs::path& dir, const std::string& setup, const Rows& rows) {
    ASSERT_EQ(runTool({"sh", "-c", "cd files && " + setup}), 0) << setup;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& [make, text, answer] = rows[i];
        const std::string name = "row" + std::to_string(i);
        ASSERT_EQ(runTool({"sh", "-c", "cd files && " + make, "sh", name, text}), 0) << make;
        const std::string json = scanJson(dir / "files" / name);
        EXPECT_EQ(answer[0] == '{' ? json : jsonValue(json, "typeID"), answer) << "row " << i << ": " << make;
    }
}

}  // namespace

TEST_F(NamedFormats, TextDxfByItsFirstSection) {
    const std::string dxf = R"({"typeID":"DXF","type":"image/vnd.dxf","groupIDs":["G"],"groupID":"G",)"
                            R"("description":"AutoCAD Drawing eXchange Format","extensions":"dxf","encrypted":false})";
    const std::string ezdxf =
        "import sys, ezdxf\nfrom ezdxf.addons import r12writer\nif sys.argv[2] == 'r12writer':\n"
        "    with r12writer(sys.argv[1]) as d: d.add_line((0, 0), (1, 1))\nelse:\n"
        "    d = ezdxf.new(sys.argv[2]); d.modelspace().add_line((0, 0), (1, 1)); d.saveas(sys.argv[1])\n";
    Rows rows;
    for (const char* how : {"r12writer", "R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"})
        rows.push_back({std::string("/usr/bin/python3 -c \"$2\" \"$1\" ") + how, ezdxf, how[0] == 'r' ? dxf : "DXF"});
    // Each section a DXF may open with; text that merely holds the words, and other sections, stay text.
    const std::string entities = "  0\nLINE\n  8\n0\n 10\n0.0\n 11\n1.0\n  0\nENDSEC\n  0\nEOF\n";
    const std::string header = "  9\n$INSBASE\n 10\n0.0\n  0\nENDSEC\n  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n0\nEOF\n";
    const char* names[] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS", "PREFACE", "entities", ""};
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        for (size_t i = 0; i < std::size(names); ++i) {
            std::string text = "0\nSECTION\n  2\n" + std::string(names[i]) + "\n" + (i == 0 ? header : entities);
            if (i == 8) text = "Notes\nSECTION\n2\nENTITIES\nare listed below, one a line, with layers\n";
            for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += eol.size())
                text.replace(at, 1, eol);
            rows.push_back({"printf %s \"$2\" > \"$1\"", text, i < 6 ? dxf : "TXT"});
        }
    }
    check(dir_, "true", rows);
}

TEST_F(NamedFormats, WorksheetAndZipBehindAStub) {
    const std::string xls = R"({"typeID":"XLS","type":"application/vnd.ms-excel","groupIDs":["D"],"groupID":"D",)"
                            R"("description":"Microsoft Excel 97-2003 Workbook","extensions":"xls","encrypted":false})";
    const std::string zip = R"({"typeID":"ZIP","type":"application/zip","groupIDs":["A"],"groupID":"A",)"
                            R"("description":"ZIP Archive","extensions":"zip,zipx","encrypted":false})";
    // A BOF (type, version, sheet type), a number cell and EOF. Only the BIFF4 worksheet BOF
    // that libmagic names is XLS; other BIFF versions and sheet types stay data.
    const std::string biff =
        "import sys, struct\nb, v, t = map(int, sys.argv[2:])\n"
        "open(sys.argv[1], 'wb').write(struct.pack('<10Hd2H', b, 6, v, t, 0, 515, 14, 0, 0, 15, 1.5, 10, 0))";
    Rows rows = {{"/usr/bin/python3 -c \"$2\" \"$1\" 1033 0 16", biff, xls}};
    for (const char* bvt : {"1033 0 32", "1033 0 64", "1033 0 256", "1033 6 16", "521 0 16", "9 0 16", "2057 1280 16"})
        rows.push_back({std::string("/usr/bin/python3 -c \"$2\" \"$1\" ") + bvt, biff, "data"});
    // Zipapps, cat and zip -A behind a stub; packages, programs and broken archives behind one stay.
    for (const char* make : {"/usr/bin/python3 -m zipapp app -p '/usr/bin/env python3' -o \"$1\"",
                             "/usr/bin/python3 -m zipapp app -c -p '/usr/bin/env python3' -o \"$1\"",
                             "{ printf '#!/usr/bin/env python3\\n'; cat app.zip; } > \"$1\"",
                             "{ printf 'JUNK!'; cat stored.zip; } > \"$1\"",
                             "{ printf 'JUNK!'; cat app.zip; } > \"$1\" && zip -qA \"$1\""})
        rows.push_back({make, "", zip});
    for (const char* make :
         {"{ printf 'JUNK!'; cat jar.zip; } > \"$1\"", "{ printf 'JUNK!'; cat jar.zip; } > \"$1\" && zip -qA \"$1\"",
          "{ printf 'JUNK!'; cat docx.zip; } > \"$1\"", "{ printf 'JUNK!'; cat apk.zip; } > \"$1\" && zip -qA \"$1\"",
          "cat stub.exe app.zip > \"$1\"", "cat /bin/true app.zip > \"$1\"",
          "{ printf 'JUNK!'; cat app.zip; } > \"$1\" && printf XX | dd of=\"$1\" bs=1 seek=5 conv=notrunc status=none",
          "{ head -c 3000 /dev/zero; printf "
          "'PK\\005\\006\\0\\0\\0\\0\\001\\0\\001\\0\\060\\0\\0\\0\\020\\0\\0\\0\\0\\0'; } > \"$1\""})
        rows.push_back({make, "", "data"});
    rows.push_back({"cat stub.exe app.zip > \"$1\" && zip -qA \"$1\"", "", "EXE_SFX"});
    check(
        dir_,
        "mkdir -p app/pkg pk/META-INF && echo 'print(1)' > app/__main__.py && seq 3000 > app/pkg/data.txt && "
        ": > app/pkg/__init__.py && zip -qr app.zip app && zip -qr0 stored.zip app && cp app/__main__.py pk && "
        "cd pk && : > META-INF/MANIFEST.MF && : > '[Content_Types].xml' && : > AndroidManifest.xml && "
        "zip -q ../jar.zip META-INF/MANIFEST.MF __main__.py && zip -q ../docx.zip '[Content_Types].xml' __main__.py && "
        "zip -q ../apk.zip AndroidManifest.xml __main__.py && cd .. && "
        // A program: "MZ", the PE header at 64 and one section, whose data ends at 1024.
        "/usr/bin/python3 -c \"import sys; b = bytearray(1024); b[0:2] = b'MZ'; b[60] = 64; b[64:66] = b'PE'; "
        "b[70] = 1; b[105] = b[109] = 2; sys.stdout.buffer.write(b)\" > stub.exe",
        rows);
}
#endif
