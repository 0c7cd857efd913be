// Posted path searches: the 511-request ring, the one path task that serves it on the "CPU Task" queue, and waiting for a search or for the task.
#pragma once

#include "Tav/Core/crTasks.h"

#include <cstdint>

namespace ORB {

struct ComponentPath;
struct GameObject;

// The objects waiting for a search. Equal indexes: empty; write + 1 == read (mod 512): full, so
// at most 511 wait. Guarded by the path task's lock.
struct PathRequestRing {
    static constexpr int32_t kSlots = 512;
    GameObject* m_pSlots[kSlots] = {};
    int32_t m_nRead = 0;
    int32_t m_nWrite = 0;

    bool IsEmpty() const { return m_nRead == m_nWrite; }
    bool IsFull() const { return (m_nWrite + 1) % kSlots == m_nRead; }
    int32_t GetCount() const { return (m_nWrite - m_nRead + kSlots) % kSlots; }
};

// Serves the ring one object at a time in posting order: queued, it takes the oldest object;
// after the search it queues itself again while objects wait.
class PathTask final : public TAV::Task {
public:
    void Run() override;
    void OnQueued() override;
    bool OnFinished() override;

    GameObject* m_pObject = nullptr;  // the object being served
};
extern PathTask g_PathTask;

// Posts a search of the record's request (m_ptRequestPos, m_vDests, ranges, class,
// m_nZTolerance), whose valid, partial, pending and done bits the caller has cleared: sets
// nPathPending and queues the object. While the ring is full the caller runs queued CPU tasks.
// The object must stay allocated until the search is done (its release waits for it).
void RequestPath(GameObject* pObject, ComponentPath& path);
// Returns once the record is not pending or its search is done, running queued CPU tasks (and a
// search handed back to waiting threads) meanwhile. The caller clears pending and done when it
// takes the result.
void WaitPathDone(ComponentPath& path);
// True while nothing is posted, queued, running or handed back.
bool IsPathTaskIdle();
// Returns once the path task is idle, helping meanwhile. Code that changes what searches read
// (pass maps, walkable surfaces, objects) waits here first; use this rather than
// TAV::WaitForTask, which cannot run a search handed back to waiting threads.
void WaitPathTask();
// Objects waiting in the ring (not counting the one being served).
int32_t GetWaitingPathRequests();

// The world model's entries (through the movement services): waiting for the object's posted search, and whether
// no search is running on any thread (readers of walkable cells are done).
void WaitPathSearch(GameObject* pObject);
bool IsPathSearchIdle();

}  // namespace ORB
