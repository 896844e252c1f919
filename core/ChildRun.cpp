#include "core/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace kiv {

namespace {

// The runs going on, so that stopAll can end them. A run is listed from just before its child
// is started until just before it is reaped (while it is a zombie its pid, and so its group
// id, cannot be taken by another process). The lock and the list need no destructor: they
// stay usable to the end of unload, when stopAll runs last.
std::mutex gRunsLock;
ChildRun* gRuns = nullptr;
// Set by stopAll, cleared by allowRuns; under gRunsLock.
bool gStopped = false;

// A descriptor that becomes readable when the child ends, -1 where the kernel has none (or no
// descriptor is left): the run then asks for the child's end at short intervals.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}
constexpr int kChildPollMs = 20;

// What the child needs between clone and exec, all prepared by the parent.
struct StartArgs {
    const char* const* paths;  // where to look for the program, in order
    size_t pathCount;
    char* const* argv;
    char* const* envp;
    int outFd;  // write end of the pipe
    int passFd;
    pid_t parent;
    int error;  // written by the child when it cannot start
};

// The kernel's form of a signal action (rt_sigaction), which glibc's struct sigaction is not.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};
constexpr long kKernelSigsetBytes = 8;
constexpr int kKernelSignals = 64;
// Where the child moves the pipe and the passed descriptor before it lays out 0 to 3, so that
// neither can be overwritten on the way (a host that closed its standard descriptors hands
// out low numbers).
constexpr int kChildScratchFd = 10;

[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void childFails(StartArgs& a, int error) {
    a.error = error;
    ::syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

// Runs in the child between clone and exec. It shares the parent's memory while the parent's
// thread waits for the exec, as posix_spawn's child does, so a start costs the same in a host
// of gigabytes (fork would copy its page tables, tens of milliseconds). So it calls the kernel
// and nothing else: no allocation, no lock, no sanitizer hook.
__attribute__((no_sanitize("address", "undefined"))) int startChild(void* p) {
    StartArgs& a = *static_cast<StartArgs*>(p);
    // No handler of the host may run in this copy of its memory: every caught signal goes back
    // to its default (ignored ones stay ignored, as across any exec). Then nothing is blocked:
    // the host's blocked signals are its own business.
    for (int sig = 1; sig <= kKernelSignals; ++sig) {
        KernelSigaction old{};
        if (::syscall(SYS_rt_sigaction, sig, nullptr, &old, kKernelSigsetBytes) != 0) continue;
        if (old.handler == SIG_IGN || old.handler == SIG_DFL) continue;
        KernelSigaction dfl{};
        dfl.handler = SIG_DFL;
        ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, kKernelSigsetBytes);
    }
    const uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kKernelSigsetBytes);
    // Dies with the thread that started it; if the host is already gone, at once.
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) childFails(a, errno);
    if (::syscall(SYS_getppid) != a.parent) childFails(a, ESRCH);
    if (::syscall(SYS_setpgid, 0, 0) != 0) childFails(a, errno);

    const long out = ::syscall(SYS_fcntl, a.outFd, F_DUPFD_CLOEXEC, kChildScratchFd);
    const long pass = a.passFd < 0 ? -1 : ::syscall(SYS_fcntl, a.passFd, F_DUPFD_CLOEXEC, kChildScratchFd);
    if (out < 0 || (a.passFd >= 0 && pass < 0)) childFails(a, errno);
    const long null = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
    if (null < 0) childFails(a, errno);
    if (null != 0) {
        if (::syscall(SYS_dup2, null, 0) < 0) childFails(a, errno);
        ::syscall(SYS_close, null);
    }
    // dup2 clears close-on-exec on the copies only; every other descriptor stays closed to it.
    if (::syscall(SYS_dup2, out, 1) < 0 || ::syscall(SYS_dup2, out, 2) < 0) childFails(a, errno);
    if (pass >= 0 && ::syscall(SYS_dup2, pass, ChildRun::kPassedFd) < 0) childFails(a, errno);

    // As execvp looks: past directories that lack the program or may not be searched; EACCES
    // is kept as the answer when nothing better is found. No shell is ever tried.
    int error = ENOENT;
    bool denied = false;
    for (size_t i = 0; i < a.pathCount; ++i) {
        ::syscall(SYS_execve, a.paths[i], a.argv, a.envp);
        error = errno;
        if (error == EACCES) {
            denied = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT) {
            break;
        }
    }
    childFails(a, denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

// Where a program named without '/' is looked for.
std::vector<std::string> candidatePaths(const std::string& name) {
    if (name.find('/') != std::string::npos) return {name};
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    for (size_t from = 0;;) {
        const size_t colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        out.push_back((dir.empty() ? std::string(".") : dir) + "/" + name);
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return out;
}

std::string duration(unsigned ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string bytes(size_t n) {
    constexpr size_t kMiB = 1024 * 1024;
    return n % kMiB == 0 && n != 0 ? std::to_string(n / kMiB) + " MiB" : std::to_string(n) + " bytes";
}

}  // namespace

ChildRun::ChildRun(const std::vector<std::string>& argv, const RunLimits& limits) : limits_(limits) {
    if (argv.empty() || argv[0].empty()) {
        result_.error = ENOENT;
        program_ = "the program";
        return;
    }
    program_ = argv[0].substr(argv[0].rfind('/') + 1);
    start(argv);
}

void ChildRun::start(const std::vector<std::string>& argv) {
    // Close-on-exec, so that a child started by another thread at the same moment does not
    // inherit the write end and keep this reader waiting for end of file.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result_.error = errno;
        return;
    }
    out_ = fds[0];
    const std::vector<std::string> paths = candidatePaths(argv[0]);
    std::vector<const char*> pathPointers;
    for (const std::string& p : paths) pathPointers.push_back(p.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    constexpr size_t kStackBytes = 64 * 1024;
    void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        result_.error = errno;
        ::close(fds[1]);
        return;
    }
    StartArgs a{pathPointers.data(), pathPointers.size(), args.data(), environ, fds[1], limits_.passFd, ::getpid(), 0};

    bool refused;
    {
        // Listed before the child exists: a stop from here on reaches it.
        std::lock_guard<std::mutex> lock(gRunsLock);
        refused = gStopped;
        if (refused) {
            stoppedByHost_ = true;
        } else {
            next_ = gRuns;
            if (gRuns) gRuns->prev_ = this;
            gRuns = this;
        }
    }
    if (!refused) {
        // Every signal blocked until the child has reset its handlers: none may run in the child.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        const pid_t pid =
            ::clone(startChild, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &a);
        const int cloneError = errno;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        std::lock_guard<std::mutex> lock(gRunsLock);
        if (pid < 0) {
            result_.error = cloneError;
        } else if (a.error != 0) {
            // The child ended without starting the program: reaped here, never a run.
            result_.error = a.error;
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        } else {
            pid_ = pid;
            result_.started = true;
            // A stop came while the child was being started: it ends too.
            if (stoppedByHost_) ::kill(-pid_, SIGKILL);
        }
        if (pid_ < 0) unlistLocked();
    }
    ::munmap(stack, kStackBytes);
    ::close(fds[1]);
    if (pid_ >= 0) child_ = openPidFd(pid_);
}

void ChildRun::collect() {
    char buf[65536];
    const size_t cap = limits_.outputCap;
    std::vector<char>& output = result_.output;
    // Appends what was read; false once the cap is passed (a bomb-sized member: reading it to
    // its end would only spend time).
    auto keep = [&](size_t count) {
        const size_t room = cap - std::min(cap, output.size());
        output.insert(output.end(), buf, buf + std::min(count, room));
        return count <= room;
    };
    bool outputOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.timeLimitMs);
    for (;;) {
        int wait = -1;
        if (limits_.timeLimitMs != 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result_.end = RunEnd::TimeLimit;
                return;
            }
            wait = static_cast<int>(std::min<long long>(left.count(), 60000));
        }
        if (child_ < 0) wait = wait < 0 ? kChildPollMs : std::min(wait, kChildPollMs);
        struct pollfd pfd[2];
        nfds_t n = 0;
        if (outputOpen) pfd[n++] = {out_, POLLIN, 0};
        if (child_ >= 0) pfd[n++] = {child_, POLLIN, 0};
        const int ready = ::poll(pfd, n, wait);
        if (ready < 0 && errno != EINTR) {
            result_.error = errno;
            result_.end = RunEnd::ReadFailed;
            return;
        }
        siginfo_t info{};
        const bool childGone =
            child_ >= 0 ? ready > 0 && pfd[n - 1].revents != 0
                        : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                              info.si_pid == pid_;
        if (childGone) {
            // The child has ended: whatever it left in its group ends now, and what the pipe
            // holds at this moment is the rest of its output. A descendant that left the group
            // may still hold the pipe, or write on; it is neither waited for nor read.
            ::kill(-pid_, SIGKILL);
            int held = 0;
            if (!outputOpen || ::ioctl(out_, FIONREAD, &held) != 0) held = 0;
            for (size_t left = static_cast<size_t>(held); left > 0;) {
                const ssize_t got = ::read(out_, buf, std::min(sizeof buf, left));
                if (got <= 0) break;
                left -= static_cast<size_t>(got);
                if (!keep(static_cast<size_t>(got))) {
                    result_.end = RunEnd::OutputCap;
                    return;
                }
            }
            result_.end = RunEnd::ChildEnded;
            return;
        }
        if (!outputOpen || ready <= 0 || pfd[0].revents == 0) continue;
        const ssize_t got = ::read(out_, buf, sizeof buf);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) {
            result_.error = errno;
            result_.end = RunEnd::ReadFailed;
            return;
        }
        if (got == 0) {
            outputOpen = false;
        } else if (!keep(static_cast<size_t>(got))) {
            result_.end = RunEnd::OutputCap;
            return;
        }
    }
}

// The one place a run ends, whichever way it went: its group is killed, the child waited for,
// the group killed again (what was started before the first kill landed), the run unlisted,
// and only then the child reaped.
void ChildRun::end() {
    if (ended_) return;
    ended_ = true;
    if (pid_ >= 0) {
        ::kill(-pid_, SIGKILL);
        siginfo_t info;
        int waited;
        while ((waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
        }
        if (waited == 0) ::kill(-pid_, SIGKILL);
        {
            std::lock_guard<std::mutex> lock(gRunsLock);
            unlistLocked();
        }
        while (::waitpid(pid_, &result_.status, 0) < 0) {
            if (errno != EINTR) {
                result_.status = -1;
                break;
            }
        }
    }
    if (stoppedByHost_) result_.end = RunEnd::HostStopped;
    if (out_ >= 0) ::close(out_);
    if (child_ >= 0) ::close(child_);
    out_ = child_ = -1;
}

void ChildRun::unlistLocked() {
    if (prev_)
        prev_->next_ = next_;
    else
        gRuns = next_;
    if (next_) next_->prev_ = prev_;
}

RunResult& ChildRun::finish() {
    if (pid_ >= 0 && !ended_) collect();
    end();
    describe(program_);
    return result_;
}

void ChildRun::describe(const std::string& p) {
    const int status = result_.status;
    const std::string why = result_.error != 0 ? std::string(" (") + std::strerror(result_.error) + ")" : "";
    switch (result_.end) {
        case RunEnd::NotStarted:
            result_.message = p + " could not be started" + why;
            return;
        case RunEnd::HostStopped:
            result_.message = p + (result_.started ? " was stopped as the engine stopped"
                                                   : " was not started: the engine was stopping");
            return;
        case RunEnd::TimeLimit:
            result_.message = p + " was stopped after " + duration(limits_.timeLimitMs);
            return;
        case RunEnd::OutputCap:
            result_.message = p + " was stopped at the output cap of " + bytes(limits_.outputCap);
            return;
        case RunEnd::ReadFailed:
            result_.message = "the output of " + p + " could not be read" + why;
            return;
        case RunEnd::ChildEnded:
            break;
    }
    if (WIFSIGNALED(status))
        result_.message = p + " was killed by signal " + std::to_string(WTERMSIG(status));
    else if (!WIFEXITED(status))
        result_.message = p + " ended with wait status " + std::to_string(status);
    else if (WEXITSTATUS(status) != 0)
        result_.message = p + " exited with status " + std::to_string(WEXITSTATUS(status));
    else
        result_.message.clear();
}

RunResult ChildRun::run(const std::vector<std::string>& argv, const RunLimits& limits) {
    ChildRun run(argv, limits);
    return std::move(run.finish());
}

void ChildRun::stopAll() {
    std::lock_guard<std::mutex> lock(gRunsLock);
    gStopped = true;
    for (ChildRun* run = gRuns; run != nullptr; run = run->next_) {
        run->stoppedByHost_ = true;
        if (run->pid_ >= 0) ::kill(-run->pid_, SIGKILL);
    }
}

void ChildRun::allowRuns() {
    std::lock_guard<std::mutex> lock(gRunsLock);
    gStopped = false;
}

}  // namespace kiv
