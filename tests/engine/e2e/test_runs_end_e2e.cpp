// Nothing of the archiver outlives its host or the engine's stop, and every failed scan says
// why: kivscan stopped by a signal leaves no 7za behind, a scan under way when the engine
// stops starts none, and files that give no size or cannot be opened answer or say why.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/engine/e2e/E2eKit.h"

namespace {

// Holds the next pipe2 call of this process (the runner's, just before it starts 7za) until the
// test lets it go. The test program exports it, so the engine's calls reach it.
enum class Pause { Off, Armed, Holding, Released };
std::mutex gPauseLock;
std::condition_variable gPauseChanged;
Pause gPause = Pause::Off;

void setPause(Pause p) {
    std::lock_guard<std::mutex> lock(gPauseLock);
    gPause = p;
    gPauseChanged.notify_all();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pipe2(int fds[2], int flags) noexcept {
    static const auto real = reinterpret_cast<int (*)(int*, int)>(dlsym(RTLD_NEXT, "pipe2"));
    std::unique_lock<std::mutex> lock(gPauseLock);
    if (gPause == Pause::Armed) {
        gPause = Pause::Holding;
        gPauseChanged.notify_all();
        gPauseChanged.wait(lock, [] { return gPause == Pause::Released; });
        gPause = Pause::Off;
    }
    lock.unlock();
    return real(fds, flags);
}

namespace {

using namespace e2e;

// A working directory with a 7za that answers the start-up check with the real one and runs
// script for every member read; files/locked.docx is a package whose members only 7za can read.
class Runs : public WorkDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WorkDir::SetUp());
        fs::create_directories("files/_rels");
        writeFile("files/[Content_Types].xml", "<Types/>");
        writeFile("files/_rels/.rels", "<Relationships/>");
        ASSERT_EQ(runTool({"sh", "-c", "cd files && zip -q -P pw locked.docx '[Content_Types].xml' _rels/.rels"}), 0);
        locked_ = (dir_ / "files" / "locked.docx").string();
    }
    void archiver(const std::string& script) {
        writeFile("7za", "#!/bin/sh\ncase \"$4\" in '-i!probe') exec '" KIV_7ZA_BINARY "' \"$@\";; esac\n" + script);
        ::chmod("7za", 0755);
    }
    // The reason the engine gives on this thread for its last failure.
    static std::string lastError() {
        const char* text = nullptr;
        if (engine().getLastError(&text) != 0 || text == nullptr) return "<none>";
        return text;
    }
    std::string locked_;
};

}  // namespace

#ifdef KIV_KIVSCAN
// kivscan stopped by each signal while its 7za runs: it exits as the signal says (128 plus its
// number, or killed), and its 7za, which would end by itself after a minute, is gone: killed,
// whether kivscan reaped it or left it to this subreaper. The scans the stop cut short, and
// the files after them, are not reported as failed.
TEST_F(Runs, NoArchiverOutlivesItsHost) {
    fs::create_symlink(KIV_ENGINE_PATH, "kiv_engine.so");
    archiver("echo $$ > 7za.pid\nexec sleep 60\n");
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (int sig : {SIGKILL, SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction deflt {
        }, saved{};
        deflt.sa_handler = SIG_DFL;
        ::sigaction(sig, &deflt, &saved);  // as a shell leaves them for the programs it starts
        fs::remove("7za.pid");
        const pid_t host = startKivscan(dir_, {locked_, locked_, locked_}, "host");
        ::sigaction(sig, &saved, nullptr);
        int st = 0;
        std::string pidText;
        while ((pidText = readAll("7za.pid")).find('\n') == std::string::npos && ::waitpid(host, &st, WNOHANG) == 0)
            ::usleep(1000);
        ASSERT_NE(pidText.find('\n'), std::string::npos) << "kivscan ended before its 7za started";
        const pid_t archiverPid = std::stoi(pidText);
        ::kill(host, sig);
        ASSERT_EQ(::waitpid(host, &st, 0), host);
        const std::string err = collectKivscan(st, dir_, "host").err;
        int ast = 0;
        const pid_t reaped = ::waitpid(archiverPid, &ast, 0);
        const bool killed = reaped == archiverPid ? WIFSIGNALED(ast) && WTERMSIG(ast) == SIGKILL : errno == ECHILD;
        auto shown = [](int status) {
            return WIFSIGNALED(status) ? "killed by " + std::to_string(WTERMSIG(status))
                                       : "exit " + std::to_string(WEXITSTATUS(status));
        };
        EXPECT_EQ(shown(st) + (killed ? "" : ", its 7za outlived it") + (err.empty() ? "" : ", said: " + err),
                  sig == SIGKILL ? shown(SIGKILL) : "exit " + std::to_string(128 + sig));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
#endif

// A scan already past the engine's readiness check when deinit runs, through either scan
// entry, reaches its 7za only after deinit has returned: that 7za is not started, the scan
// gives no answer and says why. Started again, the engine runs 7za as before.
TEST_F(Runs, ScanUnderWayAtDeinitStartsNoArchiver) {
    archiver(": > 7za-started\nexec sleep 60\n");
    for (bool kivFileType : {false, true}) {
        SCOPED_TRACE(kivFileType ? "kivFileType" : "scan");
        ASSERT_EQ(engine().init(), 0);
        setPause(Pause::Armed);
        bool done = false;
        std::string reason;
        std::thread scanning([&] {
            char* json = nullptr;
            uint32_t status = 0;
            const int rc = kivFileType ? engine().kivFileType(locked_.c_str(), "docx", &json)
                                       : engine().scan(locked_.c_str(), &status, &json);
            reason = rc == 0 ? std::string("answered ") + json : lastError();
            engine().freeString(&json);
            std::lock_guard<std::mutex> lock(gPauseLock);
            done = true;
            gPauseChanged.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(gPauseLock);
            gPauseChanged.wait(lock, [&] { return gPause == Pause::Holding || done; });
        }
        EXPECT_EQ(engine().deinit(), 0);
        setPause(Pause::Released);
        scanning.join();
        setPause(Pause::Off);
        EXPECT_EQ(reason, "a member only 7za can read was needed: 7za was not started: the engine was stopping");
        EXPECT_FALSE(fs::exists("7za-started"));
    }
    fs::copy_file(KIV_7ZA_BINARY, "7za", fs::copy_options::overwrite_existing);
    ASSERT_EQ(engine().init(), 0);
    EXPECT_EQ(jsonValue(scanJson(locked_), "typeID"), "ZIP-ENCRYPTED");
}

// Files that give no size (under /proc) answer like any other; a file that cannot be read, and
// scans short of descriptors, say why.
TEST_F(Runs, EveryFailedScanSaysWhy) {
    ASSERT_EQ(engine().init(), 0);
    const std::string text = (dir_ / "files" / "plain.txt").string();
    writeFile(text, "plain text\n");
    // freeDescriptors: how many are left free for the scan, -1 for no shortage. want: the typeID,
    // or the reason after "!".
    struct Row {
        std::string path;
        int freeDescriptors;
        std::string want;
    };
    std::vector<Row> rows = {{"/proc/sys/kernel/ostype", -1, "TXT"},
                             {"/proc/self/ns/uts", -1, "!cannot read the file (Invalid argument)"}};
    const char* shortOf[] = {"cannot open the file", "the signature matcher could not open the file"};
    for (int free = 0; free < 2; ++free)
        rows.push_back({text, free, std::string("!") + shortOf[free] + " (" + std::strerror(EMFILE) + ")"});
    for (const Row& row : rows) {
        struct rlimit saved;
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        std::vector<int> held;
        if (row.freeDescriptors >= 0) {
            // Every number below a limit just above those in use taken, then some given back.
            int highest = 0;
            for (const auto& e : fs::directory_iterator("/proc/self/fd"))
                highest = std::max(highest, std::stoi(e.path().filename().string()));
            struct rlimit tight = saved;
            tight.rlim_cur = static_cast<rlim_t>(highest) + 16;
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
            for (int k = 0; k < row.freeDescriptors; ++k, held.pop_back()) ::close(held.back());
        }
        const std::string json = scanJson(row.path);
        const std::string got = json.empty() ? "!" + lastError() : jsonValue(json, "typeID");
        for (int fd : held) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(got, row.want) << row.path << " with " << row.freeDescriptors << " descriptors free";
    }
    engine().deinit();
    EXPECT_EQ(scanJson(text).empty() ? lastError() : "an answer", "the engine is not started");
}
