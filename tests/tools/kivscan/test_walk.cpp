// The walk of kivscan -r over a made-up tree: which links become files and which are named as
// skipped, and a directory whose reading fails midway. The disk's own faults (permissions,
// vanishing directories, descriptor and path limits) are in tests/engine/e2e/test_walk_e2e.cpp.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "tools/kivscan/Walk.h"

namespace {

struct Node {
    mode_t type;  // S_IFREG, S_IFDIR or S_IFLNK
    const char* target = "";
    bool closed = false;  // no search permission: nothing under it can be reached
    int readError = 0;    // what reading the directory answers after its last entry
};

// Links are followed as the kernel follows them, in the last component only: the made-up links
// point at paths with no link on the way.
class FakeTree : public WalkSystem {
public:
    std::map<std::string, Node> nodes;
    bool typesKnown = true;

    int open(const std::string& dir, bool followLink) override {
        EXPECT_TRUE(entries_.empty()) << dir << " opened while " << dir_ << " is open";
        if (const int err = resolve(dir, followLink, dir_)) return err;
        if (nodes.at(dir_).type != S_IFDIR) return nodes.at(dir_).type == S_IFLNK ? ELOOP : ENOTDIR;
        entries_ = {{".", DT_DIR}, {"..", DT_DIR}};
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)  // backwards: the walk sorts
            if (it->first.rfind('/') == dir_.size() && it->first.compare(0, dir_.size(), dir_) == 0)
                entries_.push_back({it->first.substr(dir_.size() + 1), dtOf(it->second.type)});
        return 0;
    }
    bool next(Entry& entry, int& error) override {
        error = next_ < entries_.size() ? 0 : nodes.at(dir_).readError;
        if (next_ < entries_.size()) entry = entries_[next_];
        return next_++ < entries_.size();
    }
    int statAt(const std::string& name, bool followLink, mode_t& mode) override {
        std::string path;
        const int err = resolve(dir_ + "/" + name, followLink, path);
        if (err == 0) mode = nodes.at(path).type;
        return err;
    }
    void close() override { entries_.clear(), next_ = 0; }

private:
    unsigned char dtOf(mode_t type) const {
        return !typesKnown ? DT_UNKNOWN : type == S_IFREG ? DT_REG : type == S_IFDIR ? DT_DIR : DT_LNK;
    }
    int resolve(std::string path, bool followLast, std::string& found) {
        for (int hops = 0;; ++hops) {
            for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                const auto up = nodes.find(path.substr(0, slash));
                if (up == nodes.end()) return ENOENT;
                if (up->second.closed || up->second.type != S_IFDIR) return up->second.closed ? EACCES : ENOTDIR;
            }
            const auto it = nodes.find(path);
            if (it == nodes.end()) return ENOENT;
            if (it->second.type != S_IFLNK || !followLast) return found = path, 0;
            if (hops == 8) return ELOOP;
            path = it->second.target;
        }
    }
    std::string dir_;
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

TEST(WalkTree, LinksAndReadFaults) {
    const auto skipped = [](int err) { return "/t/e: link skipped: " + std::string(std::strerror(err)); };
    struct Row {
        Node e;  // /t/e, beside the file /t/a
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {{S_IFDIR}, {"/t/a", "/t/e/f"}},
        {{S_IFDIR, "", false, EIO},
         {"/t/a", "/t/e/f", "/t/e: directory read in part: " + std::string(std::strerror(EIO)) + " (failure)"}},
        {{S_IFLNK, "/elsewhere/f"}, {"/t/a", "/t/e"}},
        {{S_IFLNK, "/elsewhere"}, {"/t/a"}},                 // a link to a directory is not entered
        {{S_IFLNK, "/closed/f"}, {"/t/a", "/t/e"}},          // its scan names why it cannot be read
        {{S_IFLNK, "/nowhere"}, {"/t/a", skipped(ENOENT)}},  // no file: no failure
        {{S_IFLNK, "/t/a/x"}, {"/t/a", skipped(ENOTDIR)}},
        {{S_IFLNK, "/t/e"}, {"/t/a", skipped(ELOOP)}},
    };
    for (const auto& row : rows) {
        for (const bool typesKnown : {true, false}) {
            SCOPED_TRACE(std::to_string(&row - rows.data()) + (typesKnown ? "" : ", types unknown"));
            FakeTree tree;
            tree.typesKnown = typesKnown;
            tree.nodes = {{"/t", {S_IFDIR}},
                          {"/t/a", {S_IFREG}},
                          {"/t/e", row.e},
                          {"/t/e/f", {S_IFREG}},
                          {"/elsewhere", {S_IFDIR}},
                          {"/elsewhere/f", {S_IFREG}},
                          {"/closed", {S_IFDIR, "", true}},
                          {"/closed/f", {S_IFREG}}};
            if (row.e.type != S_IFDIR) tree.nodes.erase("/t/e/f");
            const Walked w = walkTree("/t", tree);
            std::vector<std::string> got = w.files;
            for (const Skipped& s : w.skipped)
                got.push_back(s.path + ": " + s.what() + ": " + s.reason + (s.isFailure() ? " (failure)" : ""));
            EXPECT_EQ(got, row.expected);
        }
    }
}

}  // namespace
