#include "tools/kivscan/Walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

class PosixWalkSystem : public WalkSystem {
public:
    ~PosixWalkSystem() override { close(); }

    int open(const std::string& dir, bool followLink) override {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
        struct stat st;
        // Open needs read permission; reaching the entries needs search permission, which only
        // a lookup checks.
        dir_ = fd < 0 || ::fstatat(fd, ".", &st, 0) != 0 ? nullptr : ::fdopendir(fd);
        if (dir_ != nullptr) return 0;
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return err;
    }

    bool next(Entry& entry, int& error) override {
        errno = 0;
        const dirent* e = ::readdir(dir_);
        error = e == nullptr ? errno : 0;
        if (e == nullptr) return false;
        entry.name = e->d_name;
        entry.type = e->d_type;
        return true;
    }

    int statAt(const std::string& name, bool followLink, mode_t& mode) override {
        struct stat st;
        if (::fstatat(::dirfd(dir_), name.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return errno;
        mode = st.st_mode;
        return 0;
    }

    void close() override {
        if (dir_ != nullptr) ::closedir(dir_);
        dir_ = nullptr;
    }

private:
    DIR* dir_ = nullptr;
};

unsigned char typeOf(mode_t mode) {
    return S_ISDIR(mode) ? DT_DIR : S_ISREG(mode) ? DT_REG : S_ISLNK(mode) ? DT_LNK : DT_UNKNOWN;
}

// A link's target decides: a regular file is kept, anything else that exists is passed by. A link
// that leads nowhere is no file, and is named as skipped; one whose target exists but cannot be
// reached (a directory on the way the user may not enter) is kept, and its scan names why.
void takeLink(WalkSystem& system, const std::string& name, const std::string& path, Walked& walked) {
    mode_t mode = 0;
    const int err = system.statAt(name, true, mode);
    if (err == 0) {
        if (S_ISREG(mode)) walked.files.push_back(path);
    } else if (err == ENOENT || err == ENOTDIR || err == ELOOP) {
        // Unless the link itself is gone since it was listed.
        if (system.statAt(name, false, mode) == 0) walked.skipped.push_back({path, Skipped::Link, std::strerror(err)});
    } else {
        walked.files.push_back(path);
    }
}

}  // namespace

const char* Skipped::what() const {
    switch (kind) {
        case Directory:
            return "directory skipped";
        case DirectoryInPart:
            return "directory read in part";
        case Link:
            return "link skipped";
    }
    return "";
}

Walked walkTree(const std::string& root, WalkSystem& system) {
    Walked walked;
    std::vector<std::string> pending{root};
    for (bool isRoot = true; !pending.empty(); isRoot = false) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        if (const int err = system.open(dir, isRoot)) {
            // Every directory opened here was found a moment before.
            walked.skipped.push_back({dir, Skipped::Directory,
                                      err == ENOENT ? "the directory vanished during the walk" : std::strerror(err)});
            continue;
        }
        const std::string prefix = dir.back() == '/' ? dir : dir + '/';
        WalkSystem::Entry e;
        int err = 0;
        while (system.next(e, err)) {
            if (e.name == "." || e.name == "..") continue;
            const std::string path = prefix + e.name;
            if (e.type == DT_UNKNOWN) {
                mode_t mode = 0;
                if (const int statErr = system.statAt(e.name, false, mode)) {
                    // Gone since it was listed, or else handed on: its scan fails and names it.
                    if (statErr != ENOENT) walked.files.push_back(path);
                    continue;
                }
                e.type = typeOf(mode);
            }
            if (e.type == DT_DIR)
                pending.push_back(path);
            else if (e.type == DT_REG)
                walked.files.push_back(path);
            else if (e.type == DT_LNK)
                takeLink(system, e.name, path, walked);
        }
        if (err != 0) walked.skipped.push_back({dir, Skipped::DirectoryInPart, std::strerror(err)});
        system.close();
    }
    std::sort(walked.files.begin(), walked.files.end());
    std::sort(walked.skipped.begin(), walked.skipped.end(),
              [](const Skipped& a, const Skipped& b) { return a.path < b.path; });
    return walked;
}

Walked walkTree(const std::string& root) {
    PosixWalkSystem system;
    return walkTree(root, system);
}
