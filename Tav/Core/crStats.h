// Statistics senders in one list ordered by priority, and named profiling counters.
#pragma once
#include <cstdint>
#include <functional>

#include "Tav/Core/crAlloc.h"

namespace TAV {

// An object that writes a block of statistics text on request. Construction registers it in
// the process-wide list (ascending priority, equal priorities in order of construction);
// destruction unregisters it. Any thread may construct or destroy senders.
class StatsSender : public MemObject {
public:
    explicit StatsSender(int32_t nPriority);
    virtual ~StatsSender();
    StatsSender(const StatsSender&) = delete;
    StatsSender& operator=(const StatsSender&) = delete;

    // Once per frame, by whoever prints the statistics: adds the frame's counters to the report's
    // totals. Senders without per-frame counters keep the empty base.
    virtual void AccumulateFrameStats() {}
    // Writes lines into szBuffer with bounded formatting; returns the characters written (the
    // buffer size when cut). A level of 0 or less writes nothing and returns 0. fElapsed is in
    // seconds; uUnused is read by no sender.
    virtual uint32_t Report(float fElapsed, uint32_t uUnused, int32_t nLevel, char* szBuffer, uint32_t uSize) = 0;
    virtual bool Reserved3() { return false; }
    virtual const char* GetName() { return ""; }
};

// Calls fn for every registered sender in list order, under the list lock.
void ForEachStatsSender(const std::function<void(int32_t nPriority, StatsSender* pSender)>& fn);

// A named total of elapsed time (10-microsecond units) and calls. Declare it as a static local
// of the code it times; the first run links it into the process-wide list. Updated without a
// lock by whichever thread times it.
class ProfileCounter {
public:
    explicit ProfileCounter(const char* szName);
    // Unlinks the counter; counters normally live until the end of the process.
    ~ProfileCounter();
    ProfileCounter(const ProfileCounter&) = delete;
    ProfileCounter& operator=(const ProfileCounter&) = delete;

    // "%s: %0.5f ms in %d calls, %0.5f per call\n" for the first counter named szName, into
    // szOut (at most 199 characters); false, writing nothing, when there is none.
    static bool Report(const char* szName, char* szOut, uint32_t uSize);

    uint32_t m_uTotal = 0;  // 10-microsecond units
    uint32_t m_uCalls = 0;
    const char* m_szName;
    ProfileCounter* m_pNext;
    int32_t m_nDepth = 0;
};

// Times its scope on a counter; nested or recursive scopes of one counter count once, with the
// outermost scope's time.
class ProfileScope {
public:
    explicit ProfileScope(ProfileCounter& counter) : m_pCounter(&counter) { Begin(counter); }
    ~ProfileScope() { End(); }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

    void Begin(ProfileCounter& counter);
    void End();

private:
    uint32_t m_uStart = 0;
    ProfileCounter* m_pCounter;
};

// The process clock in 10-microsecond units (wraps after about 11 hours).
uint32_t GetProfileTime();

}  // namespace TAV
