// kivscan where its answers cannot be written or its threads cannot start: it says so, and
// nothing is lost or answered as if complete.
#include <gtest/gtest.h>

#include "tests/engine/e2e/E2eKit.h"

#ifdef KIV_KIVSCAN
using namespace e2e;

using HostFaults = WorkDir;

TEST_F(HostFaults, WriteErrorsStopTheScanAndThreadsThatCannotStartAreNamed) {
    fs::create_symlink(KIV_ENGINE_PATH, "kiv_engine.so");
    std::vector<std::string> all{"-j", "8"};
    for (int i = 0; i < 100; ++i) writeFile(all.emplace_back("files/" + std::to_string(i)), std::to_string(i));
    all.push_back("files/missing");  // after the first write that fails: not reached
    const HostRun whole = runKivscan(dir_, all);
    const std::vector<std::string> err = lines(whole.err);  // that 7za is missing, the missing file
    // A process limit binds no root: a preloaded pthread_create fails as that limit makes it fail.
    const std::string full = "kivscan: write error: No space left on device",
                      started = " of 8 threads started (Resource temporarily unavailable); the scan goes on ",
                      limit = "LD_PRELOAD=" KIV_THREAD_LIMIT
                              " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 KIV_THREADS_ALLOWED=";
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>, std::vector<std::string>>> rows = {
        {"", ">/dev/full", {"files/1"}, {err.at(0), full}},               // found at the final flush
        {"", ">/dev/full", all, {err.at(0), full}},                       // found when the buffer first fills
        {"", ">&-", all, {"kivscan: write error: Bad file descriptor"}},  // found before the engine starts
        {limit + "0", ">host.out", all, {err.at(0), "kivscan: warning: 0" + started + "in the main thread", err.at(1)}},
        {limit + "3", ">host.out", all, {err.at(0), "kivscan: warning: 3" + started + "with 3", err.at(1)}}};
    for (const auto& [limited, to, args, expected] : rows) {
        std::vector<std::string> argv{"sh", "-c", to + " " + limited + " \"$0\" \"$@\" 2>host.err", KIV_KIVSCAN};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(runTool(argv), 1) << to << " " << limited;
        EXPECT_EQ(lines(readAll("host.err")), expected) << to << " " << limited;
        EXPECT_EQ(readAll("host.out"), to == ">host.out" ? whole.out : "") << to << " " << limited;
    }
}
#endif
