// One run of an outside program (7za) without a shell: standard input from /dev/null, standard
// output and error in one pipe, at most one descriptor handed on, bounded by an output cap and
// a time limit, and ended with everything it started however the run ends.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/Limits.h"

namespace kiv {

// What one run may take.
struct RunLimits {
    // Output bytes kept; a child that writes more is stopped there.
    size_t outputCap = limits::kCommandOutputCap;
    // Wall-clock limit in milliseconds; 0 for none.
    unsigned timeLimitMs = 0;
    // A descriptor of the caller that the child gets as ChildRun::kPassedFd; -1 for none.
    int passFd = -1;
};

// How a run ended: the child could not be started, ended by itself (its status tells how), or
// the runner stopped it: at the output cap, at the time limit, because the engine is stopping
// (ChildRun::stopAll; a run asked for after that is not started at all), or because its
// output could no longer be read.
enum class RunEnd { NotStarted, ChildEnded, OutputCap, TimeLimit, HostStopped, ReadFailed };

struct RunResult {
    // Standard output and standard error as one stream, in the order the child wrote them
    // (7za's messages arrive among its data), at most the output cap.
    std::vector<char> output;
    RunEnd end = RunEnd::NotStarted;
    bool started = false;
    // waitpid form; -1 when no child was started.
    int status = -1;
    // errno of a start or a read that failed, 0 otherwise.
    int error = 0;
    // How the run ended in words, naming the program ("7za was stopped after 30 s"); "" when
    // the child exited with status 0.
    std::string message;
};

// The child runs in a process group of its own, so that one kill reaches everything it starts;
// that group is killed, and the child reaped, when the object ends, whatever path led there.
// The child also dies with the thread that started it (the kernel kills it when that thread
// or the whole host goes, even by SIGKILL), so no run outlives its host.
class ChildRun {
public:
    // Starts argv[0] (looked up in PATH when it holds no '/'), with no shell: arguments reach
    // the program byte for byte.
    ChildRun(const std::vector<std::string>& argv, const RunLimits& limits);
    ~ChildRun() { end(); }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // Reads the output until the child has ended or a limit strikes, ends the run and answers
    // how it went. When the child has ended, what the pipe already holds is taken and the run
    // is over, even if something that left the group still holds the pipe open.
    RunResult& finish();

    // One run from start to end.
    static RunResult run(const std::vector<std::string>& argv, const RunLimits& limits);

    // Kills the process group of every run going on; those runs end as HostStopped, and runs
    // asked for afterwards are not started, until allowRuns. The engine calls it when the
    // host stops it (deinit, unload), and allowRuns when it starts.
    static void stopAll();
    static void allowRuns();

    // The descriptor number the child gets for passFd, and the name under which it opens it.
    static constexpr int kPassedFd = 3;
    static const char* passedFdPath() { return "/proc/self/fd/3"; }

private:
    void start(const std::vector<std::string>& argv);
    void collect();
    void end();
    void unlistLocked();
    void describe(const std::string& program);

    RunLimits limits_;
    RunResult result_;
    std::string program_;
    pid_t pid_ = -1;
    int out_ = -1;    // read end of the pipe
    int child_ = -1;  // becomes readable when the child ends; -1 where the kernel has none
    bool ended_ = false;
    // The list of runs going on, for stopAll; guarded by its lock.
    bool stoppedByHost_ = false;
    ChildRun* prev_ = nullptr;
    ChildRun* next_ = nullptr;
};

}  // namespace kiv
