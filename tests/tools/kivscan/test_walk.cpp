// The walk of kivscan -r over a made-up tree: which links become files and which are named as
// skipped, and a directory whose reading fails midway. The disk's own faults are in
// tests/engine/e2e/test_walk_e2e.cpp.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/kivscan/Walk.h"

namespace {

struct Node {
    mode_t type;        // S_IFREG, S_IFDIR or S_IFLNK
    mode_t target = 0;  // a link's, when it can be followed
    int error = 0;      // why a link cannot be followed; what reading a directory answers at its end
};

// /t holding the file a and e, and e holding the file f: e is a directory, or a link that lists
// f when opened as one.
struct FakeTree : WalkSystem {
    Node e;
    bool typesKnown = true;
    std::string dir;
    size_t next_ = 0;

    int open(const std::string& path, bool followLink) override {
        dir = path, next_ = 0;
        return path == "/t/e" && e.type == S_IFLNK && !followLink ? ELOOP : 0;
    }
    bool next(Entry& entry, int& error) override {
        const std::vector<Entry> entries =
            dir == "/t" ? std::vector<Entry>{{"e", dt(e.type)}, {".", DT_DIR}, {"a", dt(S_IFREG)}}
                        : std::vector<Entry>{{"..", DT_DIR}, {"f", dt(S_IFREG)}};
        error = next_ < entries.size() || dir == "/t" ? 0 : e.error;
        return next_ < entries.size() && (entry = entries[next_++], true);
    }
    int statAt(const std::string& name, bool followLink, mode_t& mode) override {
        const Node n = dir == "/t" && name == "e" ? e : Node{S_IFREG};
        mode = n.type == S_IFLNK && followLink ? n.target : n.type;
        return n.type == S_IFLNK && followLink ? n.error : 0;
    }
    unsigned char dt(mode_t type) const {
        return static_cast<unsigned char>(typesKnown ? IFTODT(type) : int(DT_UNKNOWN));
    }
    void close() override {}
};

TEST(WalkTree, LinksAndReadFaults) {
    const std::string eio = std::strerror(EIO);
    std::vector<std::pair<Node, std::vector<std::string>>> rows = {
        // /t/e, and the walk of /t
        {{S_IFDIR}, {"/t/a", "/t/e/f"}},
        {{S_IFDIR, 0, EIO}, {"/t/a", "/t/e/f", "/t/e: directory read in part: " + eio + " (failure)"}},
        {{S_IFLNK, S_IFREG}, {"/t/a", "/t/e"}},
        {{S_IFLNK, S_IFDIR}, {"/t/a"}},
        {{S_IFLNK, 0, EACCES}, {"/t/a", "/t/e"}},  // its scan names why it cannot be read
    };
    for (const int leadsNowhere : {ENOENT, ENOTDIR, ELOOP})
        rows.push_back(
            {{S_IFLNK, 0, leadsNowhere}, {"/t/a", "/t/e: link skipped: " + std::string(std::strerror(leadsNowhere))}});
    for (size_t row = 0; row < rows.size(); ++row) {
        const auto& [e, expected] = rows[row];
        for (const bool typesKnown : {true, false}) {
            SCOPED_TRACE(std::to_string(row) + (typesKnown ? "" : ", types unknown"));
            FakeTree tree;
            tree.e = e, tree.typesKnown = typesKnown;
            const Walked w = walkTree("/t", tree);
            std::vector<std::string> got = w.files;
            for (const Skipped& s : w.skipped)
                got.push_back(s.path + ": " + s.what() + ": " + s.reason + (s.isFailure() ? " (failure)" : ""));
            EXPECT_EQ(got, expected);
        }
    }
}

}  // namespace
