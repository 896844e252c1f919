// kivscan -r: the regular files under a directory, found one open directory at a time.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Something under the root that the walk could not take in, and why.
struct Skipped {
    enum Kind {
        Directory,        // could not be opened: none of its files were listed
        DirectoryInPart,  // reading failed midway, after the files listed so far
        Link,             // leads nowhere (dangling, or a loop): no file, so no failure
    };
    std::string path;
    Kind kind;
    std::string reason;

    const char* what() const;
    // A directory the walk could not read hides files; a link that leads nowhere hides none.
    bool isFailure() const { return kind != Link; }
};

struct Walked {
    std::vector<std::string> files;  // sorted
    std::vector<Skipped> skipped;    // sorted by path
};

// The file-system calls of the walk. It keeps one directory open at a time: each is read whole
// and closed before the walk opens its subdirectories by path, so a deep tree needs no more
// descriptors than a flat one. Tests stand a made-up tree in for the file system.
class WalkSystem {
public:
    struct Entry {
        std::string name;
        unsigned char type;  // a DT_ value of dirent.h; DT_UNKNOWN where the file system keeps none
    };
    virtual ~WalkSystem() = default;
    // Opens dir for reading, following a link only when followLink, and checks that its entries
    // can be reached: 0, or the errno that says why not.
    virtual int open(const std::string& dir, bool followLink) = 0;
    // The next entry of the open directory; false at its end (error 0) or when reading fails
    // (error holds the errno).
    virtual bool next(Entry& entry, int& error) = 0;
    // The mode of an entry of the open directory, after links when followLink: 0, or the errno.
    virtual int statAt(const std::string& name, bool followLink, mode_t& mode) = 0;
    virtual void close() = 0;
};

// The regular files under root, and those that links below it point to; a link to a directory
// below the root is not entered. The root is followed when it is a link. A directory that cannot
// be read, and a link that leads nowhere, is skipped with the reason and the walk goes on; a link
// whose target cannot be reached is kept, so that its scan fails and names why, as it does for
// the link named on its own.
Walked walkTree(const std::string& root, WalkSystem& system);
Walked walkTree(const std::string& root);
