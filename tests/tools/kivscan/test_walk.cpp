// The walk of kivscan -r over a made-up tree: which links become files and which are named as
// skipped, and a directory whose reading fails midway. The disk's own faults are in
// tests/engine/e2e/test_walk_e2e.cpp.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "tools/kivscan/Walk.h"

namespace {

struct Node {
    mode_t type;        // S_IFREG, S_IFDIR or S_IFLNK
    mode_t target = 0;  // a link's, when it can be followed
    int error = 0;      // why a link cannot be followed; what reading a directory answers at its end
};

// A link opened as a directory lists what lies under its own path.
struct FakeTree : WalkSystem {
    std::map<std::string, Node> nodes;
    bool typesKnown = true;
    std::string dir;
    std::vector<Entry> entries;
    size_t next_ = 0;

    int open(const std::string& path, bool followLink) override {
        if (nodes.at(path).type == S_IFLNK && !followLink) return ELOOP;
        dir = path, entries = {{".", DT_DIR}, {"..", DT_DIR}}, next_ = 0;
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)  // backwards: the walk sorts
            if (it->first.rfind(dir + "/", 0) == 0 && it->first.find('/', dir.size() + 1) == std::string::npos)
                entries.push_back({it->first.substr(dir.size() + 1),
                                   static_cast<unsigned char>(typesKnown ? IFTODT(it->second.type) : int(DT_UNKNOWN))});
        return 0;
    }
    bool next(Entry& entry, int& error) override {
        error = next_ < entries.size() ? 0 : nodes.at(dir).error;
        return next_ < entries.size() && (entry = entries[next_++], true);
    }
    int statAt(const std::string& name, bool followLink, mode_t& mode) override {
        const Node& n = nodes.at(dir + "/" + name);
        if (n.type == S_IFLNK && followLink && n.error) return n.error;
        mode = n.type == S_IFLNK && followLink ? n.target : n.type;
        return 0;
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
            tree.typesKnown = typesKnown;
            tree.nodes = {{"/t", {S_IFDIR}}, {"/t/a", {S_IFREG}}, {"/t/e", e}, {"/t/e/f", {S_IFREG}}};
            const Walked w = walkTree("/t", tree);
            std::vector<std::string> got = w.files;
            for (const Skipped& s : w.skipped)
                got.push_back(s.path + ": " + s.what() + ": " + s.reason + (s.isFailure() ? " (failure)" : ""));
            EXPECT_EQ(got, expected);
        }
    }
}

}  // namespace
