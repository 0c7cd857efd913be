// The map usage report and the object statistics report.
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace ORB {

namespace {

// The attribute has the compiler check the arguments against the format. It sits on a separate
// declaration because GCC rejects it after the declarator of a definition.
void Appendf(std::string& s, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& s, const char* szFormat, ...)
{
    char sz[512];
    va_list args;
    va_start(args, szFormat);
    // vsnprintf returns the length of the full text, so a 600-character line gives 600 while sz
    // holds 511; the clamp below keeps append inside the buffer. A negative n, on an encoding
    // error, appends nothing.
    const int n = std::vsnprintf(sz, sizeof(sz), szFormat, args);
    va_end(args);
    if (n > 0)
        s.append(sz, std::min<size_t>(size_t(n), sizeof(sz) - 1));
}

using Tally = std::map<std::string, uint32_t>;

// Objects without a class share the empty name and are tallied together. The pointer refers to the
// class's own string and is valid no longer than that.
const char* ClassName(const GameObject* p)
{
    return p->m_pClass ? p->m_pClass->m_Name.c_str() : "";
}

void Count(Tally& objects, Tally& extensions, const GameObject* p)
{
    ++objects[ClassName(p)];
    if (p->HasOwnEx())
        ++extensions[ClassName(p)];
}

// Keeps at most five entries in key order: later entries replace the kept entry with the
// smallest count (the earliest of equals) when strictly larger.
void WriteTally(std::string& s, const Tally& tally, const char* szLabel)
{
    // A replacement takes the place of the entry it drops, so the output is not sorted by count:
    // with A 5, B 1, C 3, D 4, E 2, F 3 the last one replaces B and the lines read A, F, C, D, E.
    std::vector<std::pair<std::string, uint32_t>> top;
    uint32_t uTotal = 0;
    for (const auto& entry : tally) {
        uTotal += entry.second;
        if (top.size() < 5) {
            top.push_back(entry);
            continue;
        }
        auto smallest = std::min_element(top.begin(), top.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
        if (entry.second > smallest->second)
            *smallest = entry;
    }
    Appendf(s, "Total %s : %d\nTop %d:\n", szLabel, int(uTotal), 5);
    for (const auto& [name, n] : top)
        Appendf(s, "%s: %u\n", name.c_str(), n);
}

// Rule, index and value cells are each six characters wide, so the columns line up for values of
// up to five characters.
void WriteTable(std::string& s, const int32_t* pValues, int n)
{
    std::string rule;
    for (int i = 0; i < n; ++i)
        rule += "+-----";
    rule += "+\n";
    s += rule;
    for (int i = 0; i < n; ++i)
        Appendf(s, "| %3d ", i);
    s += "|\n";
    s += rule;
    for (int i = 0; i < n; ++i)
        Appendf(s, "|%5d", pValues[i]);
    s += "|\n";
    s += rule;
}

}  // namespace

std::string CMap::ReportUsage() const
{
    Tally objects, extensions, waitingObjects, waitingExtensions;
    int32_t nCapacity = 0, nEmpty = 0;
    // The start values let the first percentage replace both limits; if no grid slot holds a
    // chunk, they are printed as they stand.
    int32_t nMin = 100, nMax = 0, nSum = 0, nCounted = 0;
    // A chunk holds 0 to 7 objects, hence 8 counters; the last slot counter gathers slots of 15 or
    // more chunks.
    int32_t aChunks[8] = {}, aSlots[16] = {};
    auto gather = [&](const CMapSlot& slot, bool bGrid) {
        int32_t nSlotCapacity = 0, nSlotEmpty = 0, nChunks = 0;
        for (uint32_t n = slot.m_pHead; n; n = GetMapChunk(n)->m_next) {
            const CMapSlot::Chunk* c = GetMapChunk(n);
            int nUsed = 0;
            for (int i = 0; i < 7; ++i)
                if (c->m_flags[i]) {
                    ++nUsed;
                    Count(objects, extensions, ObjectAtPoolOffset(c->m_objects[i]));
                }
            nSlotCapacity += 7;
            nSlotEmpty += 7 - nUsed;
            ++aChunks[nUsed];
            ++nChunks;
        }
        ++aSlots[std::min(nChunks, 15)];
        nCapacity += nSlotCapacity;
        nEmpty += nSlotEmpty;
        if (bGrid && nChunks > 0) {
            // The test on nChunks keeps the divisor at 7 or more. Ten objects in two chunks give
            // 10 * 100 / 14 = 71 percent.
            const int32_t nUse = (nSlotCapacity - nSlotEmpty) * 100 / nSlotCapacity;
            nMin = std::min(nMin, nUse);
            nMax = std::max(nMax, nUse);
            nSum += nUse;
            ++nCounted;
        }
    };
    // These two slots count in the totals and histograms but not in the average, minimum and
    // maximum, which cover grid slots alone.
    gather(m_outsideSlot, false);
    gather(m_noPosSlot, false);
    for (const CMapSlot& slot : m_Slots)
        gather(slot, true);
    for (const GameObject* p : m_garbageNew)
        Count(waitingObjects, waitingExtensions, p);
    for (const auto& list : m_garbage)
        for (const GameObject* p : list)
            Count(waitingObjects, waitingExtensions, p);

    std::string s = "\n*************** Map Usage ***************\n";
    WriteTally(s, objects, "GameObject");
    s += "\n";
    WriteTally(s, extensions, "GameObjectEx");
    s += "\n\nWaiting for GC:\n";
    WriteTally(s, waitingObjects, "GameObject");
    s += "\n";
    WriteTally(s, waitingExtensions, "GameObjectEx");
    s += "\n\n";
    // Each chunk added 7 to nCapacity, so dividing gives the exact chunk count. The max avoids a
    // division by zero on an empty map.
    Appendf(s, "Chunks created: %d(x%d Objects supported: %d), Wasted Objects: %d, Used: %d%%\n", nCapacity / 7, 7,
            nCapacity, nEmpty, (nCapacity - nEmpty) * 100 / std::max(nCapacity, 1));
    // The average is taken over slots, not objects: a slot of one chunk weighs as much as a slot
    // of ten.
    Appendf(s, "Chunk usage --> Avg : %d%%, Min: %d%%, Max: %d%%\n", nSum / std::max(nCounted, 1), nMin, nMax);
    s += "Histogram of chunks, by object count in each chunk:\n";
    WriteTable(s, aChunks, 8);
    s += "Histogram of slots, by chunk count in each slot:\n";
    WriteTable(s, aSlots, 16);
    const MapChunkPoolStats st = GetMapChunkPoolStats();
    Appendf(s, "MapSlot::Chunk in use %d / %d, max used %d, allocated %d, slots compacted %d\n", st.m_nInUse,
            st.m_nCapacity, st.m_nMaxUsed, st.m_nTaken, st.m_nCompacted);
    s += "****************************************************\n";
    return s;
}

std::string ReportGameObjectStats()
{
    std::map<TAV::StrID, int32_t> objects, extensions;
    class Gather : public IMapEnum {
    public:
        Gather(std::map<TAV::StrID, int32_t>& o, std::map<TAV::StrID, int32_t>& e) : m_o(o), m_e(e) {}
        EEnumerationStatus Visit(GameObject* p) override
        {
            const TAV::StrID name = p->m_pClass ? p->m_pClass->m_Name : TAV::StrID();
            ++m_o[name];
            if (p->HasOwnEx())
                ++m_e[name];
            return esContinue;
        }
        std::map<TAV::StrID, int32_t>& m_o;
        std::map<TAV::StrID, int32_t>& m_e;
    } gather(objects, extensions);
    // Both passes feed the same visitor, so their counts add up. Without a realm or map the report
    // is still written, with totals of 0.
    if (const Realm* pRealm = GameSession::GetRealm(); pRealm && pRealm->m_pMap) {
        pRealm->m_pMap->EnumAll(gather);
        pRealm->m_pMap->EnumWithoutPos(gather);
    }
    std::string s;
    // szHeader must hold exactly one %d, for the total; it is no literal at the Appendf call.
    auto write = [&](const std::map<TAV::StrID, int32_t>& m, const char* szHeader) {
        std::vector<std::pair<TAV::StrID, int32_t>> v(m.begin(), m.end());
        // Unlike WriteTally this sorts by falling count; classes with equal counts come in no
        // fixed order.
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        int32_t nTotal = 0;
        for (const auto& e : v)
            nTotal += e.second;
        Appendf(s, szHeader, nTotal);
        for (size_t i = 0; i < std::min<size_t>(5, v.size()); ++i)
            Appendf(s, "%s: %d\n", v[i].first.c_str(), v[i].second);
    };
    write(objects, "\n\nGameObject: %d\nTop 5:\n");
    write(extensions, "\n\nGameObjectEx: %d\nTop 5:\n");
    return s;
}

}  // namespace ORB
