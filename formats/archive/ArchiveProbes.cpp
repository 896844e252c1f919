/*
 * Each probe reads only what it needs through a ByteSource: the head, the tail, fixed offsets, or
 * the central directory walked back from a plain end record. The answer comes from those bytes
 * alone, and the path forms build a FileByteSource and defer to the source forms.
 */
#include "formats/archive/ArchiveProbes.h"

#include <cstring>

#include "core/ArchiveRead.h"
#include "core/ByteSignatures.h"
#include "core/ByteUtils.h"
#include "core/Limits.h"
#include "formats/archive/ZipFormat.h"

using kiv::ByteSource;
using kiv::ByteView;
namespace zip = kiv::zip;

namespace {
const unsigned char metaINF[] = {'M', 'E', 'T', 'A', '-', 'I', 'N', 'F', '/'};
// Members that make a ZIP a package besides those under META-INF/ (Java, Android, browser
// and OpenDocument manifests, drawing metadata).
constexpr const char* kPackageMembers[] = {"[Content_Types].xml", "AndroidManifest.xml", "metadata/metadata.xml"};

// A name counts when it starts with "META-INF/" (any entry under it, the directory included) or
// equals a listed member byte for byte; the length test comes first so memcmp never reads past the
// name.
bool isPackageMember(const uint8_t* name, size_t length) {
    if (length >= sizeof metaINF && std::memcmp(name, metaINF, sizeof metaINF) == 0) return true;
    for (const char* member : kPackageMembers) {
        if (std::strlen(member) == length && std::memcmp(member, name, length) == 0) return true;
    }
    return false;
}
// The UDIF trailer ("koly" block) fills the last 512 bytes of an Apple disk image.
constexpr size_t kDmgTrailerBytes = 512;
}  // namespace

bool isJAR(const ByteSource& src) {
    const ByteView h = src.head(kiv::limits::kJarHeaderWindow);
    return checkBytesMatchWithoutStaticOffset(h.data, static_cast<int>(h.size), metaINF, sizeof metaINF) == 1;
}

bool isZipBehindPrefix(const ByteSource& src) {
    if (src.head(2).startsWith("MZ", 2)) return false;
    uint64_t end = 0;
    zip::EndRecord record;
    if (!zip::readPlainEndRecord(src, end, record) || record.directorySize > end) return false;
    // Example: end record at 1000 with a 200-byte directory puts the directory at 800; a recorded
    // offset of 700 gives a prefix of 100, while adjusted offsets (800) give 0.
    const uint64_t directory = end - record.directorySize;
    if (record.directoryOffset > directory) return false;
    const uint64_t prefix = directory - record.directoryOffset;

    kiv::WindowReader in(src);
    uint64_t pos = directory, firstLocal = 0;
    // Every recorded entry must fit a whole header, carry the central signature, end before the
    // record and not name a package member; any failure rejects the file.
    for (uint32_t i = 0; i < record.records; ++i) {
        size_t got = 0;
        const uint8_t* head = in.view(pos, zip::kCentralHeaderLen, got);
        if (got != zip::kCentralHeaderLen) return false;
        zip::CentralDirFileHeader h;
        h.parse(head);
        if (h.signature != zip::kCentralHeaderSig) return false;
        if (i == 0) firstLocal = prefix + h.localHeaderOffset;
        const uint64_t next =
            pos + zip::kCentralHeaderLen + h.fileNameLength + h.extraFieldLength + h.fileCommentLength;
        const uint8_t* name = in.view(pos + zip::kCentralHeaderLen, h.fileNameLength, got);
        if (next > end || got != h.fileNameLength || isPackageMember(name, got)) return false;
        pos = next;
    }
    // The walk must land exactly on the end record, and the first member's local header, shifted
    // by the prefix, must fit before the directory and carry its signature.
    return pos == end && firstLocal + zip::kLocalHeaderLen <= directory &&
           kiv::archive::readLE32(src, firstLocal) == zip::kLocalHeaderSig;
}

bool isISO(const ByteSource& src) {
    for (const FileSignature& row : isoSignatures) {
        if (checkBytesMatch(src, row.bytes.data(), static_cast<unsigned>(row.bytes.size()), row.offset) == 1)
            return true;
    }
    return false;
}

bool isDMG(const ByteSource& src) {
    if (src.size() < kDmgTrailerBytes) return false;
    const ByteView t = src.tail(kDmgTrailerBytes);
    static const unsigned char kVersion[] = {0x00, 0x00, 0x02, 0x00};
    // The tail can come back shorter than asked, so its size is checked again before the "koly"
    // magic and version bytes.
    return t.size == kDmgTrailerBytes && t.startsWith("koly", 4) && t.startsWithAt(8, kVersion, sizeof kVersion);
}

bool isATR(const ByteSource& src) {
    if (src.size() <= 3) return false;
    const ByteView h = src.head(4);
    if (h.size < 4 || h.data[0] != 0x96 || h.data[1] != 0x02) return false;
    // The header counts the image in 16-byte paragraphs; the 16-byte header itself adds one.
    const uint64_t paragraphs = *kiv::le16(h.data, h.size, 2);
    // Example: a 4 in the field means five paragraphs, so only an 80-byte file matches.
    return (paragraphs + 1) * 16 == src.size();
}

// The size argument is ignored; the source finds the file's size itself.
bool isJAR(const std::string& path, unsigned long) { return isJAR(kiv::FileByteSource(path)); }
bool isISO(const std::string& path) { return isISO(kiv::FileByteSource(path)); }
bool isDMG(const std::string& path, unsigned long) { return isDMG(kiv::FileByteSource(path)); }
bool isATR(const std::string& path, unsigned long) { return isATR(kiv::FileByteSource(path)); }
