// The change-notification service: collecting, settling, holding back files still being written, delivering.
#include "Tav/FS/fsChangeNotify.h"

#include "Platform/PlatformNotify.h"
#include "Tav/Core/crTime.h"
#include "Tav/FS/fsFileSystem.h"

namespace TAV {

// Turns raw events from watched folder trees into settled change lists and hands them to the
// registered monitors. Poll does the work: each call drains the watcher into a pending list with
// one entry per path, and once the settling time has passed it splits that list into ready
// entries, delivered at once, and retry entries, which start the next pending list. Files written
// to but not yet closed, and files that fail to open with a sharing violation, are retried. The
// free functions forward to the global instance and tolerate its absence.
int32_t g_nFSChangeNotifyTimeMs = 2000;
CChangeNotifications* g_pChangeNotifications = nullptr;

namespace {

// Needed only for the trial open in Poll, since event names separate sub-folders with '\';
// monitors receive the path unconverted.
std::string ToEnginePath(std::string s)
{
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

}  // namespace

CChangeNotifications::CChangeNotifications() : m_pWatcher(new PLAT::TreeWatcher()) {}
CChangeNotifications::~CChangeNotifications() = default;

CChangeNotifications* CChangeNotifications::Create(const std::vector<std::string>& folders)
{
    CChangeNotifications* p = new CChangeNotifications();
    for (const std::string& folder : folders) {
        if (p->m_uWatchCount >= kMaxWatchedFolders)
            break;
        std::string path = folder;
        // The closing slash lets Poll build a path by simply joining the tree's path and the
        // event's name.
        if (path.empty() || (path.back() != '/' && path.back() != '\\'))
            path += '/';
        std::string full;
        const char* szErr;
        {
            FS::LockGuard lock;
            szErr = FS::GetFullPath(path.c_str(), full);
        }
        if (!szErr) {
            int nTree = p->m_pWatcher->AddTree(full.c_str());
            if (nTree >= 0)
                p->m_treePaths[nTree] = path;
        }
        // Counted even when the folder could not be resolved or watched, so the limit and
        // GetWatchCount refer to folders taken from the list.
        ++p->m_uWatchCount;
    }
    p->m_nLastSettle = GetMsSinceStart();
    return p;
}

int32_t CChangeNotifications::AddMonitor(IChangeNotificationsMonitor* pMonitor)
{
    auto it = m_monitorIds.find(pMonitor);
    if (it != m_monitorIds.end())
        return it->second;
    // Monitors are never removed, so the map's size is the next unused id.
    int32_t nId = static_cast<int32_t>(m_monitorIds.size());
    m_monitorIds[pMonitor] = nId;
    m_monitors[nId] = pMonitor;
    return nId;
}

void CChangeNotifications::Poll()
{
    std::vector<PLAT::TreeEvent> events;
    m_pWatcher->Read(events);
    for (const PLAT::TreeEvent& e : events) {
        auto tree = m_treePaths.find(e.nTree);
        if (tree == m_treePaths.end())
            continue;
        std::string path = tree->second + e.name;
        int32_t nKind;
        switch (e.kind) {
        case PLAT::TreeChange::ClosedAfterWrite:
            // A close is not queued as a change; it only lifts the hold, so the entry from the
            // earlier write can pass the next settling.
            m_beingWritten.erase(path);
            continue;
        case PLAT::TreeChange::Deleted:
            m_beingWritten.erase(path);
            nKind = FileChange::Deleted;
            break;
        case PLAT::TreeChange::Created:
            nKind = FileChange::Created;
            if (!e.bFolder)
                m_beingWritten.insert(path);
            break;
        default:
            nKind = FileChange::Modified;
            if (!e.bFolder)
                m_beingWritten.insert(path);
            break;
        }
        auto it = m_pendingNames.find(path);
        if (it != m_pendingNames.end()) {
            it->second = nKind;
            continue;
        }
        m_pendingNames[path] = nKind;
        m_pending.push_back(FileChange{path, nKind});
    }

    int64_t nNow = GetMsSinceStart();
    // With the default of 2000, an elapsed 2000 ms still waits and 2001 ms settles.
    if (nNow - m_nLastSettle <= g_nFSChangeNotifyTimeMs)
        return;
    // Restarted even when nothing is pending, so a change arriving after a quiet spell still waits
    // out the current interval.
    m_nLastSettle = nNow;
    if (m_pending.empty())
        return;
    for (FileChange& c : m_pending) {
        // A deleted file cannot be opened, so it skips the tests below.
        if (c.m_nKind == FileChange::Deleted) {
            m_ready.push_back(std::move(c));
            continue;
        }
        // Another program still writing the file would leave a half-written file to the monitors.
        if (m_beingWritten.count(c.m_path)) {
            m_retry.push_back(std::move(c));
            continue;
        }
        RefPtr<IBlock> block;
        const char* szErr = FS::Open(block, ToEnginePath(c.m_path).c_str(), FS::omRead);
        // Categories are compared by address, not by text. An entry that fails to open with
        // another error joins neither list and is dropped.
        if (szErr == g_szErrSharingViolation)
            m_retry.push_back(std::move(c));
        else if (!szErr)
            m_ready.push_back(std::move(c));
    }
    if (!m_ready.empty())
        for (auto& [nId, pMonitor] : m_monitors)
            pMonitor->Notify(m_ready);
    m_ready.clear();
    m_pendingNames.clear();
    // The swap makes the held-back entries the head of the next pending list, ahead of newer
    // events, and leaves the used-up entries in m_retry to be cleared.
    m_pending.swap(m_retry);
    m_retry.clear();
    // A held-back file written again must not be queued twice.
    for (const FileChange& c : m_pending)
        m_pendingNames[c.m_path] = c.m_nKind;
}

void CChangeNotifications::Destroy()
{
    delete this;
}

int32_t AddChangeNotificationsMonitor(IChangeNotificationsMonitor* pMonitor)
{
    return g_pChangeNotifications ? g_pChangeNotifications->AddMonitor(pMonitor) : -1;
}

void PollChangeNotifications()
{
    if (g_pChangeNotifications)
        g_pChangeNotifications->Poll();
}

void DestroyChangeNotifications()
{
    if (g_pChangeNotifications) {
        g_pChangeNotifications->Destroy();
        // Reset so that later polls and a second shut-down find no instance and do nothing.
        g_pChangeNotifications = nullptr;
    }
}

}  // namespace TAV
