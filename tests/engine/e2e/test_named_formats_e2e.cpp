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

const std::string kDxf = R"({"typeID":"DXF","type":"image/vnd.dxf","groupIDs":["G"],"groupID":"G","description":)"
                         R"("AutoCAD Drawing eXchange Format","extensions":"dxf","encrypted":false})";
const std::string kXls = R"({"typeID":"XLS","type":"application/vnd.ms-excel","groupIDs":["D"],"groupID":"D",)"
                         R"("description":"Microsoft Excel 97-2003 Workbook","extensions":"xls","encrypted":false})";
const std::string kZip = R"({"typeID":"ZIP","type":"application/zip","groupIDs":["A"],"groupID":"A",)"
                         R"("description":"ZIP Archive","extensions":"zip,zipx","encrypted":false})";

struct Row {
    std::string bytes, make;  // make: a command run in files/ that writes "$1" (bytes are "$2")
    std::string answer;       // the type id, or the whole answer
};

class NamedFormats : public ShippedEngine {
protected:
    void check(const std::string& setup, const std::vector<Row>& rows) {
        ASSERT_EQ(runTool({"sh", "-c", "cd files && " + setup}), 0) << setup;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            const std::string name = "row" + std::to_string(i);
            if (r.make.empty())
                writeFile(dir_ / "files" / name, r.bytes);
            else
                ASSERT_EQ(runTool({"sh", "-c", "cd files && " + r.make, "sh", name, r.bytes}), 0) << r.make;
            const std::string json = scanJson(dir_ / "files" / name);
            EXPECT_EQ(r.answer[0] == '{' ? json : jsonValue(json, "typeID"), r.answer) << "row " << i << ": " << r.make;
        }
    }
};

std::string joined(const std::vector<std::string>& lines, const std::string& eol) {
    std::string s;
    for (const std::string& l : lines) s += l + eol;
    return s;
}

}  // namespace

TEST_F(NamedFormats, TextDxfByItsFirstSection) {
    std::vector<Row> rows;
    for (const char* how : {"r12writer", "R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"})
        rows.push_back({"", std::string("/usr/bin/python3 dxf.py \"$1\" ") + how, how[0] == 'r' ? kDxf : "DXF"});
    const std::vector<std::string> entities = {"  0", "LINE", "  8", "0",      " 10", "0.0",
                                               " 11", "1.0",  "  0", "ENDSEC", "  0", "EOF"};
    std::vector<std::string> header = {"  9",    "$INSBASE", " 10",     "0.0", "  0",
                                       "ENDSEC", "  0",      "SECTION", "  2", "BLOCKS"};
    header.insert(header.end(), entities.begin() + 8, entities.end());
    const std::string text = "printf %s \"$2\" > \"$1\"";
    // Each section a DXF may open with; text that merely holds the words, and other sections, stay text.
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        for (const char* name :
             {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS", "PREFACE", "entities"}) {
            std::vector<std::string> dxf = {"0", "SECTION", "  2", name};
            const auto& body = name[0] == 'H' ? header : entities;
            dxf.insert(dxf.end(), body.begin(), body.end());
            rows.push_back({joined(dxf, eol), text, name[0] == 'P' || name[0] == 'e' ? "TXT" : kDxf});
        }
        rows.push_back({joined({"Notes", "SECTION", "2", "ENTITIES", "are listed below, one a line, with layers"}, eol),
                        text, "TXT"});
    }
    check(
        "printf '%s\\n' 'import sys, ezdxf' 'from ezdxf.addons import r12writer' 'if sys.argv[2] == \"r12writer\":'"
        " '    with r12writer(sys.argv[1]) as d: d.add_line((0, 0), (1, 1))' 'else:'"
        " '    d = ezdxf.new(sys.argv[2]); d.modelspace().add_line((0, 0), (1, 1)); d.saveas(sys.argv[1])' > dxf.py",
        rows);
}

TEST_F(NamedFormats, WorksheetAndZipBehindAStub) {
    auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    auto sheet = [&](int bof, int version, int type) {
        return le16(bof) + le16(6) + le16(version) + le16(type) + le16(0) + le16(0x0203) + le16(14) + le16(0) +
               le16(0) + le16(15) + std::string("\0\0\0\0\0\0\xF8\x3F", 8) + le16(0x000A) + le16(0) +
               std::string(32, '\0');
    };
    // Only the BIFF4 worksheet BOF that libmagic names; other BIFF versions and sheet types stay data.
    std::vector<Row> rows = {{sheet(0x0409, 0, 0x10), "", kXls}};
    for (auto [bof, version, type] : {std::array<int, 3>{0x0409, 0, 0x20},
                                      {0x0409, 0, 0x40},
                                      {0x0409, 0, 0x100},
                                      {0x0409, 6, 0x10},
                                      {0x0209, 0, 0x10},
                                      {0x0009, 0, 0x10},
                                      {0x0809, 0x0500, 0x10}})
        rows.push_back({sheet(bof, version, type), "", "data"});
    // Zipapps, cat and zip -A behind a stub; packages, programs and broken archives behind one stay.
    for (const char* make : {"/usr/bin/python3 -m zipapp app -p '/usr/bin/env python3' -o \"$1\"",
                             "/usr/bin/python3 -m zipapp app -c -p '/usr/bin/env python3' -o \"$1\"",
                             "{ printf '#!/usr/bin/env python3\\n'; cat app.zip; } > \"$1\"",
                             "{ printf 'JUNK!'; cat stored.zip; } > \"$1\"",
                             "{ printf 'JUNK!'; cat app.zip; } > \"$1\" && zip -qA \"$1\""})
        rows.push_back({"", make, kZip});
    for (const char* package : {"jar", "docx", "apk"})
        for (const char* adjust : {"true", "zip -qA \"$1\""})
            rows.push_back(
                {"", std::string("{ printf 'JUNK!'; cat ") + package + ".zip; } > \"$1\" && " + adjust, "data"});
    rows.push_back({"", "cat stub.exe app.zip > \"$1\" && zip -qA \"$1\"", "EXE_SFX"});
    rows.push_back({"", "cat stub.exe app.zip > \"$1\"", "data"});
    rows.push_back({"", "cat /bin/true app.zip > \"$1\"", "data"});
    rows.push_back(
        {"",
         "{ printf 'JUNK!'; cat app.zip; } > \"$1\" && printf XX | dd of=\"$1\" bs=1 seek=5 conv=notrunc status=none",
         "data"});
    rows.push_back({std::string(3000, '\0') + "PK\5\6" + le16(0) + le16(0) + le16(1) + le16(1) + le16(48) + le16(0) +
                        le16(16) + le16(0) + le16(0),
                    "", "data"});
    // A program's stub: "MZ", the PE header at 64 and one section whose data ends at 1024.
    std::string stub(1024, '\0');
    stub.replace(0, 2, "MZ").replace(60, 2, le16(64)).replace(64, 4, std::string("PE\0\0", 4));
    stub.replace(70, 2, le16(1)).replace(104, 2, le16(512)).replace(108, 2, le16(512));
    writeFile(dir_ / "files" / "stub.exe", stub);
    check(
        "mkdir -p app/pkg META-INF && echo 'print(1)' > app/__main__.py && seq 3000 > app/pkg/data.txt && "
        ": > app/pkg/__init__.py && zip -qr app.zip app && zip -qr0 stored.zip app && : > META-INF/MANIFEST.MF && "
        ": > '[Content_Types].xml' && : > AndroidManifest.xml && zip -q jar.zip META-INF/MANIFEST.MF app/__main__.py "
        "&& "
        "zip -q docx.zip '[Content_Types].xml' app/__main__.py && zip -q apk.zip AndroidManifest.xml app/__main__.py",
        rows);
}
#endif
