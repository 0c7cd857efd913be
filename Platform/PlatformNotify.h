// Change events of whole folder trees through inotify, one watch per folder, read without blocking.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace PLAT {

enum class TreeChange { Created, Modified, Deleted, ClosedAfterWrite };

struct TreeEvent {
    int nTree;         // what AddTree returned
    std::string name;  // relative to the tree's root, sub-folders separated by '\'
    TreeChange kind;
    bool bFolder;
};

// Renames are not reported; a folder created or moved into a tree is watched from then on.
// Symbolic links to folders are not followed. Used by one thread.
class TreeWatcher {
public:
    TreeWatcher();
    ~TreeWatcher();
    TreeWatcher(const TreeWatcher&) = delete;
    TreeWatcher& operator=(const TreeWatcher&) = delete;

    // Watches the folder and every folder below it; -1 when the folder cannot be watched.
    int AddTree(const char* szFolder);
    // Appends the events the system has queued; never waits.
    void Read(std::vector<TreeEvent>& out);

private:
    void WatchFolder(int nTree, const std::string& full, const std::string& relative);

    struct Watch {
        int nTree;
        std::string full;      // with a trailing '/'
        std::string relative;  // "" for the root, else "sub\" style with a trailing '\'
    };
    int m_fd = -1;
    int m_nTrees = 0;
    std::map<int, Watch> m_watches;
};

}  // namespace PLAT
