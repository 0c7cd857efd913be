// The minimap object list's start size and growth, and the redraw box in the minimap target's pixels.
#include "Gx/Terrain/gxMinimapObjects.h"

#include <algorithm>

namespace GX {

namespace {

constexpr size_t kStartRecords = 1800;

// Rounds toward zero as the 32-bit form did; the products are taken in 64 bits so a large map
// coordinate times the target size cannot overflow.
int32_t Scale(int64_t nCoord, int64_t nSize, int64_t nExtent, int64_t nRoundUp)
{
    return int32_t((nCoord * nSize + nRoundUp) / nExtent);
}

// Gives the list its start room before anything runs.
struct InitObjectListAtStart {
    InitObjectListAtStart() { Minimap::InitObjectList(); }
};

}  // namespace

std::vector<MinimapObject> g_MinimapObjects;
TAV::Box g_MinimapDirtyBox;
int32_t g_nMinimapSize = 256;

namespace {
const InitObjectListAtStart s_InitObjectList;
}  // namespace

namespace Minimap {

void InitObjectList()
{
    if (g_MinimapObjects.size() > kStartRecords)
        g_MinimapObjects.resize(kStartRecords);
    if (g_MinimapObjects.capacity() < kStartRecords)
        g_MinimapObjects.reserve(kStartRecords);
    g_MinimapObjects.resize(kStartRecords, MinimapObject{});
}

void AppendObject(const MinimapObject& record)
{
    const MinimapObject copy = record;  // the record may lie in the list that is about to move
    const size_t nRoom = g_MinimapObjects.capacity();
    if (g_MinimapObjects.size() == nRoom)
        g_MinimapObjects.reserve(std::max(nRoom + nRoom / 2, g_MinimapObjects.size() + 1));
    g_MinimapObjects.push_back(copy);
}

void GetDirtyPixelRect(const TAV::Box& mapBox, TAV::Box& out)
{
    const int64_t nWidth = mapBox.max.x, nHeight = mapBox.max.y;
    if (nWidth <= 0 || nHeight <= 0)
        return;
    const TAV::Box& d = g_MinimapDirtyBox;
    const int64_t nSize = g_nMinimapSize;
    out.min.x = Scale(d.min.x, nSize, nWidth, 0);
    out.max.x = Scale(d.max.x, nSize, nWidth, nWidth - 1);
    out.min.y = Scale(d.min.y, nSize, nHeight, 0);
    out.max.y = Scale(d.max.y, nSize, nHeight, nHeight - 1);
}

}  // namespace Minimap

}  // namespace GX
