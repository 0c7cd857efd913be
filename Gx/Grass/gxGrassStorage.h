// Grass storage: the packed grass grid, its 8-byte instance records, the grass file and its requests.
#pragma once

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRefCount.h"
#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace TAV {
class IBlock;
}

namespace GX::Grass {

constexpr int32_t kCellSize = 4800;     // world units, the same squares as the terrain's patches
constexpr uint32_t kGroupSize = 1024;   // instances of one class in one draw
constexpr uint32_t kSortedCopies = 8;   // view directions of alpha-blended grass

// Word 0: up x (bits 24-31), x in the cell (16-23), y (8-15), height (0-7).
// Word 1: up y (24-31), terrain normal x (16-23) and y (8-15), scale (0-7).
struct Instance {
    uint32_t m_uWord0 = 0;
    uint32_t m_uWord1 = 0;
    bool operator==(const Instance& o) const { return m_uWord0 == o.m_uWord0 && m_uWord1 == o.m_uWord1; }
};
static_assert(sizeof(Instance) == 8);

// One class's instances in one cell; with 8 copies, copy r holds records r × n .. r × n + n − 1.
struct Group {
    uint32_t m_uNameIndex = 0;
    uint32_t m_uCount = 0;   // records stored: copies × instances
    uint32_t m_uCopies = 1;  // 1 opaque, 8 alpha-blended
    int32_t m_nVertexBuffer = -1;
    std::vector<Instance> m_Instances;
};

struct Cell {
    std::vector<Group> m_Groups;
    int32_t m_nZMin = 0;
    int32_t m_nZMax = 0;
    float m_fDistance = 0.0f;  // metres from the camera, written by the sorted pass
    TAV::Point m_Pos = TAV::Point(0, 0, TAV::nInvalidZ);  // column, row
};

// Cells in row-major order; groups name their class by an index into m_Names.
struct Grid {
    int32_t m_nCols = 0;
    int32_t m_nRows = 0;
    std::vector<Cell> m_Cells;
    std::vector<TAV::StrID> m_Names;
    bool Exists() const { return !m_Cells.empty(); }
};

// Field encodings; all divisions truncate toward zero.
uint8_t EncodeLocal(int32_t nLocal);             // 0 → 0, 4799 → 255
int32_t DecodeLocal(uint8_t b);                  // world units inside the cell
uint8_t EncodeUp(int32_t nComponent);            // 4096 = 1 → 255, −4096 → 0
uint8_t EncodeHeight(int32_t h, int32_t nZMin, int32_t nZMax);  // 0 when nZMax ≤ nZMin
uint8_t EncodeNormal(float f);                   // −1..1 → 0..255
uint8_t EncodeScale(int32_t nPercent);           // clamped to 5..1000 %
int32_t DecodeScale(uint8_t b);                  // percent; byte 0 reads as 100
// normal: the terrain normal's x and y; up: the object's up vector (4096 = 1) x and y.
Instance MakeInstance(int32_t nLocalX, int32_t nLocalY, int32_t h, int32_t nZMin, int32_t nZMax, int32_t nUpX,
    int32_t nUpY, float fNormalX, float fNormalY, int32_t nScalePercent);
inline uint8_t InstanceX(const Instance& r) { return uint8_t(r.m_uWord0 >> 16); }
inline uint8_t InstanceY(const Instance& r) { return uint8_t(r.m_uWord0 >> 8); }

// The terrain normal from the heights around a vertex: h[row][column] over the rows and columns
// before, at and after it (clamped to the grid).
void NormalFromHeights(const int32_t h[3][3], float out[3]);
// The terrain normal of the vertex grid (300-unit spacing) at vertex column c, row r.
void TerrainNormal(const uint16_t* pHeights, int32_t nW, int32_t nH, int32_t c, int32_t r, float out[3]);

// One class's records of a cell as groups: sorted ascending by word 0 then word 1, cut into groups
// of 1024 (the last the remainder); with bAlpha each group holds 8 copies, copy r sorted by
// decreasing distance from (100 cos θ, 100 sin θ) metres, θ = (r / 4 − 1) π.
void MakeGroups(uint32_t uNameIndex, std::vector<Instance> records, bool bAlpha, std::vector<Group>& out);

// Grid size from a map in world units.
void ResetGrid(Grid& grid, int32_t nMapWidth, int32_t nMapHeight);
// Groups across all cells.
uint32_t CountGroups(const Grid& grid);

// The decoded grass file: N (big-endian), N big-endian header words (group total; per cell its
// group count, z range and groups; the name count; the zero-terminated names, padded), then the
// records as little-endian words. A grid without groups cuts the block to 0 bytes.
const char* WriteGrid(const Grid& grid, TAV::IBlock* pBlock);
// The checked reader into grid, whose size is set already: an empty block (or none) leaves no
// groups; any malformed or truncated content fails with "Invalid Format" and a reason in
// sReason, leaving grid as it was.
const char* ReadGrid(Grid& grid, TAV::IBlock* pBlock, std::string& sReason);

// The module's grid and the grass lock that guards it, the caches and the release list.
Grid& ModuleGrid();
std::recursive_mutex& GrassLock();
// Vertex buffers of freed groups, released by the next render.
std::vector<int32_t>& ReleaseList();
// Empties a cell, sending its buffers to the release list.
void ClearCell(Cell& cell);

// File requests: set by a worker, served on the render thread (or by the worker itself while no
// render loop runs). 0 none, 1 read, 2 write.
void SetRenderLoopRunning(bool bRunning);
// Serves a pending request under the grass lock.
void ServiceRequest();
// Saves the module grid at szPath (a path inside the mounts: ".." or absolute is refused), written
// to a temporary file and renamed; a grid without groups deletes the file instead.
const char* SaveFile(const char* szPath);
// Loads szPath into the module grid (sized from the current terrain); a missing file empties it;
// a damaged one fails and the grid keeps what it held.
const char* LoadFile(const char* szPath);

// The map size that new grids take (the current realm's terrain by default); tests set their own.
void SetMapSizeSource(bool (*pfnGet)(int32_t& nWidth, int32_t& nHeight));
// The map size from that source; false without a map.
bool GetMapSize(int32_t& nWidth, int32_t& nHeight);

// Frees the grid (buffers to the release list); the name list stays. ReleaseLocked takes the lock.
void Release();
void ReleaseLocked();

}  // namespace GX::Grass
