// kivscan where its answers cannot be written or its threads cannot start: it says so, and
// nothing is lost or answered as if complete.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/e2e/E2eKit.h"

#ifdef KIV_KIVSCAN
using namespace e2e;

class HostFaults : public WorkDir {
protected:
    // kivscan as $0 of the shell script, with args as $@, run by the command before it; answers
    // the exit status and keeps stderr in host.err.
    static int run(std::vector<std::string> command, const std::string& script, const std::vector<std::string>& args) {
        command.insert(command.end(), {"sh", "-c", "{ " + script + "; } 2>host.err", KIV_KIVSCAN});
        command.insert(command.end(), args.begin(), args.end());
        return runTool(command);
    }
};

// A full device, a closed standard output and a full file system: the error is named, the scan
// stops (the missing file last in line is never reached) with status 1, and what reached the
// disk is the first part of the answers.
TEST_F(HostFaults, AnswersThatCannotBeWrittenStopTheScan) {
    fs::create_symlink(KIV_ENGINE_PATH, "kiv_engine.so");
    writeFile("files/a.txt", "hello\n");
    std::vector<std::string> many(1000, "files/a.txt");  // twice what 64 KiB hold
    many.push_back("files/missing");
    const HostRun plain = runKivscan(dir_, many);
    const std::string whole = plain.out, warning = lines(plain.err)[0];  // that 7za is missing
    fs::create_directory("full");
    const bool mounts = runTool({"unshare", "-m", "mount", "-t", "tmpfs", "tmpfs", "full"}) == 0;
    for (const auto& [to, err] : {std::pair{">/dev/full", ENOSPC}, {">&-", EBADF}, {">full/out", ENOSPC}}) {
        const bool fs64k = to == std::string(">full/out");
        for (const auto& args : {std::vector<std::string>{"files/a.txt"}, many}) {
            if (fs64k && (!mounts || args.size() == 1)) continue;  // one answer fits
            SCOPED_TRACE(to + std::to_string(args.size()));
            const std::string script = "\"$0\" \"$@\" " + std::string(to);
            EXPECT_EQ(fs64k ? run({"unshare", "-m"},
                                  "mount -t tmpfs -o size=64k tmpfs full && " + script +
                                      "; rc=$?; cp full/out host.out; exit $rc",
                                  args)
                            : run({}, script, args),
                      1);
            // A closed standard output is found before the engine starts.
            std::vector<std::string> expected{warning, "kivscan: write error: " + std::string(std::strerror(err))};
            if (err == EBADF) expected.erase(expected.begin());
            EXPECT_EQ(lines(readAll("host.err")), expected);
            if (fs64k) {
                const std::string written = readAll("host.out");
                EXPECT_TRUE(!written.empty() && whole.compare(0, written.size(), written) == 0);
            }
        }
    }
}

// Under a thread limit kivscan scans with the threads that started, or in its main thread when
// none did, says so, and answers every file as it does with all of them.
TEST_F(HostFaults, ThreadsThatCannotStart) {
    fs::create_symlink(KIV_ENGINE_PATH, "kiv_engine.so");
    std::vector<std::string> args{"-j", "8", "files/missing"};
    for (int i = 0; i < 12; ++i) {
        args.push_back("files/f" + std::to_string(i));
        writeFile(args.back(), i % 2 ? "text " + std::to_string(i) + "\n" : std::string(i + 1, '\x01'));
    }
    const HostRun whole = runKivscan(dir_, args);
    ASSERT_EQ(lines(whole.out).size(), 12u);
    for (const int allowed : {0, 1, 5}) {
        const std::string preload = "KIV_THREADS_ALLOWED=" + std::to_string(allowed) +
                                    " LD_PRELOAD=" KIV_THREAD_LIMIT
                                    " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 ";
        EXPECT_EQ(run({}, preload + "\"$0\" \"$@\" >host.out", args), 1);
        EXPECT_EQ(readAll("host.out"), whole.out);
        std::vector<std::string> expected = lines(whole.err);
        expected.insert(expected.begin() + 1, "kivscan: warning: " + std::to_string(allowed) +
                                                  " of 8 threads started (" + std::strerror(EAGAIN) +
                                                  "); the scan goes on " +
                                                  (allowed ? "with " + std::to_string(allowed) : "in the main thread"));
        EXPECT_EQ(lines(readAll("host.err")), expected);
    }
}
#endif
