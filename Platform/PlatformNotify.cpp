// inotify watches over folder trees, turned into created, modified, deleted and closed-after-write events.
#include "PlatformNotify.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace PLAT {

namespace {
// Turns inotify's events for folder trees into TreeEvent records. AddTree walks down from a root
// and puts a watch on each folder it can, and m_watches maps every watch descriptor to its tree
// and paths, because an inotify event carries just the descriptor and a bare name. Read empties
// the queue, looks the descriptors up in that map, and calls the same walk for folders that appear
// later.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR |
                           IN_DONT_FOLLOW | IN_EXCL_UNLINK;
}

TreeWatcher::TreeWatcher()
{
    // Non-blocking, so that Read ends when the queue is empty instead of waiting. A failure leaves
    // a negative m_fd, which AddTree and Read check first.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

TreeWatcher::~TreeWatcher()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Watches the folder before listing it, so that a sub-folder created in between is found by the
// listing or reported as an event. If both happen, the second inotify_add_watch returns the same
// descriptor and the map entry is just rewritten.
void TreeWatcher::WatchFolder(int nTree, const std::string& full, const std::string& relative)
{
    int wd = inotify_add_watch(m_fd, full.c_str(), kMask);
    if (wd < 0)
        return;
    m_watches[wd] = Watch{nTree, full, relative};
    DIR* d = opendir(full.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        std::string child = full + name;
        // lstat does not follow links, so a link to a folder is passed over and cannot lead the
        // recursion in a circle. Below the root "/a/", folder "b" gets the full path "/a/b/" and
        // the relative path "b\".
        if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            WatchFolder(nTree, child + "/", relative + name + "\\");
    }
    closedir(d);
}

int TreeWatcher::AddTree(const char* szFolder)
{
    struct stat st;
    if (m_fd < 0 || !szFolder || lstat(szFolder, &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    std::string full = szFolder;
    if (full.empty() || full.back() != '/')
        full += '/';
    int nTree = m_nTrees++;
    size_t uBefore = m_watches.size();
    WatchFolder(nTree, full, "");
    // WatchFolder returns nothing; a grown map shows that watches were added. The tree number is
    // used up even when -1 is returned.
    return m_watches.size() > uBefore ? nTree : -1;
}

void TreeWatcher::Read(std::vector<TreeEvent>& out)
{
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = read(m_fd, buf, sizeof buf);
        if (n <= 0)
            return;
        for (char* p = buf; p < buf + n;) {
            inotify_event* e = reinterpret_cast<inotify_event*>(p);
            // Moves on before any of the continue statements below. e->len includes the padding
            // after the name, so p lands on the next record.
            p += sizeof(inotify_event) + e->len;
            auto it = m_watches.find(e->wd);
            // The kernel sends this once a watch is gone, for instance because its folder was
            // deleted; the stale descriptor leaves the map here.
            if (e->mask & IN_IGNORED) {
                if (it != m_watches.end())
                    m_watches.erase(it);
                continue;
            }
            // An event without a name concerns the watched folder itself, not an entry in it.
            if (it == m_watches.end() || e->len == 0)
                continue;
            const Watch w = it->second;
            std::string name = e->name;
            bool bFolder = (e->mask & IN_ISDIR) != 0;
            if (bFolder && (e->mask & (IN_CREATE | IN_MOVED_TO)))
                WatchFolder(w.nTree, w.full + name + "/", w.relative + name + "\\");
            TreeChange kind;
            if (e->mask & IN_CREATE)
                kind = TreeChange::Created;
            else if (e->mask & IN_DELETE)
                kind = TreeChange::Deleted;
            else if (e->mask & IN_MODIFY)
                kind = TreeChange::Modified;
            else if (e->mask & IN_CLOSE_WRITE)
                kind = TreeChange::ClosedAfterWrite;
            else
                continue;  // the arriving half of a rename
            // The stored relative path already ends in '\', so "sub\" and "x.txt" give
            // "sub\x.txt".
            out.push_back(TreeEvent{w.nTree, w.relative + name, kind, bFolder});
        }
    }
}

}  // namespace PLAT
