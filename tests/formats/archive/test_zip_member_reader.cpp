// The in-process member reader against 7za itself: whatever the reader answers must be exactly
// what `7za e -so -p -i!NAME -- PATH` prints, with a successful exit. Asked of every package
// fixture of the project (under many spellings of each member name) and of a few thousand
// archives written here: odd names and duplicates, stored and deflated members, data
// descriptors, encryption, damage of every header field, truncation and output bombs; BZip2 and
// LZMA members; members at the read limit by either road.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "ArchiveTestKit.h"
#include "core/ByteUtils.h"
#include "core/Limits.h"
#include "formats/archive/ZipArchive.h"
#include "formats/archive/ZipMemberReader.h"
#include "tests/formats/office/PackageFixtures.h"

using namespace kit;
namespace fs = std::filesystem;

namespace {

// One member as written; the damage fields spoil what the headers record of it.
struct Member {
    std::string name, data;
    uint16_t method = 8, flags = 0, madeBy = 20;  // made by version 2.0 on MS-DOS
    uint32_t attributes = 0;
    std::string centralExtra, localExtra, localName;  // localName: the local header's, when it differs
    bool descriptor = false;  // flag bit 3: zero local CRC and sizes, a descriptor after the data
    int strategy = Z_DEFAULT_STRATEGY;
    uint32_t crcDelta = 0, packedDelta = 0, sizeDelta = 0;
    std::string afterStream;    // bytes after the compressed stream, counted as packed data
    int localFieldDamage = -1;  // one local header byte (4..29) flipped
    bool lzmaMarker = false;    // the LZMA stream ends in an end marker
    // Spoils the packed data before it is written.
    std::function<void(std::string&)> editPacked;
};

uint32_t crcOf(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

std::string deflate(const std::string& data, int strategy) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, strategy);
    std::string out(deflateBound(&zs, uLong(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string bzip2(const std::string& data) {
    unsigned int n = unsigned(data.size() + data.size() / 100 + 700);
    std::string out(n, '\0');
    BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(data.data()), unsigned(data.size()), 9, 0, 0);
    return out.substr(0, n);
}

// Markup letters at random: text that packs, but not to nothing.
std::string words(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, ' ');
    for (char& c : out) c = "<w:t>alpha beta</w:t>\n"[rng() % 22];
    return out;
}

// LZMA as ZIP stores it: version 9.20, properties size 5, the properties, then the stream, with
// or without the end marker.
std::string lzma(const std::string& data, bool marker) {
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 6);
    opt.dict_size = 1 << 16;
    opt.ext_flags = marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string out(data.size() + data.size() / 2 + 1024, '\0');
    size_t n = 0;
    lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                           reinterpret_cast<uint8_t*>(out.data()), &n, out.size());
    ByteBuilder h;
    h.u8(0, 9).u8(1, 20).le16(2, 5).u8(4, uint8_t((opt.pb * 5 + opt.lp) * 9 + opt.lc)).le32(5, opt.dict_size);
    return std::string(h.b.begin(), h.b.end()) + out.substr(0, n);
}

Bytes buildZip(const std::vector<Member>& members, const std::string& comment = "", const std::string& prefix = "",
               int16_t commentLengthDelta = 0) {
    ByteBuilder z;
    z.str(0, prefix);
    std::vector<size_t> offsets;
    std::vector<std::string> packedData;
    for (const Member& m : members) {
        std::string packed = m.method == 8    ? deflate(m.data, m.strategy)
                             : m.method == 12 ? bzip2(m.data)
                             : m.method == 14 ? lzma(m.data, m.lzmaMarker)
                                              : m.data;
        if (m.editPacked) m.editPacked(packed);
        packed += m.afterStream;
        const uint32_t crc = crcOf(m.data);
        const std::string& localName = m.localName.empty() ? m.name : m.localName;
        const size_t at = z.size();
        offsets.push_back(at);
        z.le32(at, 0x04034B50).le16(at + 4, 20).le16(at + 6, m.flags).le16(at + 8, m.method).le16(at + 12, 0x21);
        if (!m.descriptor) {
            z.le32(at + 14, crc + m.crcDelta).le32(at + 18, uint32_t(packed.size()) + m.packedDelta);
            z.le32(at + 22, uint32_t(m.data.size()) + m.sizeDelta);
        }
        z.le16(at + 26, uint16_t(localName.size())).le16(at + 28, uint16_t(m.localExtra.size()));
        z.str(at + 30, localName).str(at + 30 + localName.size(), m.localExtra);
        if (m.localFieldDamage >= 4) z.b[at + size_t(m.localFieldDamage)] ^= 0x01;
        z.str(z.size(), packed);
        if (m.descriptor) {
            const size_t d = z.size();
            z.le32(d, 0x08074B50)
                .le32(d + 4, crc)
                .le32(d + 8, uint32_t(packed.size()))
                .le32(d + 12, uint32_t(m.data.size()));
        }
        packedData.push_back(std::move(packed));
    }
    const size_t cd = z.size();
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const uint32_t crc = crcOf(m.data);
        const size_t at = z.size();
        z.le32(at, 0x02014B50).le16(at + 4, m.madeBy).le16(at + 6, 20).le16(at + 8, m.flags).le16(at + 10, m.method);
        z.le16(at + 14, 0x21)
            .le32(at + 16, crc + m.crcDelta)
            .le32(at + 20, uint32_t(packedData[i].size()) + m.packedDelta);
        z.le32(at + 24, uint32_t(m.data.size()) + m.sizeDelta).le16(at + 28, uint16_t(m.name.size()));
        z.le16(at + 30, uint16_t(m.centralExtra.size()))
            .le32(at + 38, m.attributes)
            .le32(at + 42, uint32_t(offsets[i]));
        z.str(at + 46, m.name).str(at + 46 + m.name.size(), m.centralExtra);
    }
    const size_t end = z.size();
    z.le32(end, 0x06054B50).le16(end + 8, uint16_t(members.size())).le16(end + 10, uint16_t(members.size()));
    z.le32(end + 12, uint32_t(end - cd)).le32(end + 16, uint32_t(cd));
    z.le16(end + 20, uint16_t(comment.size() + size_t(commentLengthDelta))).pad(end + 22).str(end + 22, comment);
    return z.b;
}

// Names the engine asks packages for.
const std::vector<std::string> kEngineRequests = {"[Content_Types].xml", "_rels/.rels", "META-INF/manifest.xml",
                                                  "*.fdseq"};

struct Probe {
    std::string path, request;
    std::vector<char> bytes;  // the reader's answer
};

struct Differential {
    std::vector<Probe> answered;
    size_t asked = 0;

    // Asks the reader; what it answers is kept for the comparison with 7za.
    bool ask(const std::string& path, const std::string& request) {
        ++asked;
        kiv::FileByteSource src(path);
        std::vector<char> bytes;
        if (!kiv::zip::readMemberLike7za(src, request, bytes)) return false;
        answered.push_back(Probe{path, request, std::move(bytes)});
        return true;
    }

    // Runs 7za on every answered probe from 8 threads; answers the disagreements.
    std::vector<std::string> disagreements() const {
        std::vector<std::string> found;
        std::mutex mutex;
        std::atomic<size_t> next{0};
        auto worker = [&] {
            for (size_t i; (i = next.fetch_add(1)) < answered.size();) {
                const Probe& p = answered[i];
                std::vector<char> theirs;
                const int status = ZipArchive::runArchiver(kiv::FileByteSource(p.path), p.request, theirs);
                const bool succeeded = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
                // 7za stopped at the member limit: its first bytes are the answer.
                const bool cut = theirs.size() == kiv::limits::kZipMemberMaxBytesIncl;
                if ((succeeded || cut) && theirs == p.bytes) continue;
                std::lock_guard<std::mutex> lock(mutex);
                found.push_back(
                    p.path + " [" + p.request + "]: 7za status " + std::to_string(status) + ", " +
                    std::string(theirs.begin(), theirs.begin() + long(std::min<size_t>(theirs.size(), 80))));
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < 8; ++t) pool.emplace_back(worker);
        for (std::thread& t : pool) t.join();
        return found;
    }
};

void expectAgreement(const Differential& diff) {
    const std::vector<std::string> found = diff.disagreements();
    EXPECT_TRUE(found.empty()) << found.size() << " of " << diff.answered.size()
                               << " answers differ, first: " << found.front();
}

std::vector<std::string> listedNames(const std::string& path) {
    kiv::FileByteSource src(path);
    std::vector<std::string> names;
    ZipArchive::forEachCentralDirName(src, src.size(), [&](const char* n, uint16_t len) {
        names.emplace_back(n, len);
        return true;
    });
    return names;
}

// Spellings of a member name that 7za may or may not take for it, as requests and as names
// stored in an archive: case, backslashes, leading "/" and "./", folders, odd bytes and parts,
// patterns.
std::vector<std::string> spellings(const std::string& name) {
    std::string back = name;
    std::replace(back.begin(), back.end(), '/', '\\');
    std::vector<std::string> out = {name, kiv::asciiUpperCopy(name), back, "?" + name.substr(1)};
    for (const char* before : {"/", "./", "a//", "x/../", "~$", "\xFF"}) out.push_back(before + name);
    for (const char* after : {"x", "/", "/inner.xml", "\xC3\xA9", "\x01", "."}) out.push_back(name + after);
    const size_t slash = name.find('/');
    if (slash != std::string::npos && slash > 0) out.push_back(name.substr(0, slash));
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) out.push_back("*" + name.substr(dot));
    return out;
}

// An Info-ZIP Unicode path field naming the member otherwise.
std::string unicodePathExtra(const std::string& rawName, const std::string& newName) {
    ByteBuilder b;
    b.le16(0, 0x7075).le16(2, uint16_t(5 + newName.size())).u8(4, 1).le32(5, crcOf(rawName)).str(9, newName);
    return std::string(b.b.begin(), b.b.end());
}

// Features and kinds of damage, one named row each: a member gets one of them now and then in
// the random sweep, and each is also asked on its own (reads: whether the reader takes such a
// member itself rather than leaving it to 7za), so that a failure names the odd input.
struct Oddity {
    const char* name;
    bool reads;
    std::function<void(Member&)> apply;
};
const Oddity kMemberOddities[] = {
    {"timestamp extra field", true,
     [](Member& m) { m.centralExtra = m.localExtra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9); }},
    {"unicode path field renames the member", false,
     [](Member& m) { m.centralExtra = unicodePathExtra(m.name, "renamed.xml"); }},
    {"zip64 field in the local header", false,
     [](Member& m) { m.localExtra = std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0'); }},
    {"extra block longer than its field", false,
     [](Member& m) { m.centralExtra = std::string("\x09\x00\x09\x00", 4); }},
    {"local alignment padding", false, [](Member& m) { m.localExtra = std::string(3, '\0'); }},
    {"crc one off", false, [](Member& m) { m.crcDelta = 1; }},
    {"size one too large", false, [](Member& m) { m.sizeDelta = 1; }},
    {"size one too small", false, [](Member& m) { m.sizeDelta = uint32_t(-1); }},
    {"compressed size one too large", false, [](Member& m) { m.packedDelta = 1; }},
    {"junk after the stream", false, [](Member& m) { m.afterStream = "JUNK"; }},
    {"stream one byte short", false,
     [](Member& m) { m.editPacked = [](std::string& p) { p = p.substr(0, p.size() - 1); }; }},
    {"local name differs", false, [](Member& m) { m.localName = m.name + "2"; }},
    {"one local header field flipped", false, [](Member& m) { m.localFieldDamage = 4 + int(m.data.size() % 26); }},
    {"encrypted", false, [](Member& m) { m.flags |= 0x0001; }},
    {"strong encryption", false, [](Member& m) { m.flags |= 0x0040; }},
    {"masked local header", false, [](Member& m) { m.flags |= 0x2000; }},
    {"bzip2 method", true, [](Member& m) { m.method = 12; }},
    {"lzma method with its end marker", true, [](Member& m) { m.method = 14, m.flags |= 2, m.lzmaMarker = true; }},
    {"unknown method", false, [](Member& m) { m.method = 99; }},
    {"dos folder attribute", false, [](Member& m) { m.attributes = 0x10; }},
    {"unix folder", false, [](Member& m) { m.attributes = 040755u << 16; }},
    {"unix symbolic link", false, [](Member& m) { m.attributes = 0120777u << 16; }},
};

// One archive of one to four members with random features and, often, one kind of damage;
// requests gets the names to ask for.
Bytes randomArchive(std::mt19937& rng, std::vector<std::string>& requests) {
    static const std::vector<std::string> pool = {
        "[Content_Types].xml", "_rels/.rels", "word/document.xml",         "META-INF/manifest.xml",
        "FixedDocSeq.fdseq",   "mimetype",    "Documents/1/FixedDoc.fdoc", "a.txt"};
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    std::vector<Member> members(1 + pick(4));
    for (Member& m : members) {
        m.name = pool[pick(pool.size())];
        if (pick(4) == 0) {
            const std::vector<std::string> odd = spellings(m.name);
            m.name = odd[pick(odd.size())];
        }
        requests.push_back(m.name);
        for (size_t i = 0, n = pick(5) == 0 ? 0 : pick(4000); i < n; ++i)
            m.data += pick(4) == 0 ? char(rng()) : "<xml attr=\"v\"> text </xml>\n"[i % 27];
        m.method = pick(3) == 0 ? 0 : 8;
        m.strategy = std::vector<int>{Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}[pick(5)];
        m.descriptor = pick(4) == 0;
        m.flags = uint16_t((m.descriptor ? 0x0008 : 0) | (pick(4) == 0 ? 0x0800 : 0) | (pick(4) == 0 ? 0x0002 : 0));
        m.madeBy = uint16_t(std::vector<int>{20, 0x0314, 0x0B14, 0x1314, 0x0A14}[pick(5)]);
        if (pick(3) == 0) kMemberOddities[pick(std::size(kMemberOddities))].apply(m);
    }
    if (pick(10) == 0) members.push_back(members[pick(members.size())]);  // a duplicate entry
    std::shuffle(members.begin(), members.end(), rng);

    const size_t layout = pick(20);
    const std::string comment = layout == 0   ? "a comment"
                                : layout == 1 ? std::string("PK\x05\x06", 4) + std::string(30, 'c')
                                : layout == 2 ? "x"
                                              : "";
    Bytes zip = buildZip(members, comment, layout == 3 ? "JUNK" : "", layout == 2 ? 1 : 0);
    const size_t damage = pick(24);
    if (damage == 0) zip.resize(pick(zip.size()));                     // truncated
    if (damage == 1) zip.push_back('j');                               // trailing byte
    if (damage == 2) zip[pick(zip.size())] ^= uint8_t(1 + pick(255));  // one byte anywhere
    if (damage == 3) zip[zip.size() - 22 + 4 + pick(18)] ^= 0x01;      // an end record field
    for (const std::string& r : kEngineRequests) requests.push_back(r);
    requests.push_back("renamed.xml");
    return zip;
}

}  // namespace

TEST(ZipMemberReader, AgreesWithTheArchiverOnEveryPackageFixture) {
    SevenZipHome home;
    ASSERT_NE(pkgtest::packagesDir(), "");
    Differential diff;
    const std::string src = KIV_SOURCE_DIR;
    const std::string real = src + "/tests/engine/detectors/fixtures/real/";
    // Packages written by a real office suite, and the same repacked with BZip2 and LZMA by 7-Zip's
    // own encoders, Info-ZIP's zip (libbz2) and Python's zipfile (liblzma).
    TempDir repacked;
    const std::string py =
        "import sys, zipfile\nsrc = zipfile.ZipFile(sys.argv[2])\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_LZMA) as z:\n"
        "    for i in src.infolist(): z.writestr(i.filename, src.read(i))\n";
    std::vector<std::pair<std::string, const char*>> suite;  // a package, and its part the detectors read
    for (const std::string name : {"writer.docx", "calc.xlsx", "impress.pptx", "writer.odt", "calc.ods"}) {
        const std::string parts = repacked / name, out = repacked / name + "-";
        const char* part = name.find(".od") != std::string::npos ? "META-INF/manifest.xml" : "[Content_Types].xml";
        suite.push_back({real + name, part});
        ASSERT_TRUE(tool(repacked.path, {home.dir / "7za", "x", "-o" + parts, real + name}));
        for (const std::vector<std::string>& writer : std::vector<std::vector<std::string>>{
                 {home.dir / "7za", "a", "-tzip", "-mm=BZip2", out + "7z-bzip2.zip", "."},
                 {home.dir / "7za", "a", "-tzip", "-mm=LZMA", out + "7z-lzma.zip", "."},
                 {"zip", "-q", "-r", "-Z", "bzip2", out + "zip-bzip2.zip", "."},
                 {"python3", "-c", py, out + "py-lzma.zip", real + name}}) {
            suite.push_back({writer[writer.size() - 2], part});
            ASSERT_TRUE(tool(parts, writer)) << suite.back().first;
        }
    }
    for (const std::string& dir : {src + "/tests/conformance/files", src + "/tests/engine/detectors/fixtures",
                                   src + "/tests/formats/office/fixtures", src + "/samples", pkgtest::packagesDir()}) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || !kiv::FileByteSource(path).head(4).startsWith("PK\x03\x04", 4)) continue;
            std::vector<std::string> requests = kEngineRequests;
            std::vector<std::string> names = listedNames(path);
            if (names.size() > 12) names.resize(12);
            for (const std::string& n : names)
                for (const std::string& s : spellings(n)) requests.push_back(s);
            for (const std::string& r : requests) diff.ask(path, r);
        }
    }
    // They are read without the archiver, each of their members as 7za prints it.
    for (const auto& [path, part] : suite) {
        EXPECT_TRUE(diff.ask(path, part)) << path;
        for (const std::string& member : listedNames(path)) diff.ask(path, member);
    }
    EXPECT_GT(diff.answered.size(), 500u) << "of " << diff.asked;

    // Damaged copies of them: flips in the places 7za checks (the end record and the central
    // directory near the end, the first local header) and anywhere.
    TempDir d;
    std::mt19937 rng(1501);
    int n = 0;
    for (const char* name : {"writer.docx", "calc.xlsx", "impress.pptx", "writer.odt", "writer-password.odt"}) {
        const Bytes original = readFile(src + "/tests/engine/detectors/fixtures/real/" + name);
        const std::vector<std::string> names = listedNames(src + "/tests/engine/detectors/fixtures/real/" + name);
        ASSERT_FALSE(names.empty()) << name;
        for (int k = 0; k < 150; ++k) {
            Bytes copy = original;
            const size_t tail = std::min<size_t>(copy.size(), 4096), head = std::min<size_t>(copy.size(), 200);
            for (int flips = 1 + int(rng() % 3); flips > 0; --flips) {
                const size_t where = k % 3 == 0   ? rng() % copy.size()
                                     : k % 3 == 1 ? copy.size() - 1 - rng() % tail
                                                  : rng() % head;
                copy[where] ^= uint8_t(1 + rng() % 255);
            }
            const std::string path = d / ("m" + std::to_string(n++) + ".zip");
            writeFile(path, copy);
            for (const std::string& r : kEngineRequests) diff.ask(path, r);
            diff.ask(path, names[rng() % names.size()]);
        }
    }
    expectAgreement(diff);
}

TEST(ZipMemberReader, AgreesWithTheArchiverOnGeneratedArchives) {
    SevenZipHome home;
    TempDir d;
    Differential diff;
    std::mt19937 rng(15);
    for (int i = 0; i < 1500; ++i) {
        std::vector<std::string> requests;
        const Bytes zip = randomArchive(rng, requests);
        // Names 7za ties to other formats must not change the answer either.
        const char* ext = i % 50 == 0 ? ".tar" : (i % 50 == 1 ? ".z01" : ".zip");
        const std::string path = d / ("v" + std::to_string(i) + ext);
        writeFile(path, zip);
        for (const std::string& r : requests) diff.ask(path, r);
    }
    EXPECT_GT(diff.answered.size(), 1000u) << "of " << diff.asked;
    expectAgreement(diff);
}

TEST(ZipMemberReader, EachOddMemberOnItsOwn) {
    SevenZipHome home;
    TempDir d;
    Differential diff;
    int n = 0;
    for (const Oddity& odd : kMemberOddities) {
        for (uint16_t method : {0, 8, 12, 14}) {
            Member m, other;
            m.name = "word/document.xml";
            m.method = method;
            for (int i = 0; i < 40; ++i) m.data += "<w:p>line " + std::to_string(i) + "</w:p>\n";
            odd.apply(m);
            other.name = "[Content_Types].xml";
            other.data = "<Types/>";
            // The odd member first, so that its local header is the one 7za checks on opening.
            const std::string path = d / ("odd" + std::to_string(n++) + ".zip");
            writeFile(path, buildZip({m, other}));
            EXPECT_EQ(diff.ask(path, m.name), odd.reads) << odd.name << ", method " << method;
            diff.ask(path, other.name);
            diff.ask(path, "renamed.xml");
        }
    }
    expectAgreement(diff);
}

// BZip2 (12) and LZMA (14) members of several sizes, with each flag bit 7za reads by method and
// odd stream headers and dictionaries (the damage common to all methods is among the oddities):
// those marked so must be read here, and whatever is read must be what 7za prints.
TEST(ZipMemberReader, Bzip2AndLzmaMembersAgreeWithTheArchiver) {
    SevenZipHome home;
    TempDir d;
    Differential diff;
    using Edit = std::function<void(std::string&)>;
    const auto set = [](size_t at, std::string b) { return Edit([=](std::string& p) { p.replace(at, b.size(), b); }); };
    const auto flip = [](long at) { return Edit([=](std::string& p) { p[(p.size() + at) % p.size()] ^= 0x10; }); };
    const auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    int n = 0;
    const auto ask = [&](Member m, bool mustRead, const Edit& edit = {}) {
        m.name = "[Content_Types].xml", m.editPacked = edit;
        const std::string path = d / ("m" + std::to_string(n++) + ".zip");
        writeFile(path, buildZip({m}));
        EXPECT_TRUE(diff.ask(path, m.name) || !mustRead) << path << ": " << m.method << ", " << m.flags;
    };
    for (const uint16_t method : {12, 14}) {
        for (const size_t size : {0, 5000, 250000}) {
            Member m;
            m.method = method, m.data = words(size, unsigned(size + method));
            // BZip2 ignores flag bits 1 and 2. With LZMA bit 1 announces the end marker, which
            // must be there exactly when announced, and which sizes in a data descriptor need.
            for (const uint16_t flags : {0, 1, 2, 4, 6, 8, 10, 0x800}) {
                for (int marker = 0; marker <= (method == 14); ++marker) {
                    Member e = m;
                    e.flags = flags, e.descriptor = flags & 8, e.lzmaMarker = marker;
                    const bool lzmaReads = !(flags & 4) && (flags & 2) / 2 == marker && (marker || !(flags & 8));
                    ask(e, !(flags & 1) && (method == 12 || lzmaReads));
                }
            }
            // BZip2: "BZh", the block size digit, blocks each with their checksum, the stream's.
            if (method == 12)
                for (const Edit& edit :
                     {set(3, "0"), set(3, "1"), flip(11), flip(-2), Edit([](std::string& p) { p += bzip2("more"); })})
                    ask(m, false, edit);
            // LZMA: 2 version bytes, the properties' size, lc/lp/pb and the dictionary size.
            if (method == 14) {
                ask(m, true, set(0, "\5\10"));
                for (const Edit& edit : {set(2, "\4"), set(2, "\6"), set(4, "\xE1")}) ask(m, false, edit);
                for (const uint32_t dictionary : {0u, 4100u, 4112u, uint32_t(std::max<size_t>(size, 4096)), ~0u})
                    ask(m, dictionary >= size, set(5, le32(dictionary)));
            }
        }
    }
    // Random bytes and then their first 64 again: the one match reaches back exactly `reach`.
    for (const auto& [dictionary, reach] : {std::pair{4100u, 4101u}, {4112u, 4112u}, {4112u, 4113u}}) {
        Member m;
        m.method = 14;
        std::mt19937 rng{reach};
        for (size_t i = 0; i < reach + 64; ++i) m.data += i < reach ? char(rng()) : m.data[i - reach];
        ask(m, reach == 4112u, set(5, le32(dictionary)));
    }
    expectAgreement(diff);
}

// A member longer than the limit is read as its first bytes, here or by 7za, and that is no
// failure; one of the limit's length is whole, checksum and all. A longer BZip2 member is left
// to 7za.
TEST(ZipMemberReader, MembersAreCutAtTheLimitByEitherRoad) {
    SevenZipHome home;
    TempDir d;
    const size_t max = kiv::limits::kZipMemberMaxBytesIncl;
    Differential diff;
    int n = 0;
    for (const uint16_t method : {0, 8, 12, 14}) {
        for (const auto& [size, crcDelta] :
             {std::pair{max - 1, 0u}, {max, 0u}, {max + 1, 0u}, {max, 1u}, {max + 1, 1u}}) {
            SCOPED_TRACE(std::to_string(method) + ", " + std::to_string(size) + ", " + std::to_string(crcDelta));
            Member m;
            m.name = "manifest.xml", m.method = method, m.crcDelta = crcDelta, m.data = words(size, unsigned(size));
            const std::string path = d / ("cut" + std::to_string(n++) + ".zip");
            writeFile(path, buildZip({m}));
            EXPECT_EQ(diff.ask(path, m.name), size > max ? method != 12 : !crcDelta);
            const kiv::FileByteSource src(path);
            std::vector<char> answer;
            ZipArchive::run7zMember(src, m.name, answer);
            EXPECT_TRUE(std::string(answer.begin(), answer.end()) == m.data.substr(0, max));
            EXPECT_EQ(ZipArchive::archiverFailure(src), "");
        }
    }
    // A directory that understates what the stream inflates to.
    Member liar;
    liar.name = "manifest.xml";
    liar.data.assign(max + 4096, 'x');
    liar.sizeDelta = uint32_t(-8192);
    writeFile(d / "liar.zip", buildZip({liar}));
    EXPECT_FALSE(diff.ask(d / "liar.zip", liar.name));
    expectAgreement(diff);
}
