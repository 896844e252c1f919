// The walk of kivscan -r over a made-up tree: which links become files or are named as skipped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "tools/kivscan/Walk.h"

// /t holds the file f and links, each to a target of the mode given or to one that cannot be
// reached, for the errno given; reading /t fails after its last entry, and no other directory opens.
const std::map<std::string, int> tree = {
    {"f", S_IFREG},        {"to-file", S_IFREG}, {"to-dir", S_IFDIR},       {"denied", -EACCES},
    {"dangling", -ENOENT}, {"loop", -ELOOP},     {"through-file", -ENOTDIR}};

TEST(WalkTree, LinksAndReadFaults) {
    struct FakeTree : WalkSystem {
        bool typesKnown;
        std::map<std::string, int>::const_iterator at;
        int open(const std::string& dir, bool) override { return at = tree.begin(), dir == "/t" ? 0 : EACCES; }
        bool next(Entry& entry, int& err) override {
            if ((err = at == tree.end() ? EIO : 0)) return false;
            entry.name = at->first, entry.type = typesKnown * IFTODT(at->first == "f" ? S_IFREG : S_IFLNK);
            return ++at, true;
        }
        int statAt(const std::string& name, bool followLink, mode_t& mode) override {
            mode = name != "f" && !followLink ? S_IFLNK : std::max(tree.at(name), 0);
            return name != "f" && followLink ? std::max(-tree.at(name), 0) : 0;
        }
        void close() override {}
    };
    for (const bool typesKnown : {true, false}) {
        FakeTree fake;
        fake.typesKnown = typesKnown;
        const Walked w = walkTree("/t", fake);
        std::string got;
        for (const std::string& f : w.files) got += f + "; ";
        for (const Skipped& s : w.skipped)
            got += s.path + ": " + s.what() + ": " + s.reason + (s.isFailure() ? " (failure); " : "; ");
        EXPECT_EQ(got,
                  "/t/denied; /t/f; /t/to-file; /t: directory read in part: Input/output error (failure); "
                  "/t/dangling: link skipped: No such file or directory; /t/loop: link skipped: Too many levels "
                  "of symbolic links; /t/through-file: link skipped: Not a directory; ")
            << (typesKnown ? "types known" : "types unknown");
    }
}
