// Packing grass objects into the grass grid and unpacking them again.
#include "Gx/Grass/gxGrassPack.h"

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Render/gxGrassBending.h"
#include "Gx/Render/gxRendererServices.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace GX::Grass {

namespace {

// Converts grass between ordinary game objects and compact instance records in the cells of the
// grid. PackUnpack walks a range of cells under the grass lock. Packing collects a cell's flagged
// objects, builds one record for each, sorts them into groups by class and then destroys the
// objects; unpacking creates objects from the records before the cell is cleared. A record holds
// its position relative to the cell and its tilt as the horizontal part of the up vector. Unpacked
// objects get the invalid height, which this code reads as standing on the ground.
constexpr int32_t kVertexSpacing = 300;

ORB::ITerrain* CurrentTerrain()
{
    // There may be no realm; the callers then work with height 0 and a vertical normal.
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    return pRealm ? pRealm->GetTerrain() : nullptr;
}

int32_t GroundHeight(const TAV::Point& p)
{
    ORB::ITerrain* pTerrain = CurrentTerrain();
    return pTerrain ? pTerrain->GetHeight(TAV::Point(p.x, p.y)) : 0;
}

int32_t ObjectZ(const ORB::GameObject* pObject)
{
    // An invalid z marks an object that stands on the terrain, so its height is looked up there.
    return pObject->m_ptPos.z != TAV::nInvalidZ ? pObject->m_ptPos.z : GroundHeight(pObject->m_ptPos);
}

// The material of the class's default state, first level of detail.
const Material* ClassMaterial(const ORB::ClassRecord* pClass)
{
    if (!g_pMaterialManager)
        return nullptr;
    const ORB::Entity::State* pState = ClassState(pClass);
    if (!pState || pState->m_LODs[0].m_Materials.empty())
        return nullptr;
    return g_pMaterialManager->FindMaterial(pState->m_LODs[0].m_Materials[0].m_File.c_str());
}

}  // namespace

// States without levels of detail are passed over, so callers may read m_LODs[0] of a non-null
// result without a check.
const ORB::Entity::State* ClassState(const ORB::ClassRecord* pClass)
{
    ORB::Entity* pEntity = pClass ? pClass->m_pEntity : nullptr;
    if (!pEntity)
        return nullptr;
    // The state new objects take ("idle"), else the entity's own default description.
    for (const ORB::Entity::State* p : {static_cast<const ORB::Entity::State*>(pEntity->GetState(ORB::GetDefaultState())),
             static_cast<const ORB::Entity::State*>(pEntity->m_pDefaultState.get())})
        if (p && !p->m_LODs.empty())
            return p;
    return nullptr;
}

namespace {

bool IsAlphaBlended(TAV::StrID name)
{
    auto it = ORB::g_ClassRecords.find(name);
    // An unknown class or a missing material counts as opaque. The blend test must agree with the
    // one in DrawCell, which decides the pass a group is drawn in.
    const Material* pMaterial = it != ORB::g_ClassRecords.end() ? ClassMaterial(it->second) : nullptr;
    return pMaterial && pMaterial->m_iBlend == 1;
}

uint32_t NameIndex(Grid& grid, TAV::StrID name)
{
    auto it = std::find(grid.m_Names.begin(), grid.m_Names.end(), name);
    if (it != grid.m_Names.end())
        return uint32_t(it - grid.m_Names.begin());
    // Names are only appended here, because groups and the renderer's effects refer to them by
    // position.
    grid.m_Names.push_back(name);
    return uint32_t(grid.m_Names.size() - 1);
}

void UnpackCell(Grid& grid, Cell& cell)
{
    const int32_t nCol = cell.m_Pos.x, nRow = cell.m_Pos.y;
    for (const Group& g : cell.m_Groups) {
        if (g.m_uNameIndex >= grid.m_Names.size() ||
            ORB::g_ClassRecords.find(grid.m_Names[g.m_uNameIndex]) == ORB::g_ClassRecords.end())
            continue;
        const TAV::StrID name = grid.m_Names[g.m_uNameIndex];
        // Only the first copy is read, since the others would create the same plants again: 12
        // records in 3 copies give 4 objects. The loop also checks the vector's size in case it
        // holds fewer.
        const uint32_t n = g.m_uCount / std::max(1u, g.m_uCopies);
        for (uint32_t i = 0; i < n && i < g.m_Instances.size(); ++i) {
            const Instance& r = g.m_Instances[i];
            // A zero second word is treated as a record without an object.
            if (r.m_uWord1 == 0)
                continue;
            const TAV::Point pos(nCol * kCellSize + DecodeLocal(InstanceX(r)), nRow * kCellSize + DecodeLocal(InstanceY(r)));
            if (ORB::GameObject* pObject = ORB::GameObject::CreateNoTemplate(name, pos))
                CreateObjectFromInstance(pObject, nCol, nRow, r);
        }
    }
}

void PackCell(Grid& grid, Cell& cell, ORB::IMap* pMap)
{
    const int32_t nCol = cell.m_Pos.x, nRow = cell.m_Pos.y;
    std::vector<ORB::GameObject*> objects;
    const TAV::Box box(TAV::Point(nCol * kCellSize, nRow * kCellSize), TAV::Point((nCol + 1) * kCellSize, (nRow + 1) * kCellSize));
    pMap->ForEachInBox(box, [&](ORB::GameObject* pObject) {
        // The upper edges are excluded, so an object exactly on a border belongs to one cell only
        // and is not packed twice.
        if ((pObject->m_classFlags & ORB::cfBakeInGrass) && pObject->m_pClass &&
            pObject->m_ptPos.x >= box.min.x && pObject->m_ptPos.x < box.max.x &&
            pObject->m_ptPos.y >= box.min.y && pObject->m_ptPos.y < box.max.y)
            objects.push_back(pObject);
        return ORB::esContinue;
    }, ORB::efVisible, 0);
    // An empty cell gets no groups and adds no names to the grid.
    if (objects.empty())
        return;
    // The height range must be complete before the first record is built, as each BuildInstance
    // call takes both limits.
    int32_t nZMin = INT32_MAX, nZMax = INT32_MIN;
    for (ORB::GameObject* p : objects) {
        const int32_t z = ObjectZ(p);
        nZMin = std::min(nZMin, z);
        nZMax = std::max(nZMax, z);
    }
    // One bucket per name index; the ordered map makes the groups follow the order of the names.
    std::map<uint32_t, std::vector<Instance>> buckets;
    for (ORB::GameObject* p : objects) {
        Instance r;
        BuildInstance(p, nCol, nRow, nZMin, nZMax, r);
        buckets[NameIndex(grid, p->m_pClass->m_Name)].push_back(r);
    }
    cell.m_nZMin = nZMin;
    cell.m_nZMax = nZMax;
    for (auto& [uName, records] : buckets)
        MakeGroups(uName, std::move(records), IsAlphaBlended(grid.m_Names[uName]), cell.m_Groups);
    // Destroyed last, because the records and class names are read from the objects. Doing it
    // inside ForEachInBox would change the map while it is being walked.
    for (ORB::GameObject* p : objects)
        p->Destroy(true, nullptr);
}

}  // namespace

void BuildInstance(ORB::GameObject* pObject, int32_t nColumn, int32_t nRow, int32_t nZMin, int32_t nZMax, Instance& out)
{
    const TAV::Point pos = pObject->m_ptPos;
    const int32_t h = GroundHeight(pos);
    // Straight up, kept when there is no terrain.
    float n[3] = {0.0f, 0.0f, 1.0f};
    if (ORB::ITerrain* pTerrain = CurrentTerrain()) {
        // Highest vertex column of the height grid: a width of 6000 with spacing 300 gives 20.
        const int32_t nLastC = std::max(0, pTerrain->GetMapWidth() / kVertexSpacing);
        const int32_t nLastR = std::max(0, pTerrain->GetMapHeight() / kVertexSpacing);
        const int32_t c = std::clamp(pos.x / kVertexSpacing, 0, nLastC), r = std::clamp(pos.y / kVertexSpacing, 0, nLastR);
        // Columns on both sides of the object's own: x = 650 gives c = 2 and columns 1, 2, 3. At
        // the map's edge the missing neighbour is replaced by the edge vertex, so c = 0 gives 0,
        // 0, 1.
        const int32_t cols[3] = {std::max(c - 1, 0), c, std::min(c + 1, nLastC)};
        const int32_t rows[3] = {std::max(r - 1, 0), r, std::min(r + 1, nLastR)};
        int32_t hs[3][3];
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                hs[j][i] = pTerrain->GetHeight(TAV::Point(cols[i] * kVertexSpacing, rows[j] * kVertexSpacing));
        NormalFromHeights(hs, n);
    }
    int32_t nSin = 0, nCos = 4096;
    TAV::SinCos(pObject->GetAngle(), nSin, nCos);
    TAV::Point up;
    // Turns the vertical unit vector (4096 stands for 1) by the object's rotation. Only its x and
    // y go into the record, so a turn about the vertical axis leaves no trace and is not restored
    // by unpacking.
    TAV::RotateAxisSinCos(pObject->GetAxis(), up, TAV::Point(0, 0, 4096), nSin, nCos);
    out = MakeInstance(pos.x - nColumn * kCellSize, pos.y - nRow * kCellSize, h, nZMin, nZMax, up.x, up.y, n[0], n[1],
        pObject->m_scale);
}

void DecodePlacement(const Instance& record, TAV::Point& axis, int32_t& nAngle, int32_t& nScale)
{
    // The top byte of each word maps 0..255 to -1..1: byte 204 gives 0.6. Zero has no exact byte,
    // as 127 and 128 lie just either side of it.
    const float fx = float(record.m_uWord0 >> 24) * 2.0f / 255.0f - 1.0f;
    const float fy = float(record.m_uWord1 >> 24) * 2.0f / 255.0f - 1.0f;
    const float s = fx * fx + fy * fy;
    const float k = s > 0.0f ? 1.0f / std::sqrt(s) : 0.0f;
    // The rotation axis lies in the ground plane at right angles to the lean: leaning towards +x
    // gives (0, 4096, 0).
    axis = TAV::Point(-int32_t(fy * k * 4096.0f), int32_t(fx * k * 4096.0f), 0);
    // An up vector leaning by s (the squared horizontal length) has tan² of its angle s / (1 − s).
    const float t = s < 1.0f ? s / (1.0f - s) : 1e6f;
    // A horizontal length of 0.6 gives s = 0.36, t = 0.5625 and a tangent of 0.75, passed as 3072.
    // The upper limit keeps the conversion within int32.
    nAngle = TAV::Atan(int32_t(std::min(std::sqrt(t) * 4096.0f, 2.0e9f)));
    const uint8_t b = uint8_t(record.m_uWord1);
    nScale = DecodeScale(b);
}

void CreateObjectFromInstance(ORB::GameObject* pObject, int32_t nColumn, int32_t nRow, const Instance& record)
{
    const int32_t nNow = pObject->GetTime();
    // The record's height is not used; the invalid z puts the object on the ground.
    pObject->SetPos(TAV::Point(nColumn * kCellSize + DecodeLocal(InstanceX(record)),
                        nRow * kCellSize + DecodeLocal(InstanceY(record)), TAV::nInvalidZ),
        nNow, 0);
    TAV::Point axis;
    int32_t nAngle, nScale;
    DecodePlacement(record, axis, nAngle, nScale);
    // Without an axis there is no tilt, and the new object keeps its own axis and angle.
    if (axis.x != 0 || axis.y != 0) {
        pObject->SetAxis(axis, nNow, 0);
        pObject->SetAngle(nAngle, nNow, 0);
    }
    pObject->SetScale(nScale);
    pObject->m_gameFlags |= ORB::gofPermanent;
}

void PackUnpack(const TAV::Box* pBox, int32_t nMode)
{
    // The same lock Render holds, so cells do not change while they are drawn.
    std::lock_guard<std::recursive_mutex> lock(GrassLock());
    Grid& grid = ModuleGrid();
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    // Without a grid there is nothing to unpack, while packing first makes an empty one of the
    // map's size.
    if (!grid.Exists()) {
        int32_t nW = 0, nH = 0;
        if (nMode != 0 || !GetMapSize(nW, nH))
            return;
        ResetGrid(grid, nW, nH);
        if (!grid.Exists())
            return;
    }
    int32_t c0 = 0, r0 = 0, c1 = grid.m_nCols - 1, r1 = grid.m_nRows - 1;
    // Cells are handled whole, even where the box covers only part of one. Clamping to the grid
    // keeps the cell index below valid.
    if (pBox) {
        c0 = std::max(0, pBox->min.x / kCellSize);
        r0 = std::max(0, pBox->min.y / kCellSize);
        c1 = std::min(grid.m_nCols - 1, (pBox->max.x + kCellSize - 1) / kCellSize);
        r1 = std::min(grid.m_nRows - 1, (pBox->max.y + kCellSize - 1) / kCellSize);
    }
    // A box that lies outside the grid leaves an empty range.
    if (c0 > c1 || r0 > r1)
        return;
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t col = c0; col <= c1; ++col) {
            Cell& cell = grid.m_Cells[size_t(row) * grid.m_nCols + col];
            if (nMode == 1)
                UnpackCell(grid, cell);
            // Runs in both modes. It must follow UnpackCell, which still needs the records, and
            // precede PackCell, so that new groups replace the cell's earlier ones instead of
            // joining them.
            ClearCell(cell);
            if (nMode == 0 && pRealm && pRealm->m_pMap)
                PackCell(grid, cell, pRealm->m_pMap);
        }
}

namespace {

// The packing and the grass file, as the world renderer's grass requests reach them.
class EngineGrassStorage final : public IGrassStorage {
public:
    // The qualifier is needed: inside the class the plain name would find this method instead of
    // the free function.
    void PackUnpack(const TAV::Box& box, int32_t nMode) override { Grass::PackUnpack(&box, nMode); }
    const char* SaveFile(const char* szPath) override { return Grass::SaveFile(szPath); }
    const char* LoadFile(const char* szPath) override { return Grass::LoadFile(szPath); }
};

}  // namespace

void InstallGrassStorage()
{
    // Static because the renderer services receive its address, which must outlive this call.
    static EngineGrassStorage s_storage;
    GetRendererServices().SetGrassStorage(&s_storage);
}

}  // namespace GX::Grass
