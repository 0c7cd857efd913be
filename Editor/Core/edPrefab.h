// The editor's prefab clipboard: a rectangle of terrain heights and types cut from the map, handed to the scripts as text, taken back, moved, turned and scaled, and pasted into the map with one undo record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Orb/World/ObjList.h"
#include "Tav/Core/crGeomTypes.h"

struct luaL_Reg;

namespace ORB {
class Terrain;
}

namespace EDIT {

// The prefab grid's cell: one terrain tile, 300 world units.
constexpr int32_t kPrefabTile = 300;
// The highest height a prefab keeps or pastes, as the terrain brushes limit theirs.
constexpr int32_t kPrefabMaxHeight = 64999;

// A metre value in world units: v × 100 + 0.1, truncated toward zero (-1.0 m gives -99).
int32_t MetresToWorldUnits(float fMetres);

// The prefab as the scripts see it (GetPrefabGrids): the heights as base64 of little-endian
// uint16 cells, the types as base64 of bytes, both with a backslash and a line feed after every
// 76 characters; sizes in tiles, z invalid.
struct PrefabTexts {
    std::string sHeights;
    TAV::Point heightsSize{0, 0, TAV::nInvalidZ};
    std::string sExtra;  // carries nothing; always empty
    std::string sTypes;
    TAV::Point typesSize{0, 0, TAV::nInvalidZ};
    TAV::Point worldSize{0, 0, TAV::nInvalidZ};
    TAV::Point position{0, 0, TAV::nInvalidZ};
};

// An object's placement carried along with a prefab (PrefabApplyTransform): its angle in
// arc-minutes about its axis, its scale (percent) and its position.
struct PrefabPlacement {
    int32_t nAngle = 0;
    TAV::Point axis{0, 0, 4096};
    int32_t nScale = 100;
    TAV::Point position{0, 0, TAV::nInvalidZ};
};

// The clipboard. Grids are row by row: cell (x, y) of a width-w grid is element y·w + x. Every
// operation that needs a prefab does nothing while it is empty. Works on the current realm's
// terrain; game thread, script lock.
class Prefab {
public:
    Prefab();
    ~Prefab();
    Prefab(const Prefab&) = delete;
    Prefab& operator=(const Prefab&) = delete;

    // Sizes and offset 0, empty, position (0, 0, invalid), angle 0, scale 1; the transparent
    // type ("RandomMap") looked up; grids freed.
    void Reset();
    // Frees the grids and backups, empties the prefab and its object lists.
    void Clear();
    // Cuts the vertex heights and tile types of a tile-aligned region (world units) of the
    // current terrain into the working heights; no loaded heights.
    void CopyFromTerrain(const TAV::Box& tileRegion);
    // The texts, sizes and position of the working heights and types.
    PrefabTexts Export() const;
    // Takes a prefab from its texts (null: missing) and sizes (tiles, x and y). Refused, with
    // the reason returned and the clipboard left as it was, for a missing heights text, a
    // negative size, a prefab larger than the map (or without a map), and a text that decodes
    // to fewer bytes than its size needs. Null on success: the prefab is active, not placed.
    const char* Load(const std::string* psHeights, const TAV::Point& heightsSize, const std::string* psTypes,
                     const TAV::Point& typesSize);
    // Moves the prefab (its height offset follows the change of z) and rebuilds the working
    // heights from the loaded ones with the edges faded to the base height.
    void MoveTo(const TAV::Point& point);
    // Pastes the prefab into the terrain: with bExact at the point, unturned and unscaled, heights
    // and types cell for cell (transparent cells skipped); otherwise where its position, angle and
    // scale lay it. Pushes one undo record; the affected box (empty while the prefab is empty).
    TAV::Box Apply(const TAV::Point& point, bool bExact);
    // An object placed relative to the prefab at origin, carried along with the prefab's
    // position, angle and scale.
    PrefabPlacement TransformPlacement(const TAV::Point& origin, int32_t nAngle, const TAV::Point& axis,
                                       int32_t nScale, const TAV::Point& position) const;
    // Whether the point lies on the prefab (with bExact, also on a tile that is not transparent).
    bool ContainsPoint(const TAV::Point& point, bool bExact) const;
    // Copies a disc of prefab types about source into the terrain about destination, turned by
    // the angle (degrees); no undo record.
    void CopyTypeCircle(const TAV::Point& destination, const TAV::Point& source, int32_t nRadius, float fAngle);
    // The four corners of the laid prefab (z invalid), for the map overview.
    void GetOutline(TAV::Point aCorners[4]) const;

    bool IsActive() const { return !m_bEmpty; }
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    int32_t GetTypeWidth() const { return m_nTypeWidth; }
    int32_t GetTypeHeight() const { return m_nTypeHeight; }
    int32_t GetBaseHeight() const { return m_nBaseHeight; }
    int32_t GetHeightOffset() const { return m_nHeightOffset; }
    // The index of the type "RandomMap"; -1 when the type table has none.
    int32_t GetTransparentType() const { return m_nTransparentType; }
    // width × height cells, empty when there are none.
    const std::vector<uint16_t>& GetWorkingHeights() const { return m_WorkingHeights; }
    const std::vector<uint16_t>& GetLoadedHeights() const { return m_LoadedHeights; }
    const std::vector<uint8_t>& GetTypes() const { return m_Types; }
    const TAV::Point& GetPosition() const { return m_Position; }
    void SetPosition(const TAV::Point& p) { m_Position = p; }
    // Degrees about the vertical axis.
    float GetAngle() const { return m_fAngle; }
    void SetAngle(float fDegrees) { m_fAngle = fDegrees; }
    // 1.0 = as cut.
    float GetScale() const { return m_fScale; }
    void SetScale(float fScale) { m_fScale = fScale; }
    ORB::ObjList& GetObjects() { return m_Objects; }

private:
    void Fade();
    TAV::Box ApplyHeights(ORB::Terrain& terrain, bool bExact);
    void ApplyTypes(ORB::Terrain& terrain, bool bExact);

    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nBaseHeight = 0;
    int32_t m_nHeightOffset = 0;
    std::vector<uint16_t> m_WorkingHeights;
    std::vector<uint16_t> m_LoadedHeights;
    std::vector<uint16_t> m_HeightBackup;
    std::vector<uint16_t> m_WaterBackup;
    std::vector<uint8_t> m_Types;
    std::vector<uint8_t> m_TypeBackup;
    int32_t m_nTypeWidth = 0;
    int32_t m_nTypeHeight = 0;
    int32_t m_nTransparentType = -1;
    bool m_bEmpty = true;
    TAV::Point m_Position{0, 0, TAV::nInvalidZ};
    float m_fAngle = 0.0f;
    float m_fScale = 1.0f;
    ORB::ObjList m_Objects;
    std::vector<TAV::Point> m_ObjectRecords;
};

// The current editor's clipboard; null without an editor.
Prefab* GetEditorPrefab();

// Where SetPrefabGrids lays a loaded prefab: with Control held the map centre at the higher of
// the ground and the water there; otherwise the terrain point under the middle of the current
// view (the map centre when there is no view to look through).
TAV::Point PrefabDropPoint();

// The prefab functions of the script table editor, in registration order, ending with the empty
// entry.
const luaL_Reg* GetPrefabLib();

}  // namespace EDIT
