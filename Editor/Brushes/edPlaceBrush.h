// The single-object placement brush: a preview of the chosen class follows the cursor, a drag turns it about the press point and the release places it; with the collision-flag restore and the direction angle the object brushes share.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "Editor/Core/edBrush.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/ObjList.h"
#include "Tav/Core/crGeomTypes.h"

struct luaL_Reg;

namespace ORB {
struct GameObject;
}

namespace EDIT {

// Sets on the object (and, for an attaching class, on each attached child) those of efWalkable,
// efBlockPass and efCollision its class sets by default; all three without a class record.
void RestoreCollisionFlags(ORB::GameObject* pObject);
// The direction from b to a in arc-minutes, 0..21599.
int32_t DirectionAngle(const TAV::Point& a, const TAV::Point& b);
// Turns a placed object to nAngle at once: stood on the terrain's normal at `at` (components in
// hundredths) when bOnNormal and there is a terrain, else about the vertical at its own clock.
void TurnPlacedObject(ORB::GameObject* pObject, ORB::Terrain* pTerrain, const TAV::Point& at, int32_t nAngle, bool bOnNormal);
// Whether the object's class stands its objects on the ground's normal when placed.
bool PlacesOnNormal(const ORB::GameObject* pObject);
// The world box (2-D) of the object's surfaces of every kind; empty without an entity, and when
// uMaxDiagonal is not 0, also for surfaces whose box spans that much or more across.
TAV::Box PlacedSurfacesBox(ORB::GameObject* pObject, uint32_t uMaxDiagonal = 0);

class PlaceSingleObjectBrush : public IEditBrush {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    bool OnWheel(int32_t nDelta) override { return StepClass(nDelta > 0 ? 1 : -1); }

    // The frame step: the preview follows the cursor, or the rotation line is drawn while turning.
    void MovePreview(const TAV::Point& pos);
    void CreatePreview();
    void RemovePreview();
    void RebuildClassList();
    void DrawPreview(const TAV::Point& pos, int32_t, int32_t, int32_t) override { MovePreview(pos); }
    void ShowPreview(bool bShown, const std::string& sClassList, const TAV::Point& pos) override
    {
        if (!bShown) {
            RemovePreview();
            return;
        }
        if (GetBuiltFrom() != sClassList)
            RebuildClassList();
        CreatePreview();
        MovePreview(pos);
    }
    // The next (+1) or previous (-1) class, wrapping; only with a preview and two classes or more.
    bool StepClass(int32_t nStep);

    // The class list text the class list was last built from.
    const std::string& GetBuiltFrom() const { return m_sBuiltFrom; }
    const ORB::ClassList& GetClassList() const { return m_Classes; }
    int32_t GetClassIndex() const { return m_nClassIndex; }
    ORB::ObjList* GetPreviewList() const { return m_pPreview; }
    const TAV::Point& GetPivot() const { return m_Pivot; }
    bool IsRotating() const { return m_bRotating; }

private:
    // Fills the class list from EditorState.ObjClassList; false when it stays empty.
    bool FillClassList();
    void RotatePreview(const TAV::Point& pos);

    ORB::Terrain* m_pTerrain = nullptr;
    ORB::ClassList m_Classes;
    int32_t m_nClassIndex = 0;
    ORB::ObjList* m_pPreview = nullptr;
    TAV::Point m_Pivot{0, 0, TAV::nInvalidZ};
    int32_t m_nDragAngle = 0;
    // Per preview handle: the position and angle at the stroke's start. An object that vanishes
    // during the stroke loses only its own entry.
    std::unordered_map<uint32_t, std::pair<TAV::Point, int32_t>> m_Saved;
    bool m_bRotating = false;
    std::string m_sBuiltFrom;
    std::string m_sReported;  // the class list last reported as naming no known class
};

// editor.SetNextObject, SetPrevObject and GetLastPlacedObjects.
const luaL_Reg* GetPlaceSingleLib();

}  // namespace EDIT
