// Debug statistics graphs: named value histories the scripts create, feed and delete, kept under one lock for the game and main threads.
#include "Gx/Debug/gxDebugGraph.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

namespace GX {

namespace {

// Keeps a map of named graph records behind one mutex, each record holding a ring of samples and a
// window on screen. The helpers whose names end in Locked expect the caller to hold g_graphLock
// already, since std::mutex must not be locked twice by one thread. Create places a graph under
// the existing ones, SetWindow moves or resizes it, PushValue feeds it and Delete restacks those
// that remain. Find and All return copies, so a reader can work on its snapshot after the lock is
// gone.
constexpr int32_t kFirstCount = 600;
constexpr int32_t kFirstX = 50;
constexpr int32_t kTopY = 150;
constexpr int32_t kFirstHeight = 150;
constexpr int32_t kGap = 10;

std::mutex g_graphLock;
std::map<TAV::StrID, DebugGraphRecord> g_graphs;

void SetWindowLocked(DebugGraphRecord& g, int32_t count, int32_t x, int32_t y, int32_t height)
{
    g.x = x;
    g.y = y;
    g.height = height;
    // A move or a new height keeps the history. Only a changed count refills the ring with NaN and
    // restarts it at slot 0, which keeps values.size() equal to count and writeIndex inside it.
    if (g.values.empty() || count != g.count) {
        g.count = count;
        g.values.assign(static_cast<size_t>(count), std::numeric_limits<float>::quiet_NaN());
        g.writeIndex = 0;
    }
}

bool Overlaps(const DebugGraphRecord& a, const DebugGraphRecord& b)
{
    // The width is the sample count, and touching edges do not overlap: x 50 with count 600 ends
    // at 650, so a graph starting at 650 is clear of it.
    return a.x < b.x + b.count && b.x < a.x + a.count;
}

// Stacks the graphs again from the top, placing them in their old top-to-bottom order so each settles under those above it.
void RestackLocked()
{
    std::vector<DebugGraphRecord*> order;
    for (auto& [name, g] : g_graphs)
        order.push_back(&g);
    // The order must be fixed before the loop below rewrites any y. Equal y values keep the map's
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [](const DebugGraphRecord* a, const DebugGraphRecord* b) { return a->y < b->y; });
    for (size_t i = 0; i < order.size(); ++i) {
        // Three overlapping graphs of height 150 at y 150, 310 and 470 lose the first: the others
        // settle at 150 and 150 + 150 + 10 = 310.
        int32_t y = kTopY;
        for (size_t k = 0; k < i; ++k)
            if (Overlaps(*order[i], *order[k]))
                y = std::max(y, order[k]->y + order[k]->height + kGap);
        order[i]->y = y;
    }
}

} // namespace

bool DebugGraph::Create(TAV::StrID name)
{
    std::lock_guard lock(g_graphLock);
    if (g_graphs.count(name))
        return false;
    const DebugGraphRecord* lowest = nullptr;
    // Lowest means the greatest top edge, y, without regard to height; on a tie the first in map
    // order stays.
    for (const auto& [n, g] : g_graphs)
        if (!lowest || g.y > lowest->y)
            lowest = &g;
    int32_t count = kFirstCount, x = kFirstX, y = kTopY, height = kFirstHeight;
    if (lowest) {
        count = lowest->count;
        x = lowest->x;
        height = lowest->height;
        y = lowest->y + lowest->height + kGap;
    }
    DebugGraphRecord& g = g_graphs[name];
    g.name = name;
    SetWindowLocked(g, count, x, y, height);
    return true;
}

bool DebugGraph::SetWindow(int32_t count, TAV::StrID name, int32_t x, int32_t y, int32_t height)
{
    if (count < 1)
        return false;
    std::lock_guard lock(g_graphLock);
    auto it = g_graphs.find(name);
    if (it == g_graphs.end())
        return false;
    SetWindowLocked(it->second, count, x, y, height);
    return true;
}

void DebugGraph::SetValueRange(TAV::StrID name, float minimum, float maximum)
{
    std::lock_guard lock(g_graphLock);
    auto it = g_graphs.find(name);
    if (it == g_graphs.end())
        return;
    it->second.minimum = minimum;
    it->second.maximum = maximum;
}

void DebugGraph::SetColors(TAV::StrID name, uint32_t c0, uint32_t c1, uint32_t c2)
{
    std::lock_guard lock(g_graphLock);
    auto it = g_graphs.find(name);
    if (it == g_graphs.end())
        return;
    it->second.colors[0] = c0;
    it->second.colors[1] = c1;
    it->second.colors[2] = c2;
}

void DebugGraph::PushValue(TAV::StrID name, float value)
{
    std::lock_guard lock(g_graphLock);
    auto it = g_graphs.find(name);
    if (it == g_graphs.end() || it->second.count < 1)
        return;
    DebugGraphRecord& g = it->second;
    g.values[static_cast<size_t>(g.writeIndex)] = value;
    // Once the ring has filled, writeIndex names the oldest sample, the next to be overwritten.
    // With count 600, slot 599 is followed by slot 0.
    g.writeIndex = (g.writeIndex + 1) % g.count;
}

void DebugGraph::Delete(TAV::StrID name)
{
    std::lock_guard lock(g_graphLock);
    // Restacking also replaces y values set through SetWindow, so it is skipped when the name was
    // unknown and nothing was erased.
    if (g_graphs.erase(name))
        RestackLocked();
}

void DebugGraph::ClearValues()
{
    std::lock_guard lock(g_graphLock);
    for (auto& [name, g] : g_graphs) {
        std::fill(g.values.begin(), g.values.end(), std::numeric_limits<float>::quiet_NaN());
        g.writeIndex = 0;
    }
}

void DebugGraph::DeleteAll()
{
    std::lock_guard lock(g_graphLock);
    g_graphs.clear();
}

std::optional<DebugGraphRecord> DebugGraph::Find(TAV::StrID name)
{
    std::lock_guard lock(g_graphLock);
    auto it = g_graphs.find(name);
    if (it == g_graphs.end())
        return std::nullopt;
    return it->second;
}

std::vector<DebugGraphRecord> DebugGraph::All()
{
    std::lock_guard lock(g_graphLock);
    std::vector<DebugGraphRecord> out;
    out.reserve(g_graphs.size());
    for (const auto& [name, g] : g_graphs)
        out.push_back(g);
    return out;
}

} // namespace GX
