/*
 * Finds the ZIP end record by searching back through a tail window, then accepts it only for a
 * single-disk archive without ZIP64 markers whose comment ends the file.
 */
#include "formats/archive/ZipFormat.h"

#include "core/ArchiveRead.h"
#include "core/Limits.h"

namespace kiv::zip {

uint64_t findEndRecord(const ByteSource& src, uint64_t size) {
    const uint64_t windowStart = size > limits::kZipEndRecordWindow ? size - limits::kZipEndRecordWindow : 0;
    // In a 100-byte file, 78 is the last offset where a whole 22-byte record fits.
    const uint64_t lastCandidate = size > kEndRecordLen ? size - kEndRecordLen : 0;
    src.tail(static_cast<size_t>(limits::kZipEndRecordWindow));  // cached: later name tests reread it
    // One window holds every candidate, lastCandidate down to windowStart, with its 4 bytes.
    WindowReader in(src, static_cast<size_t>(limits::kZipEndRecordWindow));
    // The limit is lastCandidate plus 4, so a signature starting at lastCandidate still lies
    // inside the search range.
    return in.rfind(kEndRecordBytes, sizeof kEndRecordBytes, windowStart, lastCandidate + sizeof kEndRecordBytes);
}

bool readPlainEndRecord(const ByteSource& src, uint64_t& at, EndRecord& end) {
    const uint64_t size = src.size();
    at = findEndRecord(src, size);
    uint8_t rec[kEndRecordLen];
    if (at == kNotFound || archive::readZ(src, at, rec, sizeof rec) != sizeof rec) return false;
    end.parse(rec);
    // With the record at 78, a 100-byte file only passes with a zero-length comment, since 78 + 22
    // + 0 = 100. An archive with no members fails here.
    return at + kEndRecordLen + end.commentLength == size && end.diskNumber == 0 && end.directoryDisk == 0 &&
           end.records != 0 && end.recordsOnDisk == end.records && end.records != kZip64CountMarker &&
           end.directorySize != kZip64Marker && end.directoryOffset != kZip64Marker;
}

}  // namespace kiv::zip
