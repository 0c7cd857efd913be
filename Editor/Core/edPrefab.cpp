// The prefab clipboard's operations: cutting from the terrain, the text form, loading, moving with the edge fade, exact and turned pastes with their undo record, carrying placements along, the point test and the type disc copy.
#include "Editor/Core/edPrefab.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edTerrainOps.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptLib/Base64.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Terminal/tmInput.h"
#include "lauxlib.h"
#include "lua.h"

namespace EDIT {

namespace {

// The type that marks prefab cells carrying nothing.
constexpr char kTransparentTypeName[] = "RandomMap";

// Takes 64 bits so that a caller's sum or difference is complete before it is clamped; narrowed to
// 16 bits first, -1 would become 65535 instead of 0.
uint16_t LimitHeight(int64_t v)
{
    return uint16_t(std::clamp<int64_t>(v, 0, kPrefabMaxHeight));
}

// Box corners and offsets are computed in 64 bits and brought back through here, so a position
// near the edge of the 32-bit range sticks at the limit instead of wrapping to the other side.
int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Degrees to radians, in double precision.
double Radians(double fDegrees)
{
    return fDegrees * std::numbers::pi / 180.0;
}

// A grid coordinate computed through sines and cosines: one within a millionth of a whole cell
// is that cell, so a quarter turn samples the cells themselves rather than a hair beside them.
double SnapToCell(double v)
{
    // The cosine of a quarter turn comes out near 6e-17 rather than 0, so a coordinate meant to be
    // 3 can arrive as 2.9999999999. The callers take the floor next, which would pick cell 2
    // without this step.
    const double r = std::round(v);
    return std::abs(v - r) < 1e-6 ? r : v;
}

// Integer division rounding toward minus infinity.
int64_t FloorDiv(int64_t a, int64_t b)
{
    // C++ division truncates toward zero, so the quotient is lowered by one when there is a
    // remainder and the signs differ. With b = 300, a = -1 gives 0 and then -1, while a = -300
    // divides evenly and stays -1.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The base64 text of a grid of 16-bit cells, little-endian whatever the machine.
void EncodeHeights(std::string& sOut, const std::vector<uint16_t>& cells)
{
    std::vector<uint8_t> bytes(cells.size() * 2);
    // The low byte goes first: 0x1234 is written as 34 12. Load puts the bytes together in the
    // same order, so the two must change together.
    for (size_t i = 0; i < cells.size(); ++i) {
        bytes[2 * i] = uint8_t(cells[i] & 0xFF);
        bytes[2 * i + 1] = uint8_t(cells[i] >> 8);
    }
    ORB::Base64Encode(sOut, bytes.data(), uint32_t(bytes.size()), true);
}

// Decodes a text into exactly uSize bytes; false when it holds fewer.
bool DecodeExactly(const std::string& sText, std::vector<uint8_t>& out, size_t uSize)
{
    // The buffer is sized and zeroed before decoding. A size of zero succeeds without looking at
    // the text, and a negative count from the decoder is a failure like a short one.
    out.assign(uSize, 0);
    if (uSize == 0)
        return true;
    const int32_t nDecoded = ORB::Base64Decode(sText, out.data(), uint32_t(uSize));
    return nDecoded >= 0 && size_t(nDecoded) >= uSize;
}

}  // namespace

// The 0.1 added before truncating keeps a positive product that lands just under a whole number,
// through float rounding, from losing a unit: 1.5 metres gives 150.1 and then 150.
int32_t MetresToWorldUnits(float fMetres)
{
    return TAV::TruncToIntSat(fMetres * 100.0f + 0.1f);
}

Prefab::Prefab() = default;
Prefab::~Prefab() = default;

// Returns the clipboard to an unplaced, unturned, unscaled state with no grids. CopyFromTerrain
// and Load call it before they set their own sizes, and both must clear m_bEmpty afterwards. The
// carried objects and the terrain backups are left alone here; Clear drops those.
void Prefab::Reset()
{
    m_nWidth = m_nHeight = m_nTypeWidth = m_nTypeHeight = 0;
    m_nHeightOffset = 0;
    m_nBaseHeight = 0;
    m_bEmpty = true;
    // The invalid height marks the prefab as not yet placed: the next MoveTo then starts with a
    // height offset of zero.
    m_Position = TAV::Point(0, 0, TAV::nInvalidZ);
    m_fAngle = 0.0f;
    m_fScale = 1.0f;
    // The look-up answers 0 also when no type has the name: then no cell is transparent, rather
    // than every cell of the first type.
    const int nIndex = ORB::GetTerrainTypeIndex(kTransparentTypeName);
    // A type cell is a byte from 0 to 255, so -1 matches none of them and every cell counts as
    // carrying something.
    m_nTransparentType = ORB::GetTerrainTypeDef(nIndex).name == kTransparentTypeName ? nIndex : -1;
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint16_t>().swap(m_WorkingHeights);
    std::vector<uint16_t>().swap(m_LoadedHeights);
    std::vector<uint8_t>().swap(m_Types);
    // The terrain backups are taken, at the terrain's size, by each paste: a prefab that is only
    // cut and exported never holds a copy of the whole map.
}

// Goes further than Reset in freeing the terrain backups and dropping the carried objects, but
// leaves sizes, position, angle and scale at their last values. Apply, ContainsPoint and
// CopyTypeCircle turn away on m_bEmpty, so those leftovers aren't used there.
void Prefab::Clear()
{
    std::vector<uint16_t>().swap(m_WorkingHeights);
    std::vector<uint16_t>().swap(m_LoadedHeights);
    std::vector<uint8_t>().swap(m_Types);
    std::vector<uint16_t>().swap(m_HeightBackup);
    std::vector<uint16_t>().swap(m_WaterBackup);
    std::vector<uint8_t>().swap(m_TypeBackup);
    m_bEmpty = true;
    m_Objects.Clear();
    m_ObjectRecords.clear();
}

// Cuts a region of the current terrain into the clipboard. The heights go into the working grid
// only; m_LoadedHeights stays empty as Reset left it, so a later MoveTo moves the prefab but Fade
// returns early and the cut heights keep their values.
void Prefab::CopyFromTerrain(const TAV::Box& tileRegion)
{
    Reset();
    m_Objects.Clear();
    // Only whole tiles count: the division drops a partial tile at the far edge, and an inverted
    // region gives size 0 rather than a negative one.
    m_nWidth = std::max(int32_t((int64_t(tileRegion.max.x) - tileRegion.min.x) / kPrefabTile), 0);
    m_nHeight = std::max(int32_t((int64_t(tileRegion.max.y) - tileRegion.min.y) / kPrefabTile), 0);
    m_nTypeWidth = m_nWidth;
    m_nTypeHeight = m_nHeight;
    const int32_t nUnitsW = m_nWidth * kPrefabTile, nUnitsH = m_nHeight * kPrefabTile;
    // The position is the middle of the cut tiles, not of the region passed in, which may be a
    // partial tile larger. The pastes and the point test all measure from this centre.
    m_Position = TAV::Point(tileRegion.min.x + nUnitsW / 2, tileRegion.min.y + nUnitsH / 2, TAV::nInvalidZ);
    const size_t uCells = size_t(m_nWidth) * size_t(m_nHeight);
    // Both grids start at zero, and cells lying outside the map keep that value, since the loop
    // below only copies what is in range.
    m_WorkingHeights.assign(uCells, 0);
    m_Types.assign(uCells, 0);
    m_bEmpty = false;
    ORB::Terrain* pTerrain = CurrentTerrain();
    if (!pTerrain)
        return;
    const int32_t x0 = tileRegion.min.x / kPrefabTile, y0 = tileRegion.min.y / kPrefabTile;
    for (int32_t j = 0; j < m_nHeight; ++j)
        for (int32_t i = 0; i < m_nWidth; ++i) {
            const int64_t x = int64_t(x0) + i, y = int64_t(y0) + j;
            const size_t uCell = size_t(j) * size_t(m_nWidth) + size_t(i);
            if (pTerrain->m_pHeightMap && x >= 0 && y >= 0 && x < pTerrain->GetHMapWidth() &&
                y < pTerrain->GetHMapHeight())
                m_WorkingHeights[uCell] = LimitHeight(pTerrain->m_pHeightMap[y * pTerrain->GetHMapWidth() + x]);
            // The type map is tested against its own size and its own pointer, because it can be
            // absent or sized differently from the height map.
            if (pTerrain->m_pTypeMap && x >= 0 && y >= 0 && x < pTerrain->GetTMapWidth() && y < pTerrain->GetTMapHeight())
                m_Types[uCell] = pTerrain->m_pTypeMap[y * pTerrain->GetTMapWidth() + x];
        }
}

// Writes the working heights, so for a loaded prefab the text holds the offset and edge fade of
// the last MoveTo. The two grid sizes are in cells, as Load expects them back, while worldSize is
// in world units. Angle and scale are not part of the result.
PrefabTexts Prefab::Export() const
{
    PrefabTexts out;
    EncodeHeights(out.sHeights, m_WorkingHeights);
    out.heightsSize = TAV::Point(m_nWidth, m_nHeight, TAV::nInvalidZ);
    ORB::Base64Encode(out.sTypes, m_Types.data(), uint32_t(m_Types.size()), true);
    out.typesSize = TAV::Point(m_nTypeWidth, m_nTypeHeight, TAV::nInvalidZ);
    out.worldSize = TAV::Point(m_nWidth * kPrefabTile, m_nHeight * kPrefabTile, TAV::nInvalidZ);
    out.position = m_Position;
    return out;
}

// Returns nullptr on success, otherwise a fixed text with the reason. The types are optional: a
// types size with no cells needs no text.
const char* Prefab::Load(const std::string* psHeights, const TAV::Point& heightsSize, const std::string* psTypes,
                         const TAV::Point& typesSize)
{
    // Everything is checked and decoded aside first: a refused prefab leaves the clipboard as it
    // was.
    if (!psHeights)
        return "no heights text";
    // Negative sizes must be refused before the products below, where the conversion to size_t
    // would turn them into huge counts.
    if (heightsSize.x < 0 || heightsSize.y < 0 || typesSize.x < 0 || typesSize.y < 0)
        return "negative size";
    ORB::Terrain* pTerrain = CurrentTerrain();
    if (!pTerrain)
        return "no map";
    // Bounding the sizes by the map also bounds the buffers allocated for decoding, whatever sizes
    // a script passes.
    if (heightsSize.x > pTerrain->GetHMapWidth() || heightsSize.y > pTerrain->GetHMapHeight() ||
        typesSize.x > pTerrain->GetTMapWidth() || typesSize.y > pTerrain->GetTMapHeight())
        return "the prefab is larger than the map";
    const size_t uCells = size_t(heightsSize.x) * size_t(heightsSize.y);
    const size_t uTypeCells = size_t(typesSize.x) * size_t(typesSize.y);
    std::vector<uint8_t> heightBytes, types;
    if (!DecodeExactly(*psHeights, heightBytes, uCells * 2))
        return "the heights text is shorter than its size";
    if (uTypeCells > 0 && (!psTypes || !DecodeExactly(*psTypes, types, uTypeCells)))
        return "the types text is shorter than its size";
    // Nothing can be refused from here on. Reset must come before the assignments, since it zeroes
    // the sizes and sets m_bEmpty; it also makes the position invalid, so the first MoveTo adds no
    // height offset.
    Reset();
    m_nWidth = heightsSize.x;
    m_nHeight = heightsSize.y;
    m_nTypeWidth = typesSize.x;
    m_nTypeHeight = typesSize.y;
    m_LoadedHeights.resize(uCells);
    // Joins the bytes low first, so 34 12 becomes 0x1234, and clamps the result to the height
    // limit.
    for (size_t i = 0; i < uCells; ++i)
        m_LoadedHeights[i] = LimitHeight(heightBytes[2 * i] | (heightBytes[2 * i + 1] << 8));
    m_Types = std::move(types);
    m_WorkingHeights = m_LoadedHeights;
    // The lowest cell is the level the edges fade to and the level the turned paste subtracts.
    // min_element on an empty grid would return end(), which must not be read, hence the test.
    m_nBaseHeight = m_LoadedHeights.empty() ? 0 : *std::min_element(m_LoadedHeights.begin(), m_LoadedHeights.end());
    m_bEmpty = false;
    return nullptr;
}

// Places the prefab and collects the height change since the first placing. With successive
// heights 1000, 1200 and 1150 the offset goes 0, 200, 150, so it equals the current height minus
// the first valid one. Fade then rebuilds the working heights with it.
void Prefab::MoveTo(const TAV::Point& point)
{
    // A point without a height restarts the offset as an unplaced prefab does, rather than
    // counting the invalid height as a move.
    if (m_Position.z == TAV::nInvalidZ || point.z == TAV::nInvalidZ)
        m_nHeightOffset = 0;
    else
        m_nHeightOffset = Saturate(int64_t(m_nHeightOffset) + int64_t(point.z) - m_Position.z);
    m_Position = point;
    Fade();
}

// Rebuilds the working heights from the loaded ones plus the height offset, then bends the border
// down to the base height. Starting from m_LoadedHeights on every call keeps repeated moves from
// fading an already faded edge.
void Prefab::Fade()
{
    const int32_t w = m_nWidth, h = m_nHeight;
    // Both sides need at least 30 cells; under that, or without loaded heights, the working grid
    // is left as it is, with neither offset nor fade.
    if (w / 6 < 5 || h / 6 < 5 || m_LoadedHeights.size() != size_t(w) * size_t(h))
        return;
    m_WorkingHeights.resize(m_LoadedHeights.size());
    for (size_t i = 0; i < m_LoadedHeights.size(); ++i)
        m_WorkingHeights[i] = LimitHeight(int64_t(m_LoadedHeights[i]) + m_nHeightOffset);
    // The bands are 5 to 15 cells deep. As each side has at least 30 cells, opposite bands cannot
    // overlap and every index below stays inside the grid.
    const int32_t R = std::min(w / 6, 15), K = std::min(h / 6, 15);
    const int32_t nBase = m_nBaseHeight;
    auto cell = [&](int32_t x, int32_t y) -> uint16_t& { return m_WorkingHeights[size_t(y) * size_t(w) + size_t(x)]; };
    // Gives the height at step i of n from the edge, along a quarter sine: the edge itself (i = 0)
    // is exactly the base. With base 1000, an inner height of 1600 and i = 5 of n = 15, the sine
    // is about 0.5 and the result about 1300.
    auto faded = [&](int32_t nFrom, int32_t i, int32_t n) {
        const float f = std::sin(float(std::numbers::pi / 2) * float(i) / float(n));
        return LimitHeight(int64_t(nBase) + int64_t(float(nFrom - nBase) * f));
    };
    // Each row of a band is computed from the first row past or at its inner end, not from its own
    // heights. Row h - R belongs to the lower band, but it is written only at the last step, after
    // its last use as the source.
    for (int32_t i = 0; i < R; ++i)
        for (int32_t x = 0; x < w; ++x) {
            cell(x, i) = faded(cell(x, R), i, R);
            cell(x, h - 1 - i) = faded(cell(x, h - R), i, R);
        }
    // The columns run over the rows already faded, so in the corners both factors apply and the
    // height approaches the base faster than along a plain edge.
    for (int32_t i = 0; i < K; ++i)
        for (int32_t y = 0; y < h; ++y) {
            cell(i, y) = faded(cell(K, y), i, K);
            cell(w - 1 - i, y) = faded(cell(w - K, y), i, K);
        }
}

// Writes the prefab's heights into the terrain and returns the box that Apply uses for the undo
// record and the invalidation. The box is returned even when the grid sizes don't fit and nothing
// is written. The exact paste replaces heights; the turned one adds to them.
TAV::Box Prefab::ApplyHeights(ORB::Terrain& t, bool bExact)
{
    const int32_t nHW = t.GetHMapWidth(), nHH = t.GetHMapHeight();
    uint16_t* pHeights = t.m_pHeightMap;
    const TAV::Point c = m_Position;
    if (bExact) {
        const TAV::Box box(TAV::Point(Saturate(int64_t(c.x) - int64_t(m_nWidth) * 150),
                                      Saturate(int64_t(c.y) - int64_t(m_nHeight) * 150), TAV::nInvalidZ),
                           TAV::Point(Saturate(int64_t(c.x) + int64_t(m_nWidth) * 150),
                                      Saturate(int64_t(c.y) + int64_t(m_nHeight) * 150), TAV::nInvalidZ));
        // The exact paste reads the loaded heights, so the offset and edge fade in the working
        // grid have no effect on it.
        if (m_LoadedHeights.size() != size_t(m_nWidth) * size_t(m_nHeight))
            return box;
        const int64_t x0 = c.x / kPrefabTile - m_nWidth / 2, y0 = c.y / kPrefabTile - m_nHeight / 2;
        for (int32_t j = 0; j < m_nHeight; ++j)
            for (int32_t i = 0; i < m_nWidth; ++i) {
                const int64_t x = x0 + i, y = y0 + j;
                if (x < 0 || y < 0 || x >= nHW || y >= nHH)
                    continue;
                // Cells of the transparent type leave the terrain as it is, and so do cells beyond
                // the type grid, which may be smaller than the height grid.
                if (i >= m_nTypeWidth || j >= m_nTypeHeight ||
                    m_Types[size_t(j) * size_t(m_nTypeWidth) + size_t(i)] == m_nTransparentType)
                    continue;
                pHeights[y * nHW + x] = LimitHeight(m_LoadedHeights[size_t(j) * size_t(m_nWidth) + size_t(i)]);
            }
        return box;
    }
    // The turned and scaled grid, centred on the position: every vertex of its bounding box
    // samples the grid at its offset turned back and unscaled.
    const double dAngle = Radians(m_fAngle), dCos = std::cos(dAngle), dSin = std::sin(dAngle);
    const double dScale = m_fScale;
    const double hx = m_nWidth * 150.0 * dScale, hy = m_nHeight * 150.0 * dScale;
    // Half extents of the box around the turned rectangle. At 0 degrees they are hx and hy; at 90
    // degrees the cosine vanishes and they swap.
    const double ex = std::abs(hx * dCos) + std::abs(hy * dSin), ey = std::abs(hx * dSin) + std::abs(hy * dCos);
    const int64_t vx0 = int64_t(std::floor((c.x - ex) / kPrefabTile)), vx1 = int64_t(std::ceil((c.x + ex) / kPrefabTile));
    const int64_t vy0 = int64_t(std::floor((c.y - ey) / kPrefabTile)), vy1 = int64_t(std::ceil((c.y + ey) / kPrefabTile));
    // The box reaches one cell further on every side than the vertices visited below.
    const TAV::Box box(TAV::Point(Saturate((vx0 - 1) * kPrefabTile), Saturate((vy0 - 1) * kPrefabTile), TAV::nInvalidZ),
                       TAV::Point(Saturate((vx1 + 1) * kPrefabTile), Saturate((vy1 + 1) * kPrefabTile), TAV::nInvalidZ));
    // The scale is a divisor below, so zero must not get past this point; the size test keeps the
    // cell look-ups in range.
    if (dScale <= 0.0 || m_WorkingHeights.size() != size_t(m_nWidth) * size_t(m_nHeight))
        return box;
    const int32_t w = m_nWidth, h = m_nHeight;
    auto cell = [&](int64_t x, int64_t y) { return double(m_WorkingHeights[size_t(y) * size_t(w) + size_t(x)]); };
    for (int64_t y = std::max<int64_t>(vy0, 0); y <= std::min<int64_t>(vy1, nHH - 1); ++y)
        for (int64_t x = std::max<int64_t>(vx0, 0); x <= std::min<int64_t>(vx1, nHW - 1); ++x) {
            const double dx = double(x * kPrefabTile - c.x), dy = double(y * kPrefabTile - c.y);
            // Walking the terrain and turning each offset back leaves no holes, as walking the
            // prefab's cells forward could when scaled up. For a 10 by 10 grid at 90 degrees and
            // scale 1, a vertex one tile along +y from the centre gives u = 6, v = 5.
            const double u = SnapToCell((dx * dCos + dy * dSin) / dScale / kPrefabTile + w / 2);
            const double v = SnapToCell((-dx * dSin + dy * dCos) / dScale / kPrefabTile + h / 2);
            const double fu = std::floor(u), fv = std::floor(v);
            if (fu < 0 || fv < 0 || fu >= w || fv >= h)
                continue;
            const int64_t i = int64_t(fu), j = int64_t(fv);
            // On the last column or row the neighbour is the cell itself, so the blend never reads
            // past the grid.
            const int64_t i1 = i + 1 < w ? i + 1 : i, j1 = j + 1 < h ? j + 1 : j;
            const double su = u - fu, sv = v - fv;
            // Blends the four surrounding cells by their distance: with u a quarter of the way
            // from a cell of 100 to one of 200, and v on a whole row, the result is 125.
            const double dBlend = (cell(i, j) * (1 - su) + cell(i1, j) * su) * (1 - sv) +
                                  (cell(i, j1) * (1 - su) + cell(i1, j1) * su) * sv;
            uint16_t& uVertex = pHeights[y * nHW + x];
            // The paste adds the height above the base to what is already there. At scale 1, a
            // blend of 1500 with base 1000 raises a vertex of 2000 to 2500, and an edge cell faded
            // to the base changes nothing. Pasting again adds again.
            uVertex = LimitHeight(int64_t(std::trunc(std::trunc(dBlend) * dScale - m_nBaseHeight + uVertex)));
        }
    return box;
}

// Writes the prefab's types over the terrain's, skipping the transparent one. The caller must have
// checked that the terrain has a type map.
void Prefab::ApplyTypes(ORB::Terrain& t, bool bExact)
{
    const int32_t nTW = t.GetTMapWidth(), nTH = t.GetTMapHeight();
    const TAV::Point c = m_Position;
    // The effective type map, where there is one, gets the same value at the same index, so the
    // two agree on every tile written here.
    auto put = [&](int64_t x, int64_t y, uint8_t uType) {
        const size_t uAt = size_t(y) * size_t(nTW) + size_t(x);
        t.m_pTypeMap[uAt] = uType;
        if (t.m_pEffectiveTypeMap)
            t.m_pEffectiveTypeMap[uAt] = uType;
    };
    if (m_Types.size() != size_t(m_nTypeWidth) * size_t(m_nTypeHeight))
        return;
    if (bExact) {
        const int64_t x0 = c.x / kPrefabTile - m_nTypeWidth / 2, y0 = c.y / kPrefabTile - m_nTypeHeight / 2;
        for (int32_t j = 0; j < m_nTypeHeight; ++j)
            for (int32_t i = 0; i < m_nTypeWidth; ++i) {
                const int64_t x = x0 + i, y = y0 + j;
                const uint8_t uType = m_Types[size_t(j) * size_t(m_nTypeWidth) + size_t(i)];
                if (uType != m_nTransparentType && x >= 0 && y >= 0 && x < nTW && y < nTH)
                    put(x, y, uType);
            }
        return;
    }
    const double dAngle = Radians(m_fAngle), dCos = std::cos(dAngle), dSin = std::sin(dAngle);
    const double dScale = m_fScale;
    if (dScale <= 0.0)
        return;
    const double hx = m_nTypeWidth * 150.0 * dScale, hy = m_nTypeHeight * 150.0 * dScale;
    const double ex = std::abs(hx * dCos) + std::abs(hy * dSin), ey = std::abs(hx * dSin) + std::abs(hy * dCos);
    // Clipping the range to the map here means put needs no bounds test in the loop.
    const int64_t tx0 = std::max<int64_t>(int64_t(std::floor((c.x - ex) / kPrefabTile)), 0);
    const int64_t tx1 = std::min<int64_t>(int64_t(std::ceil((c.x + ex) / kPrefabTile)), nTW - 1);
    const int64_t ty0 = std::max<int64_t>(int64_t(std::floor((c.y - ey) / kPrefabTile)), 0);
    const int64_t ty1 = std::min<int64_t>(int64_t(std::ceil((c.y + ey) / kPrefabTile)), nTH - 1);
    for (int64_t y = ty0; y <= ty1; ++y)
        for (int64_t x = tx0; x <= tx1; ++x) {
            // The prefab tile under the terrain tile's centre.
            const double dx = double(x * kPrefabTile + 150 - c.x), dy = double(y * kPrefabTile + 150 - c.y);
            // A type is an index and can't be blended, so one whole tile is taken. The floor
            // matters left of the centre: with width 10 and no turn, an offset of -0.5 tiles gives
            // -1 + 5 = 4, and +0.5 gives 0 + 5 = 5. Truncation would send both to 5.
            const double u = std::floor(SnapToCell((dx * dCos + dy * dSin) / dScale / kPrefabTile)) + m_nTypeWidth / 2;
            const double v = std::floor(SnapToCell((-dx * dSin + dy * dCos) / dScale / kPrefabTile)) + m_nTypeHeight / 2;
            if (u < 0 || v < 0 || u >= m_nTypeWidth || v >= m_nTypeHeight)
                continue;
            const uint8_t uType = m_Types[size_t(v) * size_t(m_nTypeWidth) + size_t(u)];
            if (uType != m_nTransparentType)
                put(x, y, uType);
        }
}

// Pastes the prefab and records the change for undo. The point is used only by the exact paste,
// which moves the prefab there first; the other one pastes at the position, angle and scale
// already set. Returns the changed box, or one with both corners at (0, 0) when there is nothing
// to paste or no height map.
TAV::Box Prefab::Apply(const TAV::Point& point, bool bExact)
{
    const TAV::Box none(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ));
    ORB::Terrain* pTerrain = CurrentTerrain();
    if (m_bEmpty || !pTerrain || !pTerrain->m_pHeightMap)
        return none;
    if (bExact) {
        // This must precede ApplyHeights, which takes its box from m_Position. Angle and scale are
        // reset too, so later calls to TransformPlacement agree with the unturned paste.
        MoveTo(point);
        m_fAngle = 0.0f;
        m_fScale = 1.0f;
    }
    ORB::Terrain& t = *pTerrain;
    const size_t uVertices = size_t(t.GetHMapWidth()) * size_t(t.GetHMapHeight());
    const size_t uWater = size_t(t.GetWMapWidth()) * size_t(t.GetWMapHeight());
    const size_t uTiles = size_t(t.GetTMapWidth()) * size_t(t.GetTMapHeight());
    // The backups are taken at the terrain's current size.
    m_HeightBackup.assign(t.m_pHeightMap, t.m_pHeightMap + uVertices);
    // The backups have to be complete before ApplyHeights writes, as the undo operation is built
    // from the maps before and after.
    if (t.m_pWaterHeightMap)
        m_WaterBackup.assign(t.m_pWaterHeightMap, t.m_pWaterHeightMap + uWater);
    const TAV::Box box = ApplyHeights(t, bExact);
    TAV::RefPtr<IEditOp> pHeightOp =
        MakeHeightEditOp(m_HeightBackup.data(), t.m_pWaterHeightMap ? m_WaterBackup.data() : nullptr, t.m_pHeightMap,
                         t.m_pWaterHeightMap, box, t.GetMapWidth(), t.GetMapHeight());
    TAV::RefPtr<IEditOp> pTypeOp;
    // With terrain types switched off, or no type map, pTypeOp stays null and only the heights are
    // recorded.
    if (ORB::g_nNoTerrainTypes.m_nValue == 0 && t.m_pTypeMap) {
        m_TypeBackup.assign(t.m_pTypeMap, t.m_pTypeMap + uTiles);
        ApplyTypes(t, bExact);
        pTypeOp = MakeTypeEditOp(m_TypeBackup.data(), t.m_pTypeMap, box, t.GetMapWidth(), t.GetMapHeight());
    }
    // Invalidation waits until both maps are written, so nothing derived from them is rebuilt from
    // a half-finished paste.
    t.InvalidateType(box);
    t.InvalidateHeight(box);
    t.InvalidatePassability(box);
    // The mask has all bits set, reporting every kind of change, whereas CopyTypeCircle reports
    // types only.
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->OnTerrainChanged(box, uint32_t(-1));
    // Heights and types go into the queue as one operation, so a single undo takes back the whole
    // paste.
    if (g_pEditor) {
        if (pTypeOp)
            g_pEditor->GetUndoQueue().Push(TAV::RefPtr<IEditOp>(new TupleEditOp(pHeightOp, pTypeOp)));
        else
            g_pEditor->GetUndoQueue().Push(pHeightOp);
    }
    return box;
}

// Carries one object's placement from the place the prefab was cut to the place it is now, with
// its turn and scale. The origin is the prefab's centre at the time of the cut. The prefab itself
// doesn't change.
PrefabPlacement Prefab::TransformPlacement(const TAV::Point& origin, int32_t nAngle, const TAV::Point& axis,
                                           int32_t nScale, const TAV::Point& position) const
{
    PrefabPlacement out;
    const double dTheta = Radians(m_fAngle), dCos = std::cos(dTheta), dSin = std::sin(dTheta);
    const int64_t dx = int64_t(position.x) - origin.x, dy = int64_t(position.y) - origin.y;
    const bool bHasZ = position.z != TAV::nInvalidZ;
    int64_t h = 0;
    if (bHasZ) {
        int64_t nGround = 0;
        // The offset from the centre becomes an offset from the grid's corner, where the height
        // samples start.
        const TAV::Point at(Saturate(dx + int64_t(m_nWidth) * 150), Saturate(dy + int64_t(m_nHeight) * 150));
        // Sampling between cells is used from 2 by 2 cells up; a smaller grid gives its first
        // cell, and an empty one counts as ground at 0.
        if (m_nWidth >= 2 && m_nHeight >= 2 && m_WorkingHeights.size() == size_t(m_nWidth) * size_t(m_nHeight))
            nGround = ORB::SampleHeightMap(at, kPrefabTile, m_WorkingHeights.data(), m_nWidth, m_nHeight);
        else if (!m_WorkingHeights.empty())
            nGround = m_WorkingHeights[0];
        // What is carried along is the height above the prefab's ground: position 1200 over ground
        // 1000 gives 200, which at scale 1.5 ends up 300 above the new ground.
        h = int64_t(position.z) - nGround;
    }
    out.nScale = Saturate(int64_t(std::trunc(double(nScale) * m_fScale)));
    // The prefab's angle is in degrees and rotations here are in arc-minutes, hence the 60: 90
    // degrees gives 5400.
    TAV::ComposeRotation(TAV::Point(0, 0, 4096), nAngle, out.nAngle, out.axis, axis,
                         Saturate(int64_t(std::trunc(double(m_fAngle) * 60.0))));
    // This is the forward turn, the opposite of the one ApplyHeights uses for sampling. An offset
    // of (300, 0) at 90 degrees and scale 1 becomes (0, 300).
    const int32_t x = Saturate(int64_t(m_Position.x) + int64_t(std::trunc(m_fScale * (dx * dCos - dy * dSin))));
    const int32_t y = Saturate(int64_t(m_Position.y) + int64_t(std::trunc(m_fScale * (dx * dSin + dy * dCos))));
    int32_t z = TAV::nInvalidZ;
    if (bHasZ) {
        ORB::Terrain* pTerrain = CurrentTerrain();
        // The ground is read from the terrain at the time of the call, so the height found depends
        // on whether the paste has already been applied. A position without a height skips this
        // and stays without one.
        const int64_t nGround = pTerrain ? pTerrain->GetHeight(TAV::Point(x, y)) : 0;
        z = Saturate(int64_t(std::trunc(double(h) * m_fScale)) + nGround);
    }
    out.position = TAV::Point(x, y, z);
    return out;
}

// The exact test follows the prefab's tiles and treats transparent ones as outside; the other
// tests the turned and scaled rectangle only and ignores the types.
bool Prefab::ContainsPoint(const TAV::Point& p, bool bExact) const
{
    if (m_bEmpty)
        return false;
    const int64_t hx = int64_t(m_nWidth) * kPrefabTile / 2, hy = int64_t(m_nHeight) * kPrefabTile / 2;
    if (bExact) {
        // The lower edges belong to the prefab and the upper ones don't, so a point on the border
        // between two adjoining prefabs is in just one of them.
        if (p.x < m_Position.x - hx || p.x >= m_Position.x + hx || p.y < m_Position.y - hy || p.y >= m_Position.y + hy)
            return false;
        // A type grid narrower than the height grid can start to the right of the point. One unit
        // before its start must give tile -1, outside the type grid, where truncation would give
        // tile 0.
        const int64_t tx = FloorDiv(int64_t(p.x) - (m_Position.x - int64_t(m_nTypeWidth) * 150), kPrefabTile);
        const int64_t ty = FloorDiv(int64_t(p.y) - (m_Position.y - int64_t(m_nTypeHeight) * 150), kPrefabTile);
        if (tx < 0 || ty < 0 || tx >= m_nTypeWidth || ty >= m_nTypeHeight ||
            m_Types.size() != size_t(m_nTypeWidth) * size_t(m_nTypeHeight))
            return true;
        // Reached only with a valid tile; a point within the heights but beyond the type grid has
        // already counted as inside.
        return m_Types[size_t(ty) * size_t(m_nTypeWidth) + size_t(tx)] != m_nTransparentType;
    }
    if (m_fScale <= 0.0f)
        return false;
    // The angle is cut to whole degrees, as in GetOutline, so 45.7 is tested as 45.
    const double dTheta = Radians(double(int32_t(m_fAngle))), dCos = std::cos(dTheta), dSin = std::sin(dTheta);
    // The point is unscaled and turned back so it can be compared with the plain rectangle; the
    // test above keeps the divisor positive.
    const double dx = double(int64_t(p.x) - m_Position.x) / m_fScale, dy = double(int64_t(p.y) - m_Position.y) / m_fScale;
    const double u = dx * dCos + dy * dSin, v = -dx * dSin + dy * dCos;
    return u >= double(-hx) && u < double(hx) && v >= double(-hy) && v < double(hy);
}

// Copies a disc of prefab types onto the terrain, turning the place they are read from by fAngle.
// The source is measured from the prefab's centre, so (0, 0) reads its middle tile. Unlike Apply,
// it builds no undo operation.
void Prefab::CopyTypeCircle(const TAV::Point& destination, const TAV::Point& source, int32_t nRadius, float fAngle)
{
    ORB::Terrain* pTerrain = CurrentTerrain();
    if (m_bEmpty || !pTerrain || !pTerrain->m_pTypeMap || m_Types.size() != size_t(m_nTypeWidth) * size_t(m_nTypeHeight))
        return;
    ORB::Terrain& t = *pTerrain;
    const int64_t k = nRadius / kPrefabTile;
    const double dPhi = Radians(fAngle), dCos = std::cos(dPhi), dSin = std::sin(dPhi);
    const int64_t dx0 = destination.x / kPrefabTile, dy0 = destination.y / kPrefabTile;
    const int64_t sx0 = source.x / kPrefabTile + m_nTypeWidth / 2, sy0 = source.y / kPrefabTile + m_nTypeHeight / 2;
    for (int64_t j = -k - 1; j <= k + 1; ++j)
        for (int64_t i = -k - 1; i <= k + 1; ++i) {
            // Keeps tiles whose centres lie within k tiles: k = 2 gives 13 tiles, and a radius
            // under one tile gives just the middle one. The outer ring the loops add is rejected
            // here.
            if (i * i + j * j > k * k)
                continue;
            const int64_t x = dx0 + i, y = dy0 + j;
            if (x < 0 || y < 0 || x >= t.GetTMapWidth() || y >= t.GetTMapHeight())
                continue;
            // The destination offset is turned and truncated to whole tiles: at 90 degrees the
            // tile one step along x reads the prefab one step along y.
            const int64_t sx = sx0 + int64_t(std::trunc(i * dCos - j * dSin));
            const int64_t sy = sy0 + int64_t(std::trunc(i * dSin + j * dCos));
            if (sx < 0 || sy < 0 || sx >= m_nTypeWidth || sy >= m_nTypeHeight)
                continue;
            const uint8_t uType = m_Types[size_t(sy) * size_t(m_nTypeWidth) + size_t(sx)];
            const size_t uAt = size_t(y) * size_t(t.GetTMapWidth()) + size_t(x);
            t.m_pTypeMap[uAt] = uType;
            if (t.m_pEffectiveTypeMap)
                t.m_pEffectiveTypeMap[uAt] = uType;
        }
    const TAV::Box box(TAV::Point(Saturate(int64_t(destination.x) - nRadius), Saturate(int64_t(destination.y) - nRadius),
                                  TAV::nInvalidZ),
                       TAV::Point(Saturate(int64_t(destination.x) + nRadius), Saturate(int64_t(destination.y) + nRadius),
                                  TAV::nInvalidZ));
    // Only types were written, so heights and passability are not invalidated, and the realm gets
    // the mask for type changes.
    t.InvalidateType(box);
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->OnTerrainChanged(box, kTypeChangeMask);
}

// Gives the corners of the turned rectangle around the position, in order around the outline
// starting from the one at minimum x and y before turning, without heights.
void Prefab::GetOutline(TAV::Point aCorners[4]) const
{
    const int32_t hx = m_nWidth * 150, hy = m_nHeight * 150;
    const TAV::Point corners[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    const int32_t nScale = int32_t(m_fScale);
    for (int i = 0; i < 4; ++i) {
        const TAV::Point r = TAV::RotateXY(corners[i], int32_t(m_fAngle) * 60);
        aCorners[i] = TAV::Point(Saturate(int64_t(r.x) * nScale + m_Position.x),
                                 Saturate(int64_t(r.y) * nScale + m_Position.y), TAV::nInvalidZ);
    }
}

// Null without an editor, so each caller has to test it. The prefab belongs to the editor and must
// not be freed through this pointer.
Prefab* GetEditorPrefab()
{
    return g_pEditor ? &g_pEditor->GetPrefab() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The script functions.

namespace {

int l_IsPrefabActive(lua_State* L)
{
    const Prefab* pPrefab = GetEditorPrefab();
    return ORB::LuaPushBool(L, pPrefab && pPrefab->IsActive());
}

// A text argument, or none for nil; false for anything else.
bool ReadOptionalText(lua_State* L, int nIndex, std::string& sOut, bool& bPresent)
{
    bPresent = !lua_isnil(L, nIndex);
    // LuaGetStdString returns nullptr when it succeeds and is not called for nil, which leaves
    // sOut untouched.
    return !bPresent || ORB::LuaGetStdString(nIndex, L, sOut) == nullptr;
}

// Takes exactly five arguments: heights text, its size, a third that is not read, types text and
// its size. Wrong arguments fail with the label alone, a refused prefab with the reason from Load,
// and without an editor nothing happens.
int l_SetPrefabGrids(lua_State* L, const char* szLabel)
{
    std::string sHeights, sTypes;
    bool bHeights = false, bTypes = false;
    TAV::Point heightsSize, typesSize;
    if (lua_gettop(L) != 5 || !ReadOptionalText(L, 1, sHeights, bHeights) ||
        ORB::LuaGetPointValue(2, L, heightsSize) || !ReadOptionalText(L, 4, sTypes, bTypes) ||
        ORB::LuaGetPointValue(5, L, typesSize))
        return ORB::LuaFail(L, szLabel, "", ORB::LuaNeutral::Nil);
    Prefab* pPrefab = GetEditorPrefab();
    if (!pPrefab)
        return 0;
    if (const char* szReason = pPrefab->Load(bHeights ? &sHeights : nullptr, heightsSize, bTypes ? &sTypes : nullptr,
                                             typesSize))
        return ORB::LuaFail(L, szLabel, szReason, ORB::LuaNeutral::Nil);
    // Load leaves the prefab unplaced, so this first move sets the position with a zero height
    // offset, and its Fade gives the working heights their faded edge.
    pPrefab->MoveTo(PrefabDropPoint());
    return 0;
}

int l_ClearPrefab(lua_State*)
{
    if (Prefab* pPrefab = GetEditorPrefab())
        pPrefab->Clear();
    return 0;
}

int l_GetPrefabPos(lua_State* L)
{
    const Prefab* pPrefab = GetEditorPrefab();
    return ORB::LuaReturnPoint(L, pPrefab ? pPrefab->GetPosition() : TAV::Point(0, 0, TAV::nInvalidZ));
}

TAV::Box ApplyPrefabGrids(TAV::Point point, bool bExact)
{
    Prefab* pPrefab = GetEditorPrefab();
    return pPrefab ? pPrefab->Apply(point, bExact)
                   : TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ));
}

// The results come in the order angle, axis, scale, position, which differs from the order of the
// arguments.
std::tuple<int32_t, TAV::Point, int32_t, TAV::Point> PrefabApplyTransform(TAV::Point origin, int nAngle,
                                                                          TAV::Point axis, int nScale,
                                                                          TAV::Point position)
{
    const Prefab* pPrefab = GetEditorPrefab();
    // Without a prefab the placement stays as it was.
    if (!pPrefab || !pPrefab->IsActive())
        return {nAngle, axis, nScale, position};
    const PrefabPlacement out = pPrefab->TransformPlacement(origin, nAngle, axis, nScale, position);
    return {out.nAngle, out.axis, out.nScale, out.position};
}

bool PrefabContainsPoint(TAV::Point point, bool bExact)
{
    const Prefab* pPrefab = GetEditorPrefab();
    return pPrefab && pPrefab->ContainsPoint(point, bExact);
}

void PrefabCopyType(TAV::Point destination, TAV::Point source, int nRadius, float fAngle)
{
    Prefab* pPrefab = GetEditorPrefab();
    if (pPrefab && pPrefab->IsActive())
        pPrefab->CopyTypeCircle(destination, source, nRadius, fAngle);
}

using EditLabels = ORB::LuaLabels<"EDIT::l_">;

// l_SetPrefabGrids goes through Hand because it takes the label for its failure messages as a
// second parameter; the functions with typed arguments go through Fn. The null pair ends the
// table, as Lua's registration expects.
const luaL_Reg kPrefabLib[] = {
    {"IsPrefabActive", l_IsPrefabActive},
    EditLabels::Hand<"SetPrefabGrids", l_SetPrefabGrids>,
    {"ClearPrefab", l_ClearPrefab},
    {"GetPrefabPos", l_GetPrefabPos},
    EditLabels::Fn<"ApplyPrefabGrids", ApplyPrefabGrids, ORB::LuaNeutral::Nil>,
    EditLabels::Fn<"PrefabApplyTransform", PrefabApplyTransform, ORB::LuaNeutral::Nil>,
    EditLabels::Fn<"PrefabContainsPoint", PrefabContainsPoint, ORB::LuaNeutral::Nil>,
    EditLabels::Fn<"PrefabCopyType", PrefabCopyType, ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

}  // namespace

// Picks where a newly loaded prefab appears: the ground under the middle of the view, otherwise
// the middle of the map. Without a terrain the point has no height.
TAV::Point PrefabDropPoint()
{
    ORB::Terrain* pTerrain = CurrentTerrain();
    if (!pTerrain)
        return TAV::Point(0, 0, TAV::nInvalidZ);
    // When the low bit of Control's key state is set, or there is no views layout, the picking is
    // skipped and the map's centre is used.
    if (!(TAV::Terminal::GetKeyState(kVKeyControl) & 1) && ORB::g_pViewsLayout) {
        const TAV::Box& viewport = ORB::g_pViewsLayout->GetViewport(-1);
        const TAV::Point middle((viewport.min.x + viewport.max.x) / 2, (viewport.min.y + viewport.max.y) / 2);
        TAV::Point ground;
        // A pick that fails or finds no height falls through to the map's centre, so a point
        // returned from here has a height.
        if (ORB::GetEngineServices().ViewPicking().GetCursorTerrainPos(middle, false, ground) &&
            ground.z != TAV::nInvalidZ)
            return ground;
    }
    const TAV::Point centre(pTerrain->GetMapWidth() / 2, pTerrain->GetMapHeight() / 2);
    // The higher of ground and water is taken, so over water the drop point is on the surface
    // rather than the bottom.
    return TAV::Point(centre.x, centre.y, std::max(pTerrain->GetHeight(centre), pTerrain->GetWaterHeight(centre)));
}

// The table is static, so the pointer stays valid for the whole run and isn't the caller's to
// free.
const luaL_Reg* GetPrefabLib()
{
    return kPrefabLib;
}

}  // namespace EDIT
