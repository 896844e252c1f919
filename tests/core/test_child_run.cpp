// kiv::ChildRun: a run ends when its child ends, even while a descendant that left the child's
// process group holds the output pipe open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/ChildRun.h"

// The child writes, starts an escaper (setsid: a session and group of its own, out of the
// runner's reach) that holds the pipe for a minute or writes on into it, waits until it has
// left the group, and ends one way or another: the run ends with the child, whose own status
// is what the run reports, and its output starts with what the child wrote.
TEST(ChildRun, EndsWhenTheChildEndsWhateverHoldsItsOutput) {
    const std::string escaper = ::testing::TempDir() + "kiv-escaper-" + std::to_string(::getpid());
    const std::pair<std::string, std::string> endings[] = {
        {"exit 0", ""},
        {"exit 3", "sh exited with status 3"},
        {"kill -KILL $$", "sh was killed by signal 9"},
    };
    for (const char* escape : {"exec sleep 60", "while :; do echo y; done"}) {
        for (const auto& [ending, message] : endings) {
            ::unlink(escaper.c_str());
            kiv::RunLimits limits;
            limits.timeLimitMs = 20000;  // shorter than the escaper's minute: a run that waits for it ends here
            const kiv::RunResult run =
                kiv::ChildRun::run({"sh", "-c",
                                    "printf out; setsid sh -c 'echo $$ > " + escaper + "; " + escape +
                                        "' & while [ ! -s " + escaper + " ]; do sleep 0.01; done; " + ending},
                                   limits);
            pid_t held = 0;
            std::ifstream(escaper) >> held;
            if (held > 0) ::kill(held, SIGKILL);
            const std::string row = std::string(escape) + ", then " + ending;
            EXPECT_EQ(static_cast<int>(run.end), static_cast<int>(kiv::RunEnd::ChildEnded)) << row;
            EXPECT_EQ(run.message, message) << row;
            EXPECT_EQ(std::string(run.output.begin(), run.output.end()).substr(0, 3), "out") << row;
        }
    }
    ::unlink(escaper.c_str());
}
