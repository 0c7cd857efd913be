// A task that reads a range of a file through the global file system on a worker thread.
#pragma once
#include "Tav/Core/crTasks.h"

#include <atomic>
#include <cstdint>

namespace TAV {

// Queue it on a task queue (usually the "IO Task" queue) and poll GetState. Once the state is
// kDone or kFailed the owner may read the size and the buffer; the buffer, whether the task
// allocated it or was given it, is the owner's to free (MemFree for an allocated one).
class FSReadTask : public Task
{
public:
    enum State : int32_t {
        kCreated = 1,
        kQueued = 2,
        kReading = 4,
        kDone = 5,    // m_uSize bytes are in the buffer
        kFailed = 7,  // open or read failed; the worker thread's error text tells why
    };

    // A null pBuffer makes the task allocate one of the size it reads (from the current
    // allocator); uSize 0 then reads from uOffset to the end of the file. A given buffer
    // receives exactly uSize bytes, none for 0.
    FSReadTask(const char* szPath, uint32_t uOffset, uint32_t uSize, void* pBuffer);
    ~FSReadTask() override;  // frees the path copy only

    void Run() override;
    void OnQueued() override { m_nState.store(kQueued, std::memory_order_release); }
    bool OnFinished() override { return true; }

    int32_t GetState() const { return m_nState.load(std::memory_order_acquire); }
    const char* GetPath() const { return m_szPath; }
    uint32_t GetOffset() const { return m_uOffset; }
    uint32_t GetSize() const { return m_uSize; }
    void* GetBuffer() const { return m_pBuffer; }

protected:
    char* m_szPath;
    uint32_t m_uOffset;
    uint32_t m_uSize;
    void* m_pBuffer;
    std::atomic<int32_t> m_nState{kCreated};
    int32_t m_nUser = 0;  // free for derived tasks
};

}  // namespace TAV
