// File-change notifications: watched folder trees, settled change lists, and the monitors that receive them.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace PLAT {
class TreeWatcher;
}

namespace TAV {

struct FileChange {
    enum : int32_t { Created = 0, Modified = 1, Deleted = 2 };
    std::string m_path;  // the watched folder's engine path, then the name with '\' between sub-folders
    int32_t m_nKind;
};

// Not reference counted: the service never owns its monitors.
class IChangeNotificationsMonitor {
public:
    // The settled changes, in the order they were first seen.
    virtual void Notify(const std::vector<FileChange>& changes) = 0;

protected:
    ~IChangeNotificationsMonitor() = default;
};

// The minimum time in milliseconds between two settlings (the script constant
// const.FSChangeNotifyTimeMs sets it); a negative value settles at every poll.
extern int32_t g_nFSChangeNotifyTimeMs;

constexpr uint32_t kMaxWatchedFolders = 64;

class CChangeNotifications {
public:
    // Folders are engine paths; the first 64 are watched, each with its whole subtree. A folder that
    // cannot be watched reports nothing; the others work.
    static CChangeNotifications* Create(const std::vector<std::string>& folders);
    // A monitor already registered gets its id back; ids count up from 0 in registration order.
    int32_t AddMonitor(IChangeNotificationsMonitor* pMonitor);
    // Collects what the system queued and, once the settling time has passed, hands the settled
    // changes to every monitor. Never waits. A file another program still has open for writing is
    // held back and tested again at the next settling.
    void Poll();
    // Closes the watches and frees the instance.
    void Destroy();
    uint32_t GetWatchCount() const { return m_uWatchCount; }

private:
    CChangeNotifications();
    ~CChangeNotifications();

    std::map<IChangeNotificationsMonitor*, int32_t> m_monitorIds;
    std::map<int32_t, IChangeNotificationsMonitor*> m_monitors;
    std::map<std::string, int32_t> m_pendingNames;
    uint32_t m_uWatchCount = 0;
    std::unique_ptr<PLAT::TreeWatcher> m_pWatcher;
    std::map<int, std::string> m_treePaths;  // the watcher's tree id → engine path with '/'
    std::set<std::string> m_beingWritten;    // files written to and not closed since
    std::vector<FileChange> m_retry, m_ready, m_pending;
    int64_t m_nLastSettle = 0;
};

// The process-wide instance, null until a script starts the service.
extern CChangeNotifications* g_pChangeNotifications;
// -1 when there is no instance.
int32_t AddChangeNotificationsMonitor(IChangeNotificationsMonitor* pMonitor);
void PollChangeNotifications();
// Shut-down: destroys the instance when there is one.
void DestroyChangeNotifications();

}  // namespace TAV
