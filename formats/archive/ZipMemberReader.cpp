// What 7za does with `e -so -p -i!NAME` on a ZIP file, as far as this reader follows it (found by
// running the installed 7za on byte-written archives):
// - NAME is split at '/' and compared part by part, case-sensitively, with the leading parts of
//   each member's path; a member inside a matching folder matches too ("dir" takes "dir/a.txt").
//   '\', a leading '/' and "./" are plain characters, and '*' and '?' match within one part only.
// - Every matching member is written out, one after the other; a request matching nothing
//   prints nothing.
// - An Info-ZIP Unicode path field replaces the member's name; names in other encodings are
//   decoded first, so a non-ASCII byte may become any character.
// - The local header at offset 0 is checked against its directory entry when the archive is
//   opened (a mismatch is a "Headers Error" whatever member is asked for), and so is the local
//   header of the member read; local headers elsewhere are not looked at.
// - Messages (damage, CRC, password) go to standard error, which the engine reads in the same
//   stream; a clean member prints its bytes alone and 7za exits with 0.
// - Deflate, BZip2 and LZMA data must end exactly where the compressed size says and give
//   exactly the recorded size and CRC; data after the stream, a second BZip2 stream, a short
//   stream or a size that disagrees are all reported. 7za also stops printing at the recorded
//   size, so a member that inflates past it prints a cut answer.
// - Stored, deflated and LZMA data are printed as they are decoded, up to the first error and
//   a little garbage past it, and every report comes after: the first bytes of a member longer
//   than kZipMemberMaxBytesIncl are certain once they have decoded cleanly. BZip2 is not: a
//   block is printed only after later checks (the stream checksum, for the last one) have
//   passed, so a damaged stream may print less than the blocks before the damage.
// - BZip2 (method 12) ignores flag bits 1 and 2. LZMA (method 14) data starts with 2 version
//   bytes (any), a properties size that must be 5, then the 5 properties bytes (lc/lp/pb below
//   225, any dictionary size); flag bit 1 says the stream ends in an end marker, and a marker
//   the flag does not announce is a "Headers Error". A member whose sizes are left to a data
//   descriptor is a "Data Error" without the marker.
#include "formats/archive/ZipMemberReader.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/ArchiveRead.h"
#include "core/ByteUtils.h"
#include "core/Limits.h"
#include "formats/archive/ZipFormat.h"

namespace kiv::zip {

namespace {

using archive::getLE16;
using archive::getLE32;
using archive::readZ;

// A directory entry with its name, which points into the directory's bytes.
struct Entry : CentralDirFileHeader {
    const uint8_t* name = nullptr;
};

struct Directory {
    uint64_t offset = 0;  // where the central directory starts; member data must end before it
    std::vector<uint8_t> bytes;
    std::vector<Entry> entries;
};

// Extra fields made only of whole sub-blocks, none of which changes a name or a size.
bool plainExtras(const uint8_t* p, size_t n) {
    while (n > 0) {
        if (n < 4) return false;
        const uint16_t id = getLE16(p);
        const size_t len = getLE16(p + 2);
        if (len > n - 4 || id == kExtraZip64 || id == kExtraUnicodePath) return false;
        p += 4 + len;
        n -= 4 + len;
    }
    return true;
}

// The end record must be the last thing in the file, describe one disk and a directory ending
// right where it starts (no prefixed data, no ZIP64 records).
bool readDirectory(const ByteSource& src, Directory& dir) {
    uint64_t endAt = 0;
    EndRecord end;
    if (!readPlainEndRecord(src, endAt, end)) return false;
    const uint16_t records = end.records;
    const uint32_t dirSize = end.directorySize;
    const uint32_t dirOffset = end.directoryOffset;
    if (uint64_t{dirOffset} + dirSize != endAt || dirSize > limits::kZipMemberReaderMaxDirectory) return false;
    uint8_t locator[4];
    if (endAt >= kZip64LocatorLen && readZ(src, endAt - kZip64LocatorLen, locator, 4) == 4 &&
        getLE32(locator) == kZip64LocatorSig)
        return false;

    dir.offset = dirOffset;
    dir.bytes.resize(dirSize);
    if (src.readAt(dirOffset, dir.bytes.data(), dirSize) != dirSize) return false;
    dir.entries.reserve(records);
    size_t pos = 0;
    for (uint16_t n = 0; n < records; ++n) {
        if (dirSize - pos < kCentralHeaderLen) return false;
        const uint8_t* h = dir.bytes.data() + pos;
        Entry e;
        e.parse(h);
        e.name = h + kCentralHeaderLen;
        const size_t recordLength =
            size_t{kCentralHeaderLen} + e.fileNameLength + e.extraFieldLength + e.fileCommentLength;
        if (e.signature != kCentralHeaderSig || e.fileNameLength == 0 || e.diskNumberStart != 0 ||
            recordLength > dirSize - pos)
            return false;
        if (!plainExtras(e.name + e.fileNameLength, e.extraFieldLength)) return false;
        if (e.compressedSize == kZip64Marker || e.uncompressedSize == kZip64Marker || e.localHeaderOffset >= dirOffset)
            return false;
        dir.entries.push_back(e);
        pos += recordLength;
    }
    return pos == dirSize;
}

// 7za checks the local header at offset 0 when it opens the archive, so one member must start
// there, and no two members may share a local header.
const Entry* firstLocalHeader(const Directory& dir) {
    std::vector<uint32_t> offsets;
    offsets.reserve(dir.entries.size());
    for (const Entry& e : dir.entries) offsets.push_back(e.localHeaderOffset);
    std::sort(offsets.begin(), offsets.end());
    if (offsets.front() != 0 || std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end()) return nullptr;
    for (const Entry& e : dir.entries)
        if (e.localHeaderOffset == 0) return &e;
    return nullptr;
}

// The local header agrees with the directory entry (name, flags, method and, unless they are
// left to a data descriptor, CRC and sizes); answers where the member's data starts.
bool localHeaderAgrees(const ByteSource& src, const Directory& dir, const Entry& e, uint64_t& dataStart) {
    uint8_t b[kLocalHeaderLen];
    if (readZ(src, e.localHeaderOffset, b, sizeof b) != sizeof b) return false;
    LocalFileHeader h;
    h.parse(b);
    if (h.signature != kLocalHeaderSig) return false;
    if (h.flags != e.flags || h.compression != e.compression || h.fileNameLength != e.fileNameLength) return false;
    const bool same =
        h.crc32 == e.crc32 && h.compressedSize == e.compressedSize && h.uncompressedSize == e.uncompressedSize;
    const bool deferred =
        (e.flags & kFlagDataDescriptor) != 0 && h.crc32 == 0 && h.compressedSize == 0 && h.uncompressedSize == 0;
    if (!same && !deferred) return false;
    std::vector<uint8_t> nameAndExtra(size_t{e.fileNameLength} + h.extraFieldLength);
    if (src.readAt(e.localHeaderOffset + kLocalHeaderLen, nameAndExtra.data(), nameAndExtra.size()) !=
        nameAndExtra.size())
        return false;
    if (!std::equal(e.name, e.name + e.fileNameLength, nameAndExtra.begin())) return false;
    if (!plainExtras(nameAndExtra.data() + e.fileNameLength, h.extraFieldLength)) return false;
    dataStart = e.localHeaderOffset + kLocalHeaderLen + nameAndExtra.size();
    return dataStart + e.compressedSize <= dir.offset;
}

// ---- Names ----

struct Part {
    size_t offset;
    size_t length;
    bool wildcard;
};

// Bytes every 7za build reads as themselves in a name: printable ASCII without the characters
// some builds turn into separators or replace ('\', ':', '"', '<', '>', '|', '*', '?', '~').
bool plainNameByte(uint8_t c) { return c >= 0x20 && c <= 0x7E && std::strchr("\\:\"<>|*?~", c) == nullptr; }

// Parts that file systems treat specially: empty, ".", "..", or ending in a dot or a space.
bool oddPart(const uint8_t* p, size_t n) {
    return n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.') || p[n - 1] == '.' ||
           p[n - 1] == ' ';
}

// The request as parts; false for a request this reader leaves to 7za.
bool splitRequest(const std::string& request, std::vector<Part>& parts) {
    const auto* p = reinterpret_cast<const uint8_t*>(request.data());
    size_t start = 0;
    for (size_t i = 0; i <= request.size(); ++i) {
        if (i < request.size() && request[i] != '/') {
            if (!plainNameByte(p[i]) && request[i] != '*' && request[i] != '?') return false;
            continue;
        }
        if (oddPart(p + start, i - start)) return false;
        const bool wildcard = std::find_if(request.begin() + long(start), request.begin() + long(i),
                                           [](char c) { return c == '*' || c == '?'; }) != request.begin() + long(i);
        parts.push_back(Part{start, i - start, wildcard});
        start = i + 1;
    }
    return true;
}

// Length of the name's start that 7za is known to see byte for byte: up to the first byte that
// is not plain, or the first odd part.
size_t plainPrefix(const uint8_t* name, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && name[i] != '/') {
            if (!plainNameByte(name[i])) return i;
            continue;
        }
        if (oddPart(name + start, i - start)) return start;
        start = i + 1;
    }
    return n;
}

// '*' takes any run of characters, '?' exactly one.
bool wildcardMatch(const char* pat, size_t pn, const uint8_t* s, size_t sn) {
    size_t p = 0, i = 0, starP = std::string::npos, starI = 0;
    while (i < sn) {
        if (p < pn && (pat[p] == '?' || static_cast<uint8_t>(pat[p]) == s[i])) {
            ++p;
            ++i;
        } else if (p < pn && pat[p] == '*') {
            starP = p++;
            starI = i;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            i = ++starI;
        } else {
            return false;
        }
    }
    while (p < pn && pat[p] == '*') ++p;
    return p == pn;
}

enum class Match { No, Yes, Unsure };

// Whether 7za would take this member for the request; Unsure when the name holds bytes it may
// read otherwise and they could decide the answer.
Match matchMember(const Entry& e, const std::string& request, const std::vector<Part>& parts) {
    size_t n = e.fileNameLength;
    if (e.name[n - 1] == '/') --n;  // a folder entry; 7za drops the slash
    const size_t plain = plainPrefix(e.name, n);
    size_t pos = 0;
    for (const Part& part : parts) {
        if (pos > n) return plain == n ? Match::No : Match::Unsure;  // the name has fewer parts
        if (pos >= plain) return Match::Unsure;
        size_t end = pos;
        while (end < n && e.name[end] != '/') ++end;
        const char* pat = request.data() + part.offset;
        if (end <= plain) {
            const bool same = part.wildcard
                                  ? wildcardMatch(pat, part.length, e.name + pos, end - pos)
                                  : end - pos == part.length && std::equal(pat, pat + part.length, e.name + pos);
            if (!same) return Match::No;
        } else {
            // Only the known start of the part can tell, and only against a literal.
            const size_t known = plain - pos;
            if (!part.wildcard && (known > part.length || !std::equal(e.name + pos, e.name + plain, pat)))
                return Match::No;
            return Match::Unsure;
        }
        pos = end + 1;
    }
    return plain == n ? Match::Yes : Match::Unsure;
}

bool isFolder(const Entry& e) {
    const uint32_t unixType = (e.externalAttributes >> 16) & kUnixTypeMask;
    return e.name[e.fileNameLength - 1] == '/' || (e.externalAttributes & kDosDirectoryAttribute) != 0 ||
           (unixType != 0 && unixType != kUnixRegular);
}

// ---- Data ----

// How much of a member is read: all of it, or its first kZipMemberMaxBytesIncl bytes.
uint32_t bytesKept(const Entry& e) {
    return static_cast<uint32_t>(std::min<uint64_t>(e.uncompressedSize, limits::kZipMemberMaxBytesIncl));
}

bool readStored(const ByteSource& src, uint64_t at, const Entry& e, std::vector<char>& data) {
    if (e.compressedSize != e.uncompressedSize) return false;
    data.resize(bytesKept(e));
    return src.readAt(at, data.data(), data.size()) == data.size();
}

// One call of a stream decoder: it takes input from in and writes into out, moving both on.
enum class Step { More, End, Failed };
struct Buffers {
    const uint8_t* in;
    size_t inLeft;
    uint8_t* out;
    size_t outLeft;
};

// Runs a decoder over the packed bytes at [at, at + packed) until it has given `keep` bytes of a
// member of `size`. A whole member's stream must fill them exactly and end with exactly `size`
// bytes: 7za reports data after the stream, a short stream and a size mismatch. A cut member
// stops at `keep` bytes.
template <typename Decode>
bool decodeStream(const ByteSource& src, uint64_t at, uint64_t packed, uint32_t size, uint32_t keep,
                  std::vector<char>& data, Decode&& decode) {
    std::vector<uint8_t> in(static_cast<size_t>(std::min<uint64_t>(packed, limits::kZipInflateChunk)));
    std::vector<uint8_t> outChunk(limits::kZipInflateChunk);
    uint64_t consumed = 0;
    Buffers b{nullptr, 0, nullptr, 0};
    for (Step step = Step::More; step != Step::End;) {
        // With all input taken a decoder may still owe output (the rest of a block or a match).
        if (b.inLeft == 0 && consumed < packed) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), packed - consumed));
            if (src.readAt(at + consumed, in.data(), n) != n) return false;
            consumed += n;
            b.in = in.data();
            b.inLeft = n;
        }
        const size_t inBefore = b.inLeft;
        b.out = outChunk.data();
        b.outLeft = outChunk.size();
        step = decode(b);
        const size_t produced = outChunk.size() - b.outLeft;
        if (step == Step::Failed || produced > size - data.size()) return false;
        // A decoder that neither takes nor gives anything is stuck, or out of input.
        if (step == Step::More && produced == 0 && b.inLeft == inBefore) return false;
        const size_t taken = std::min<size_t>(produced, keep - data.size());
        data.insert(data.end(), outChunk.begin(), outChunk.begin() + long(taken));
        if (keep < size && data.size() == keep) return true;
    }
    return b.inLeft == 0 && consumed == packed && data.size() == size;
}

// One call of a zlib, libbz2 or liblzma decoder, whose stream structs name the four buffer
// fields alike: the buffers go in, the call runs, the buffers come back moved on.
template <typename Stream, typename Call>
Step step(Stream& s, Buffers& b, Call&& call, int endCode, int okCode) {
    s.next_in = reinterpret_cast<decltype(s.next_in)>(const_cast<uint8_t*>(b.in));
    s.avail_in = static_cast<decltype(s.avail_in)>(b.inLeft);
    s.next_out = reinterpret_cast<decltype(s.next_out)>(b.out);
    s.avail_out = static_cast<decltype(s.avail_out)>(b.outLeft);
    const int rc = static_cast<int>(call());
    b.in = reinterpret_cast<const uint8_t*>(s.next_in);
    b.inLeft = s.avail_in;
    b.out = reinterpret_cast<uint8_t*>(s.next_out);
    b.outLeft = s.avail_out;
    return rc == endCode ? Step::End : rc == okCode ? Step::More : Step::Failed;
}

bool readDeflated(const ByteSource& src, uint64_t at, const Entry& e, std::vector<char>& data) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    const bool ok = decodeStream(src, at, e.compressedSize, e.uncompressedSize, bytesKept(e), data, [&](Buffers& b) {
        return step(
            zs, b, [&] { return inflate(&zs, Z_NO_FLUSH); }, Z_STREAM_END, Z_OK);
    });
    inflateEnd(&zs);
    return ok;
}

// One BZip2 stream, every block and stream checksum checked by libbz2; a second stream after
// the first is data after the stream.
bool readBzip2(const ByteSource& src, uint64_t at, const Entry& e, std::vector<char>& data) {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return false;
    const bool ok = decodeStream(src, at, e.compressedSize, e.uncompressedSize, bytesKept(e), data, [&](Buffers& b) {
        return step(
            bz, b, [&] { return BZ2_bzDecompress(&bz); }, BZ_STREAM_END, BZ_OK);
    });
    BZ2_bzDecompressEnd(&bz);
    return ok;
}

// LZMA data: the 4-byte header (version, properties size 5), the properties, then the stream.
// With the end-marker flag the stream must end in the marker; without it, it ends after the
// recorded size and a marker there is left over (7za: "Headers Error").
bool readLzma(const ByteSource& src, uint64_t at, const Entry& e, std::vector<char>& data) {
    constexpr size_t kProps = 5;
    constexpr size_t kHeader = 4 + kProps;
    uint8_t h[kHeader];
    if (e.compressedSize < kHeader || src.readAt(at, h, kHeader) != kHeader) return false;
    if (getLE16(h + 2) != kProps || h[4] >= 9 * 5 * 5) return false;
    lzma_options_lzma opt{};
    opt.lc = h[4] % 9;
    opt.lp = h[4] / 9 % 5;
    opt.pb = h[4] / 45;
    // Both decoders read a dictionary below 4 KiB as 4 KiB; liblzma also rounds it up to a
    // multiple of 16. Matches reach back min(position, dictionary) bytes in both, so the two
    // agree wherever the dictionary holds the whole member or is a multiple of 16; a larger
    // dictionary than the member needs is never allocated.
    const uint32_t dictionary = std::max<uint32_t>(getLE32(h + 5), 4096);
    const uint32_t keep = bytesKept(e);
    if (dictionary < keep && dictionary % 16 != 0) return false;
    opt.dict_size = std::min<uint32_t>(dictionary, std::max<uint32_t>(keep, 4096));
    const bool endMarker = (e.flags & kFlagLzmaEndMarker) != 0;
    // Sizes left to a data descriptor: 7za then decodes to the end marker and finds none.
    if (!endMarker && (e.flags & kFlagDataDescriptor) != 0) return false;
    opt.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const uint64_t known = endMarker ? LZMA_VLI_UNKNOWN : e.uncompressedSize;
    opt.ext_size_low = static_cast<uint32_t>(known);
    opt.ext_size_high = static_cast<uint32_t>(known >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream xz = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&xz, filters) != LZMA_OK) return false;
    const bool ok =
        decodeStream(src, at + kHeader, e.compressedSize - kHeader, e.uncompressedSize, keep, data, [&](Buffers& b) {
            return step(
                xz, b, [&] { return lzma_code(&xz, LZMA_RUN); }, LZMA_STREAM_END, LZMA_OK);
        });
    lzma_end(&xz);
    return ok;
}

// Flag bits 7za reads the same as this reader, by method: sizes in a data descriptor (both take
// them from the central directory) and UTF-8 names always; bits 1 and 2 (deflate options,
// ignored by the other methods) except with LZMA, whose bit 1 announces the end marker.
uint16_t plainFlags(uint16_t method) {
    constexpr uint16_t kAlways = kFlagDataDescriptor | kFlagUtf8Names;
    switch (method) {
        case kMethodStored:
        case kMethodDeflated:
        case kMethodBzip2:
            return kAlways | kFlagDeflateOptions;
        case kMethodLzma:
            return kAlways | kFlagLzmaEndMarker;
        default:
            return 0;
    }
}

bool readData(const ByteSource& src, uint64_t at, const Entry& e, std::vector<char>& data) {
    switch (e.compression) {
        case kMethodStored:
            return readStored(src, at, e, data);
        case kMethodDeflated:
            return readDeflated(src, at, e, data);
        case kMethodBzip2:
            return readBzip2(src, at, e, data);
        case kMethodLzma:
            return readLzma(src, at, e, data);
        default:
            return false;
    }
}

}  // namespace

bool readMemberLike7za(const ByteSource& src, const std::string& pattern, std::vector<char>& out) {
    std::vector<Part> parts;
    if (pattern.empty() || !splitRequest(pattern, parts)) return false;
    const ByteView head = src.head(4);
    if (head.size < 4 || getLE32(head.data) != kLocalHeaderSig) return false;

    Directory dir;
    if (!readDirectory(src, dir)) return false;
    const Entry* member = nullptr;
    for (const Entry& e : dir.entries) {
        const Match m = matchMember(e, pattern, parts);
        if (m == Match::Unsure || (m == Match::Yes && member != nullptr)) return false;
        if (m == Match::Yes) member = &e;
    }
    if (member == nullptr || isFolder(*member)) return false;
    const uint16_t plain = plainFlags(member->compression);
    if (plain == 0 || (member->flags & ~plain) != 0) return false;
    // 7za's output is cut at the limit too (the run is stopped there). A longer BZip2 member is
    // left to it: what it prints first is certain only once the whole stream has been checked.
    const bool cut = member->uncompressedSize > limits::kZipMemberMaxBytesIncl;
    if (cut && member->compression == kMethodBzip2) return false;

    const Entry* first = firstLocalHeader(dir);
    uint64_t dataStart = 0;
    if (first == nullptr || (first != member && !localHeaderAgrees(src, dir, *first, dataStart))) return false;
    if (!localHeaderAgrees(src, dir, *member, dataStart)) return false;

    std::vector<char> data;
    if (!readData(src, dataStart, *member, data)) return false;
    // A cut member's checksum covers bytes never read; 7za would report a mismatch after them.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    if (!cut && crc != member->crc32) return false;
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

}  // namespace kiv::zip
