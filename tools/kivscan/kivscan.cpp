// kivscan: a scanning host for the engine. Loads ./kiv_engine.so from the working directory
// (the engine's own working directory), starts it, scans the given files and prints one line
// per file: the path (escaped, see escapePath), a TAB, and the result JSON exactly as the
// engine returned it.
//
//   kivscan [-r] [-j N] [--ext] [--stats] PATH...
//
// Exit status: 0 every file scanned, 1 some file was not scanned, some directory not read or the
// answers could not be written (each named on stderr), 2 the engine could not start.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/HostApi.h"
#include "tools/kivscan/HostEngine.h"
#include "tools/kivscan/Signals.h"
#include "tools/kivscan/Walk.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    bool recurse = false;
    bool useExtension = false;
    bool stats = false;
    bool help = false;
    unsigned threads = 1;
    std::vector<std::string> paths;
};

using Engine = HostEngine;

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: kivscan [-r] [-j N] [--ext] [--stats] PATH...\n"
                 "  -r       recurse into directories\n"
                 "  -j N     scan from N threads (default 1)\n"
                 "  --ext    scan with kivFileType, passing each file's extension\n"
                 "  --stats  print files, seconds and files per second to stderr\n"
                 "  --help   print this text\n"
                 "Runs in the engine's working directory (%s, prepared by ./run.sh).\n"
                 "Prints one line per file: the path, a TAB and the result JSON. In the path,\n"
                 "backslash, TAB, newline and carriage return are written as \\\\, \\t, \\n and \\r,\n"
                 "every other byte below 0x20 and 0x7F as \\xHH; the same goes for the paths\n"
                 "named on stderr.\n",
                 KIV_RUN_DIR_HINT);
}

// Writes a path so that it takes exactly one line and holds no TAB: the first TAB of an
// output line always ends the path. Backslashes are doubled, so the text decodes back to the
// path's bytes; bytes from 0x80 up (UTF-8 names) pass unchanged.
std::string escapePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::optional<Options> parseArgs(int argc, char** argv) {
    Options o;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!endOfOptions && a == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && (a == "--help" || a == "-h")) {
            o.help = true;
        } else if (!endOfOptions && a == "-r") {
            o.recurse = true;
        } else if (!endOfOptions && a == "--ext") {
            o.useExtension = true;
        } else if (!endOfOptions && a == "--stats") {
            o.stats = true;
        } else if (!endOfOptions && (a == "-j" || a.rfind("-j", 0) == 0)) {
            std::string n = a == "-j" ? (i + 1 < argc ? argv[++i] : "") : a.substr(2);
            char* end = nullptr;
            long v = std::strtol(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || v < 1 || v > 1024) {
                std::fprintf(stderr, "kivscan: -j needs a thread count from 1 to 1024\n");
                return std::nullopt;
            }
            o.threads = static_cast<unsigned>(v);
        } else if (!endOfOptions && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "kivscan: unknown option %s\n", escapePath(a).c_str());
            return std::nullopt;
        } else {
            o.paths.push_back(a);
        }
    }
    if (o.paths.empty() && !o.help) return std::nullopt;
    return o;
}

bool exists(const char* path) { return ::access(path, F_OK) == 0; }

// The working directory as the messages write it; "" when it cannot be read.
std::string workingDirShown() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) != nullptr ? escapePath(buf) : std::string();
}

// init only answers 1; name what a working directory needs and lacks.
void explainInitFailure() {
    const std::string shown = workingDirShown();
    if (shown.empty()) {
        std::fprintf(stderr, "kivscan: the engine could not start: the working directory cannot be read\n");
        return;
    }
    const char* cwd = shown.c_str();
    struct Need {
        const char* path;
        const char* what;
    };
    const Need needs[] = {
        {"database/magic/magic.mgc", "the magic database"},
        {"database/qrix/QrixDefs.QXD", "the definitions package"},
        {"libQrixLib.so", "the matcher library"},
    };
    bool named = false;
    for (const Need& n : needs) {
        if (!exists(n.path)) {
            std::fprintf(stderr, "kivscan: the engine could not start: %s is missing (%s/%s)\n", n.what, cwd, n.path);
            named = true;
        }
    }
    if (named) return;
    if (::access(".", W_OK) != 0) {
        std::fprintf(stderr,
                     "kivscan: the engine could not start: the working directory %s is not writable (the engine "
                     "writes its matcher copies there)\n",
                     cwd);
        return;
    }
    std::fprintf(stderr,
                 "kivscan: the engine could not start in %s: the magic database, the definitions package or the "
                 "matcher library is unusable\n",
                 cwd);
}

std::optional<Engine> loadEngine(bool needKivFileType) {
    Engine e;
    if (!exists(kHostEngineFile)) {
        std::fprintf(stderr,
                     "kivscan: the engine library is missing (%s/kiv_engine.so): run kivscan in the engine's "
                     "working directory, %s, which ./run.sh prepares\n",
                     workingDirShown().c_str(), KIV_RUN_DIR_HINT);
        return std::nullopt;
    }
    if (!openHostEngine(e)) {
        std::fprintf(stderr, "kivscan: cannot load the engine: %s\n", dlerror());
        return std::nullopt;
    }
    if (!e.init || !e.deinit || !e.scan || !e.freeString || (needKivFileType && !e.kivFileType)) {
        std::fprintf(stderr, "kivscan: the engine library lacks an entry point (%s)\n",
                     needKivFileType && !e.kivFileType ? "kivFileType" : "init, deinit, scan or freeString");
        dlclose(e.handle);
        return std::nullopt;
    }
    return e;
}

// The extension of the file name: the text after its last dot, "" when there is none.
std::string extensionOf(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Expands the arguments into the list of files. Directories are walked only with -r; walking
// keeps regular files (after links) and skips FIFOs, devices and sockets, and names on stderr
// each directory it could not read and each link that leads nowhere. Named arguments go to the
// engine as given.
std::vector<std::string> collectFiles(const Options& o, int& failures) {
    std::vector<std::string> files;
    for (const std::string& p : o.paths) {
        std::error_code ec;
        if (!fs::is_directory(p, ec)) {
            files.push_back(p);
            continue;
        }
        if (!o.recurse) {
            std::fprintf(stderr, "kivscan: %s: is a directory (use -r)\n", escapePath(p).c_str());
            ++failures;
            continue;
        }
        const Walked walked = walkTree(p);
        files.insert(files.end(), walked.files.begin(), walked.files.end());
        for (const Skipped& s : walked.skipped) {
            std::fprintf(stderr, "kivscan: %s: %s: %s\n", escapePath(s.path).c_str(), s.what(), s.reason.c_str());
            if (s.isFailure()) ++failures;
        }
    }
    return files;
}

// What getLastError says on this thread about the engine's last failure (libmagic's error, or
// why the archiver could not run); "" when it names none.
std::string engineReason(const Engine& e) {
    const char* text = nullptr;
    if (!e.getLastError || e.getLastError(&text) != 0 || text == nullptr) return "";
    std::string reason = text;
    // The fallback text is a registered copy; the engine's own texts are not, and freeString
    // passes them by.
    char* handed = const_cast<char*>(text);
    e.freeString(&handed);
    return reason == "Unknown error" ? "" : reason;
}

// The engine reads most package members itself and the rest through 7za. It starts without a
// working 7za, but then a file that needs such a member is not scanned, so this is a warning.
// reason is what init found when it ran 7za once.
void warnIfNoArchiver(const std::string& reason) {
    const std::string dir = workingDirShown();
    const char* outcome = "files that need a member only 7za can read will not be scanned";
    struct stat st;
    if (::stat("7za", &st) != 0)
        std::fprintf(stderr, "kivscan: warning: 7za is missing from %s; %s\n", dir.c_str(), outcome);
    else if (!S_ISREG(st.st_mode) || ::access("7za", X_OK) != 0)
        std::fprintf(stderr, "kivscan: warning: %s/7za is not executable; %s\n", dir.c_str(), outcome);
    else if (!reason.empty())
        std::fprintf(stderr, "kivscan: warning: %s/7za does not run (%s); %s\n", dir.c_str(), reason.c_str(), outcome);
}

// Why a scan failed: the engine's reason when it gave one, otherwise what is wrong with the
// path as seen from here ("" when nothing is).
std::string whyFailed(const std::string& path, bool existedBefore, const std::string& reason) {
    if (!reason.empty()) return reason;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT && existedBefore) return "the file vanished during the scan";
        return std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("not readable: ") + std::strerror(errno);
    ::close(fd);
    return "";
}

struct Outcome {
    bool done = false;
    bool ok = false;
    std::string json;
    std::string why;  // of a failed scan; "" when not known
};

// One file through the engine, with the reason when its scan fails.
Outcome scanOne(const Engine& engine, const std::string& path, bool useExtension) {
    char* json = nullptr;
    uint32_t status = 0;
    struct stat before;
    const bool existed = ::stat(path.c_str(), &before) == 0;
    const int rc = useExtension ? engine.kivFileType(path.c_str(), extensionOf(path).c_str(), &json)
                                : engine.scan(path.c_str(), &status, &json);
    Outcome o;
    o.done = true;
    o.ok = rc == 0 && json != nullptr;
    if (json != nullptr) {
        o.json = json;
        engine.freeString(&json);
    }
    // Asked at once, on this thread: the engine keeps the reason per thread until its next scan.
    if (!o.ok) o.why = whyFailed(path, existed, engineReason(engine));
    return o;
}

// Starts up to wanted threads that run work. A process or thread limit (ulimit -u, a container's
// pids limit) may stop some from starting: the scan goes on with those that did, and with none
// the main thread scans.
std::vector<std::thread> startThreads(unsigned wanted, const std::function<void()>& work) {
    std::vector<std::thread> pool;
    try {
        while (pool.size() < wanted) pool.emplace_back(work);
    } catch (const std::system_error& e) {
        const std::string with = pool.empty() ? "in the main thread" : "with " + std::to_string(pool.size());
        std::fprintf(stderr, "kivscan: warning: %zu of %u threads started (%s); the scan goes on %s\n", pool.size(),
                     wanted, e.code().message().c_str(), with.c_str());
    }
    return pool;
}

// Standard output, where the answers go. Every write is checked: the first that fails (a full
// disk, a closed descriptor) is named on stderr, the answers after it are dropped rather than
// written later, and the scan stops. A reader that closes its pipe ends kivscan by SIGPIPE
// before any write can fail, as it ends other command-line tools.
class Output {
public:
    // A closed standard output would hand its number to the next file the engine opens (a
    // scanned file, a pipe from 7za), and the answers would go there.
    Output() { failed_ = ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && report(); }
    bool failed() const { return failed_; }
    bool write(const std::string& text) {
        return !failed_ && check(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
    }
    bool flush() { return !failed_ && check(std::fflush(stdout) == 0); }
    bool close() {
        if (!flush()) return false;
        failed_ = std::fclose(stdout) != 0 && report();
        return !failed_;
    }

private:
    static bool report() {
        std::fprintf(stderr, "kivscan: write error: %s\n", std::strerror(errno));
        return true;
    }
    bool check(bool done) {
        if (done) return true;
        failed_ = report();
        __fpurge(stdout);
        return false;
    }
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> opts = parseArgs(argc, argv);
    if (!opts) {
        usage(stderr);
        return 2;
    }
    Output out;
    if (out.failed()) return 1;
    if (opts->help) {
        usage(stdout);
        return out.close() ? 0 : 1;
    }
    int failures = 0;
    std::vector<std::string> files = collectFiles(*opts, failures);

    std::optional<Engine> engine = loadEngine(opts->useExtension);
    if (!engine) return 2;
    if (engine->init() != 0) {
        explainInitFailure();
        return 2;
    }
    // After init, which makes the archiver executable when it can and then runs it once.
    warnIfNoArchiver(engineReason(*engine));

    std::vector<Outcome> outcomes(files.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    // The file the printer waits for: only its worker wakes the printer, and after unlocking,
    // so the scanning threads neither wake it for every file nor wait for it to let go.
    std::atomic<size_t> awaited{0};
    // Scans the next file; false when none is left or the scan has stopped.
    auto scanNext = [&] {
        const size_t i = next.fetch_add(1);
        if (i >= files.size() || stop.load() || kivscan::stopRequested()) return false;
        Outcome o = scanOne(*engine, files[i], opts->useExtension);
        {
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[i] = std::move(o);
        }
        if (awaited.load() == i) ready.notify_one();
        return true;
    };

    auto start = std::chrono::steady_clock::now();
    const unsigned wanted = std::min<size_t>(opts->threads, std::max<size_t>(files.size(), 1));
    kivscan::blockStopSignals();
    std::vector<std::thread> pool = startThreads(wanted, [&] {
        while (scanNext()) {
        }
    });
    kivscan::onStopSignals(engine->deinit);

    // Print in the order of the arguments, each line as soon as its file is done; without
    // threads, the main thread scans each file before printing it.
    for (size_t i = 0; i < files.size() && !out.failed(); ++i) {
        if (pool.empty()) scanNext();
        Outcome o;
        {
            awaited.store(i);
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return outcomes[i].done; });
            o = std::move(outcomes[i]);
        }
        if (kivscan::stopRequested()) break;
        if (o.ok) {
            out.write(escapePath(files[i]) + '\t' + o.json + '\n');
        } else if (out.flush()) {
            std::fprintf(stderr, "kivscan: %s: scan failed%s%s\n", escapePath(files[i]).c_str(),
                         o.why.empty() ? "" : ": ", o.why.c_str());
            ++failures;
        }
    }
    // After a write error the files not yet taken are left, and the scans under way finish.
    stop.store(true);
    for (std::thread& t : pool) t.join();
    const bool written = out.close();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    kivscan::onStopSignals(nullptr);
    engine->deinit();
    dlclose(engine->handle);

    if (opts->stats) {
        std::fprintf(stderr, "files %zu, seconds %.3f, files/s %.1f, threads %u\n", files.size(), seconds,
                     seconds > 0 ? static_cast<double>(files.size()) / seconds : 0.0,
                     std::max<unsigned>(pool.size(), 1));
    }
    return written && failures == 0 ? 0 : 1;
}
