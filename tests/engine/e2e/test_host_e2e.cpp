// kivscan where its answers cannot be written or its threads cannot start: it says so, and
// nothing is lost or answered as if complete.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/e2e/E2eKit.h"

#ifdef KIV_KIVSCAN
using namespace e2e;

class HostFaults : public WorkDir {
protected:
    // kivscan with args after the shell's assignments, its standard output sent as `to` says:
    // the exit status and the lines of stderr.
    static std::pair<int, std::vector<std::string>> run(const std::string& assignments, const std::string& to,
                                                        std::vector<std::string> args) {
        args.insert(args.begin(), {"sh", "-c", assignments + " \"$0\" \"$@\" " + to + " 2>host.err", KIV_KIVSCAN});
        const int status = runTool(args);
        return {status, lines(readAll("host.err"))};
    }
};

TEST_F(HostFaults, AnswersThatCannotBeWrittenStopTheScan) {
    fs::create_symlink(KIV_ENGINE_PATH, "kiv_engine.so");
    writeFile("files/a.txt", "hello\n");
    std::vector<std::string> one{"files/a.txt"}, many(100, "files/a.txt");
    many.push_back("files/missing");  // not reported: the scan stops at the first write that fails
    const std::vector<std::string> warnings = lines(runKivscan(dir_, one).err);  // that 7za is missing
    for (const auto& [to, args] : {std::pair{">/dev/full", one}, {">/dev/full", many}, {">&-", many}}) {
        const bool closed = to == std::string(">&-");  // found before the engine starts
        std::vector<std::string> expected = closed ? std::vector<std::string>{} : warnings;
        expected.push_back("kivscan: write error: " + std::string(std::strerror(closed ? EBADF : ENOSPC)));
        EXPECT_EQ(run("", to, args), std::pair(1, expected)) << to << " " << args.size();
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
    for (const int allowed : {0, 3}) {
        std::vector<std::string> expected = lines(whole.err);
        expected.insert(expected.begin() + 1, "kivscan: warning: " + std::to_string(allowed) +
                                                  " of 8 threads started (" + std::strerror(EAGAIN) +
                                                  "); the scan goes on " + (allowed ? "with 3" : "in the main thread"));
        EXPECT_EQ(run("KIV_THREADS_ALLOWED=" + std::to_string(allowed) +
                          " LD_PRELOAD=" KIV_THREAD_LIMIT " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0",
                      ">host.out", args),
                  std::pair(1, expected));
        EXPECT_EQ(readAll("host.out"), whole.out);
    }
}
#endif
