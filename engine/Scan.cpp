// scan: one bounded reader over the file, the detector cascade, and when no detector
// decides, the generic stage (libmagic and the slot's matcher, mapped by the rule table and
// corrected by the post-rules). kivFileType shares the same path to the result.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/ByteSource.h"
#include "engine/Cascade.h"
#include "engine/Engine.h"
#include "engine/Families.h"
#include "engine/GenericStage.h"
#include "engine/HostApi.h"
#include "engine/KivFileType.h"
#include "engine/Result.h"
#include "engine/mapping/regexptable.h"
#include "formats/archive/ZipArchive.h"

namespace kiv {

void foldMatcherAnswer(std::string& extText, std::string& typeText, std::string& magicDescription) {
    // PPSM, POTX and XLTX are not folded.
    static const char* const kOfficeOpenXml[] = {"DOCX", "DOCM", "DOTX", "DOTM", "PPTX", "PPTM",
                                                 "PPSX", "XLSX", "XLAM", "XLSM", "XLSB"};
    for (const char* ext : kOfficeOpenXml) {
        if (extText == ext) {
            extText = "ZIP";
            typeText = "ZIP archive";
            return;
        }
    }
    if (extText == "XEX/EXE") {
        extText = "data";
        magicDescription = "data";
    }
}

void blankLineBreaks(std::string& text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
}

namespace {

struct MagicAnswer {
    std::string description;
    std::string mime;
};

// Names why a scan failed where the host cannot see it from the path: the system is short of
// descriptors or memory, or the file cannot be read.
bool isShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

void setReason(const char* what, int error) {
    setLastMagicError((std::string(what) + " (" + std::strerror(error) + ")").c_str());
}

// The bytes of a file that gives no size (files under /proc and /sys), read from its start in
// pieces for as long as it gives them, at most limit bytes. libmagic would ask for its whole
// window in one read, which files under /proc/sys refuse (ENOMEM); this is what they can give.
// False, with errno, when the file gives nothing but an error.
bool readUnsized(int fd, size_t limit, std::vector<char>& out) {
    if (::lseek(fd, 0, SEEK_SET) != 0 && errno != ESPIPE) return false;
    while (out.size() < limit) {
        const size_t at = out.size();
        out.resize(at + std::min(limits::kReadWindow, limit - at));
        const ssize_t got = ::read(fd, out.data() + at, out.size() - at);
        out.resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && at == 0) return false;
        if (got <= 0) break;
    }
    return true;
}

// libmagic's two answers from the descriptor the scan checked. libmagic reads a descriptor
// from its current offset (and puts the offset back); the engine's own reads use pread, but
// qpdf's stream shares the offset, so each call starts at 0. A file that claims no size is
// handed over as the bytes it gives (a truly empty file answers alike either way). False with
// the reason set when the file cannot be read.
bool askMagic(magic_t descriptionHandle, magic_t mimeHandle, const ByteSource& src, const char*& description,
              const char*& mime) {
    const int fd = src.descriptor();
    if (src.size() == 0) {
        size_t limit = 0;
        std::vector<char> bytes;
        if (magic_getparam(descriptionHandle, MAGIC_PARAM_BYTES_MAX, &limit) != 0 || !readUnsized(fd, limit, bytes)) {
            setReason("cannot read the file", errno);
            return false;
        }
        static const char kNothing = 0;
        const void* data = bytes.empty() ? &kNothing : bytes.data();
        description = magic_buffer(descriptionHandle, data, bytes.size());
        mime = magic_buffer(mimeHandle, data, bytes.size());
        return true;
    }
    auto fromStart = [fd](magic_t handle, const char*& answer) {
        if (::lseek(fd, 0, SEEK_SET) != 0) return false;
        answer = magic_descriptor(handle, fd);
        return true;
    };
    if (!fromStart(descriptionHandle, description) || !fromStart(mimeHandle, mime)) {
        setReason("cannot read the file", errno);
        return false;
    }
    return true;
}

// Under the lock of a free slot: libmagic's two answers and the matcher's best hit, all read
// from the descriptor the scan checked, never from the path again. False when libmagic answers
// nothing or the matcher refuses the file; the lock is released on every path.
bool askSlot(const ByteSource& src, MagicAnswer& magic, std::string& extText, std::string& typeText) {
    const int fd = src.descriptor();
    if (fd < 0) return false;
    const int slot = lockFreeSlot();
    std::lock_guard<std::mutex> lock(m_scanLock[slot], std::adopt_lock);
    if (myt[slot] == nullptr || myt_mime[slot] == nullptr) {
        setLastMagicError("the engine was stopped during the scan");
        return false;
    }
    const char* description = nullptr;
    const char* mime = nullptr;
    if (!askMagic(myt[slot], myt_mime[slot], src, description, mime)) return false;
    const char* error = magic_error(myt[slot]);
    if (error == nullptr) error = magic_error(myt_mime[slot]);
    setLastMagicError(error);
    if (description == nullptr || mime == nullptr) return false;
    magic.description = description;
    magic.mime = mime;

    // The matcher opens what it is given by name; this name is the open file itself, short,
    // free of backslashes and plain ASCII, so every file reaches it.
    qrix& matcher = qxd[slot];
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> writable(self.begin(), self.end());  // the export takes char*
    writable.push_back('\0');
    errno = 0;
    if (matcher.SubmitFileA(writable.data()) == 0) {
        if (isShortage(errno)) setReason("the signature matcher could not open the file", errno);
        return false;
    }
    if (matcher.Analyze() == 0) return false;
    pickBestHit([&](int mode, int index, char* out) { return matcher.GetInfo(mode, index, out); }, extText, typeText);
    return true;
}

bool genericStage(const ByteSource& src, DetectionResult& r) {
    MagicAnswer magic;
    std::string extText, typeText;
    if (!askSlot(src, magic, extText, typeText)) return false;
    blankLineBreaks(magic.description);
    blankLineBreaks(magic.mime);
    foldMatcherAnswer(extText, typeText, magic.description);
    if (regexpTable.check(extText.c_str(), typeText.c_str(), magic.mime.c_str(), magic.description.c_str(), r.typeId,
                          r.mime, r.description, r.extensions) != 0)
        return false;
    try {
        adjustFileTypeDetection(src, r.typeId, r.mime, r.extensions, r.description, r.encrypted);
    } catch (...) {
        // The result stands as far as the post-rules wrote it.
    }
    return true;
}

}  // namespace

bool scanToResult(const char* path, DetectionResult& result,
                  const std::function<void(const ByteSource&, DetectionResult&)>& refine) {
    setLastMagicError(nullptr);
    if (path == nullptr) return false;
    // A host that scans before init or after deinit (a scan racing its own stop) learns why.
    if (!engineReady()) {
        setLastMagicError("the engine is not started");
        return false;
    }
    // Opened once, then checked through the descriptor: every reader of this scan reads this
    // open file, so a name swapped after the check changes nothing. Only regular files: a FIFO
    // would block every reader, a device can read without end, and a directory has no bytes.
    FileByteSource src(path);
    // Other reasons an open fails (no such file, no permission) the host sees from the path.
    if (!src.isOpen() && isShortage(src.openError())) setReason("cannot open the file", src.openError());
    if (!src.isRegular()) return false;
    const bool answered = runCascade(src, result) || genericStage(src, result);
    if (answered && refine) refine(src, result);
    // An answer built without a member that only 7za could read is a guess that looks real
    // (an encrypted package would pass for a plain one): no answer, and the host may ask why.
    const std::string& archiverFailure = ZipArchive::archiverFailure(src);
    if (!archiverFailure.empty()) {
        setLastMagicError(archiverFailure.c_str());
        return false;
    }
    return answered;
}

}  // namespace kiv

KIV_EXPORT int scan(const char* path, uint32_t* status, char** json) {
    if (status == nullptr || json == nullptr) return 1;
    *status = 1;
    *json = nullptr;
    try {
        kiv::DetectionResult r;
        if (!kiv::scanToResult(path, r)) return 1;

        std::string text = createOutputJson(r.typeId, r.mime, r.description, r.extensions, r.encrypted, {});
        const char* registered = addString(text.c_str());
        if (registered == nullptr) return 1;
        *json = const_cast<char*>(registered);
        return 0;
    } catch (...) {
        return 1;
    }
}
