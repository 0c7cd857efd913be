// The surface cache's look-ups and its age histogram trim.
#include "Orb/World/SurfaceCache.h"

#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

#include <cstddef>

namespace ORB {

// Keeps built surface lists per object and kind, and drops the oldest objects once there are too
// many. Add stamps a new object's entry with the current frame, and Find copies a list out without
// touching the stamp, so age counts from the first Add and not from the last use. Trim measures
// stamps against the frame counter and then advances it. Add stores nothing at frame 0, so a Trim
// has to run before the cache can fill.
SurfaceCache* GetRealmSurfaceCache()
{
    Realm* pRealm = GameSession::GetRealm();
    return pRealm ? &pRealm->m_surfaceCache : nullptr;
}

namespace {

constexpr std::size_t kTrimFrom = 1000;
constexpr uint32_t kKeepAtMost = 800;
constexpr int kBuckets = 61;

// Ages 0..199 by 10, 200..2199 by 100, 2200..22199 by 1000, older in the last bucket.
int AgeBucket(uint32_t uAge)
{
    if (uAge < 200)
        return int(uAge / 10);
    if (uAge < 2200)
        return 20 + int((uAge - 200) / 100);
    if (uAge < 22200)
        return 40 + int((uAge - 2200) / 1000);
    return 60;
}

// The youngest age of bucket b; buckets past the last one share the last bound.
uint32_t BucketLowerAge(int b)
{
    if (b < 20)
        return uint32_t(b) * 10;
    // b - 18 already contains the start at 200: bucket 20 gives 200 and bucket 39 gives 2100.
    if (b < 40)
        return uint32_t(b - 18) * 100;
    if (b < 60)
        return uint32_t(b - 40) * 1000 + 2200;
    return 22200;
}

}  // namespace

void SurfaceTriangleLists::Clear()
{
    for (int i = 0; i < kSurfaceTypeCount; ++i) {
        m_Points[i].clear();
        m_Values[i].clear();
        m_Counts[i] = 0;
    }
}

bool SurfaceCache::Find(const GameObject* pObject, int32_t nKind, SurfaceList& out) const
{
    const auto it = m_Entries.find(pObject);
    if (it == m_Entries.end())
        return false;
    const auto list = it->second.m_Lists.find(nKind);
    if (list == it->second.m_Lists.end())
        return false;
    out = list->second;
    return true;
}

void SurfaceCache::Add(const GameObject* pObject, int32_t nKind, const SurfaceList& list)
{
    if (m_uFrame == 0)
        return;
    auto [it, bNew] = m_Entries.try_emplace(pObject);
    if (bNew)
        it->second.m_uStamp = m_uFrame;
    it->second.m_Lists.try_emplace(nKind, list);
}

void SurfaceCache::Remove(const GameObject* pObject)
{
    if (!m_Entries.empty())
        m_Entries.erase(pObject);
}

void SurfaceCache::Clear()
{
    m_Entries.clear();
}

void SurfaceCache::Trim()
{
    if (m_Entries.size() >= kTrimFrom) {
        uint32_t uHistogram[kBuckets] = {};
        // Unsigned subtraction gives the right age even after the frame counter has wrapped.
        for (const auto& [pObject, entry] : m_Entries)
            ++uHistogram[AgeBucket(m_uFrame - entry.m_uStamp)];
        int b = 0;
        // Sums from the youngest bucket up; the bucket that takes the sum past 800 goes as a
        // whole. With 500 entries of age 3 and 600 of age 15 the loop stops at b = 1, the
        // threshold is 10 and 500 stay.
        for (uint32_t uSum = 0; b < kBuckets; ++b) {
            uSum += uHistogram[b];
            if (uSum > kKeepAtMost)
                break;
        }
        const uint32_t uThreshold = BucketLowerAge(b);
        for (auto it = m_Entries.begin(); it != m_Entries.end();) {
            if (m_uFrame - it->second.m_uStamp >= uThreshold)
                it = m_Entries.erase(it);
            else
                ++it;
        }
    }
    ++m_uFrame;
}

}  // namespace ORB
