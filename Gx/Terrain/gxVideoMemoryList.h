// A first-fit allocator over the index positions of a device buffer: runs of used and free positions in order, merged when freed.
#pragma once
#include <cstdint>
#include <mutex>

namespace GX {

// A range of positions handed out by VideoMemoryList: its start (-1 when none) and its count.
struct VideoMemoryRange {
    int32_t m_nOffset = -1;
    int32_t m_nCount = 0;
};

// Runs {size, used} cover positions 0 .. capacity - 1 in order; adjacent free runs are always
// merged. Every operation holds the list's own lock.
class VideoMemoryList {
public:
    VideoMemoryList() = default;
    ~VideoMemoryList();
    VideoMemoryList(const VideoMemoryList&) = delete;
    VideoMemoryList& operator=(const VideoMemoryList&) = delete;

    // Adds n free positions at the end (n > 0).
    void Grow(int32_t n);
    // Takes the first free run of at least n positions, splitting off the rest; false (offset -1)
    // when n is 0 or no run fits.
    bool Allocate(VideoMemoryRange& range, int32_t n);
    // Frees the used run starting at nOffset and merges it with free neighbours; an offset that
    // starts no run, or starts a free one, changes nothing.
    void Free(int32_t nOffset);
    // Drops every run.
    void Clear();

    int32_t GetCapacity() const;
    int32_t GetFreeTotal() const;
    int32_t GetUsedRuns() const;
    int32_t GetRunCount() const;

private:
    struct Run {
        int32_t m_nSize;
        Run* m_pNext;
        bool m_bUsed;
    };
    Run* m_pHead = nullptr;
    Run* m_pTail = nullptr;
    int32_t m_nCapacity = 0;
    int32_t m_nFree = 0;
    int32_t m_nUsedRuns = 0;
    mutable std::mutex m_Lock;
};

}  // namespace GX
