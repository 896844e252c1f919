// kivscan where its answers cannot be written or its threads cannot start: it says so, and
// nothing is lost or answered as if complete.
#include <gtest/gtest.h>

#include "tests/engine/e2e/E2eKit.h"

#ifdef KIV_KIVSCAN
using namespace e2e;

using HostFaults = WorkDir;

TEST_F(HostFaults, WriteErrorsStopTheScanAndThreadsThatCannotStartAreNamed) {
    fs::create_symlink(KIV_ENGINE_PATH, "kiv_engine.so");
    fs::permissions(dir_, fs::perms::all);  // the engine writes its copies here, as the user a limit binds
    std::vector<std::string> all{"-j", "8"};
    for (int i = 0; i < 100; ++i) writeFile(all.emplace_back("files/" + std::to_string(i)), std::to_string(i));
    all.push_back("files/missing");  // after the first write that fails: not reached
    const HostRun whole = runKivscan(dir_, all);
    const std::vector<std::string> err = lines(whole.err);  // that 7za is missing, the missing file
    // A process limit binds no root (root runs kivscan as a user of its own) and leaves the leak check no thread.
    const std::string full = "kivscan: write error: No space left on device",
                      started = " of 8 threads started (Resource temporarily unavailable); the scan goes on ",
                      limit = std::string("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 ") +
                              (::geteuid() ? "unshare -r" : "setpriv --reuid=4242 --regid=4242 --clear-groups") +
                              " prlimit --nproc=";
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>, std::vector<std::string>>> rows = {
        {"", ">/dev/full", {"files/1"}, {err.at(0), full}},               // found at the final flush
        {"", ">/dev/full", all, {err.at(0), full}},                       // found when the buffer first fills
        {"", ">&-", all, {"kivscan: write error: Bad file descriptor"}},  // found before the engine starts
        {limit + "1", ">host.out", all, {err.at(0), "kivscan: warning: 0" + started + "in the main thread", err.at(1)}},
        {limit + "4", ">host.out", all, {err.at(0), "kivscan: warning: 3" + started + "with 3", err.at(1)}}};
    for (const auto& [limited, to, args, expected] : rows) {
        std::vector<std::string> argv{"sh", "-c", to + " " + limited + " \"$0\" \"$@\" 2>host.err", KIV_KIVSCAN};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(runTool(argv), 1) << to << " " << limited;
        EXPECT_EQ(lines(readAll("host.err")), expected) << to << " " << limited;
        EXPECT_EQ(readAll("host.out"), to == ">host.out" ? whole.out : "") << to << " " << limited;
    }
}
#endif
