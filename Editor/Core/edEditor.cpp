// The editor's brush switching and status line, its strokes from mouse input, the pattern list, the scratch grids and the state transfer to and from the variables.
#include "Editor/Core/edEditor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Editor/Core/edCursorDraw.h"
#include "Editor/Core/edEditTools.h"
#include "Editor/Core/edEditorServices.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edPrefab.h"
#include "Gx/Terrain/gxTerrainBaking.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/Terminal/tmCursor.h"
#include "lua.h"

namespace EDIT {

Editor* g_pEditor = nullptr;
std::atomic<bool> g_bStrokeInProgress{false};

const char kStatusIconFolder[] = "CommonAssets/UI/editor/status/";
const char kPatternFolder[] = "CommonAssets/UI/Editor/TerrainBrushes";

namespace {

// Windows virtual keys the mouse handler tests.
constexpr int32_t kVKeyShift = 16;
constexpr int32_t kVKeySpace = 32;
// Mouse events the handler knows.
enum : int32_t { kMouseMove = 0, kMouseWheel = 1, kMouseLeftDown = 2, kMouseLeftUp = 3 };
// The distance a Shift-held stroke must move along one axis, exceeded, before it locks to it.
constexpr int32_t kAxisLockDistance = 100;
// The delete brush shows class lists of up to this many characters whole.
constexpr size_t kShownClassList = 35;
// The detail line's buffer.
constexpr size_t kDetailSize = 255;

int32_t s_nMetreGridWidth = 0;
int32_t s_nMetreGridHeight = 0;

// The ids in the order they are compared, and the slot each selects.
struct SlotId {
    int nSlot;
    ORB::LuaInt* pId;
};
const SlotId kSlotOrder[] = {
    {kSlotTerrainType, &g_nEbtTerrainType},
    {kSlotSetHeight, &g_nEbtTerrainSetHeight},
    {kSlotChangeHeight, &g_nEbtTerrainChangeHeight},
    {kSlotSmoothHeight, &g_nEbtTerrainSmoothHeight},
    {kSlotAddWater, &g_nEbtAddWater},
    {kSlotSelectPrefab, &g_nEbtSelectPrefab},
    {kSlotRemoveWater, &g_nEbtRemoveWater},
    {kSlotSelectObjects, &g_nEbtObjects},
    {kSlotDeleteObjects, &g_nEbtDeleteObjects},
    {kSlotPlaceObjects, &g_nEbtPlaceObjects},
    {kSlotPlaceObjects, &g_nEbtEnrichTerrain},
    {kSlotPlaceSingleObject, &g_nEbtPlaceSingleObject},
    {kSlotGizmoMove, &g_nEbtGizmoMove},
    {kSlotGizmoScale, &g_nEbtGizmoScale},
    {kSlotGizmoRotate, &g_nEbtGizmoRotate},
    {kSlotVertexPush, &g_nEbtVertexPushHeight},
    {kSlotMakePath, &g_nEbtTerrainMakePath},
    {kSlotRamp, &g_nEbtTerrainRamp},
    {kSlotPassability, &g_nEbtPassability},
    {kSlotNull, &g_nEbtNull},
    {kSlotCombine, &g_nEbtCombine},
};

// What the detail line shows after the brush size.
enum class Detail { None, Size, SizeColon, Strength, HeightChange, Density };

// The status line of each slot: icon (appended to the icon folder), title and detail.
struct StatusRow {
    const char* szIcon;
    const char* szTitle;
    Detail eDetail;
};
const StatusRow kStatusRows[kBrushSlotCount] = {
    {nullptr, nullptr, Detail::SizeColon},                         // terrain type: its own lines
    {"set height.tga", "Height", Detail::Strength},
    {nullptr, "Height change", Detail::HeightChange},              // icon by the sign of the change
    {"smooth terrain.tga", "Smooth", Detail::Strength},
    {"add water.tga", "Add water", Detail::None},
    {"remove water.tga", "Remove water", Detail::None},
    {"select objects.tga", "Select objects", Detail::None},
    {nullptr, "Select prefab", Detail::None},
    {"delete objects.tga", nullptr, Detail::Size},                 // title from the class list
    {"place objects.tga", nullptr, Detail::Density},               // title from the class list
    {"place single object.tga", "Place Single Object", Detail::None},
    {"place single object.tga", "Move Gizmo", Detail::None},
    {"place single object.tga", "Scale Gizmo", Detail::None},
    {"place single object.tga", "Rotate Gizmo", Detail::None},
    {nullptr, "Null Brush", Detail::None},
    {nullptr, "Combine Brush", Detail::None},
    {"set height.tga", "Vertex Push", Detail::Strength},
    {"set height.tga", "Make Path Tool", Detail::Size},
    {"ramp.tga", "Ramp Tool", Detail::Size},
    {"passability.tga", "Passability", Detail::None},
};

// The brush of each slot, made by its tool of the table.
TAV::RefPtr<IEditBrush> NewSlotBrush(int nSlot)
{
    for (const EditTool& tool : GetEditTools())
        if (tool.nSlot == nSlot)
            return tool.pfnMake();
    return TAV::RefPtr<IEditBrush>();
}

bool IsKeyHeld(int32_t nVKey)
{
    return (TAV::Terminal::GetKeyState(nVKey) & 1) != 0;
}

// Calls the function on top of the stack (below it the message handler, then nArgs arguments)
// through the reporting call; the handler reports an error once, and nothing unwinds. szName is
// what a report calls the function: a missing hook is reported by the name the scripts define.
void CallPrepared(lua_State* L, int nArgs, const char* szName)
{
    ORB::LuaCall(nArgs, L, szName, 0);
}

// Calls the field szFunction of the global table editor without arguments; with bWhenDefined only
// when it is a function, otherwise a missing one is reported as a failed call. The lookups are
// raw: a metamethod of the script's table cannot raise outside the protected call.
void CallEditorHook(const char* szFunction, bool bWhenDefined)
{
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    const std::string sName = std::string("editor.") + szFunction;
    if (PushEditorTable(L)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
        lua_pushstring(L, szFunction);
        lua_rawget(L, -3);
        if (lua_isfunction(L, -1) || !bWhenDefined)
            CallPrepared(L, 0, sName.c_str());
    } else if (!bWhenDefined) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
        lua_pushnil(L);
        CallPrepared(L, 0, sName.c_str());
    }
    lua_settop(L, nTop);
}

// The global camera hooks with their one argument; a missing one is reported as a failed call.
void CallCameraHook(const char* szFunction)
{
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
    lua_pushstring(L, szFunction);
    lua_rawget(L, LUA_GLOBALSINDEX);
    lua_pushstring(L, "editorbrush");
    CallPrepared(L, 1, szFunction);
    lua_settop(L, nTop);
}

// The engine-side setters store only a different value, setting the changed flag and calling
// the variable's callback.
void StoreInt(ORB::LuaInt& var, int32_t nValue)
{
    var.Set(nValue);
}

void StoreStr(ORB::LuaStr& var, const std::string& sValue)
{
    var.Set(sValue.c_str());
}

// The state's integer fields and the variables EditorState.* that mirror them, in the order they
// are read; m_bShown: the interface writes the field back.
struct StateInt {
    ORB::LuaInt* m_pVar;
    int32_t EditorState::*m_pField;
    bool m_bShown;
};
const StateInt kStateInts[] = {
    {&g_nStateMode, &EditorState::m_nMode, true},
    {&g_nStateBrushType, &EditorState::m_nBrushType, true},
    {&g_nStateBrushSize, &EditorState::m_nBrushSize, true},
    {&g_nStateBrushPattern, &EditorState::m_nBrushPattern, true},
    {&g_nStateHorizontalType, &EditorState::m_nHorizontalType, true},
    {&g_nStateSecHorizontalType, &EditorState::m_nSecHorizontalType, false},
    {&g_nStateVerticalType, &EditorState::m_nVerticalType, true},
    {&g_nStateSecVerticalType, &EditorState::m_nSecVerticalType, false},
    {&g_nStateStrength, &EditorState::m_nStrength, true},
    {&g_nStateHeightChange, &EditorState::m_nHeightChange, true},
    {&g_nStateObjectsDensity, &EditorState::m_nObjectsDensity, true},
};

std::string FilePart(const std::string& sPath)
{
    const size_t uSlash = sPath.find_last_of("/\\");
    return uSlash == std::string::npos ? sPath : sPath.substr(uSlash + 1);
}

bool EqualsNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

}  // namespace

ORB::Terrain* CurrentTerrain()
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    return pRealm ? ORB::GetLoadedTerrain(pRealm->GetTerrain()) : nullptr;
}

bool PushEditorTable(lua_State* L)
{
    lua_pushstring(L, "editor");
    lua_rawget(L, LUA_GLOBALSINDEX);
    return lua_istable(L, -1);
}

int FindBrushSlot(int32_t nType, bool& bEnrich)
{
    for (const SlotId& entry : kSlotOrder) {
        if (entry.pId->m_nValue != nType)
            continue;
        if (entry.pId == &g_nEbtPlaceObjects)
            bEnrich = false;
        else if (entry.pId == &g_nEbtEnrichTerrain)
            bEnrich = true;
        return entry.nSlot;
    }
    return -1;
}

bool IsEditorActive()
{
    return g_pEditor && g_pEditor->IsActive();
}

int32_t GetMetreGridWidth()
{
    return s_nMetreGridWidth;
}

int32_t GetMetreGridHeight()
{
    return s_nMetreGridHeight;
}

Editor::Editor() : m_pUndo(std::make_unique<UndoQueue>()), m_pPrefab(std::make_unique<Prefab>())
{
    m_pPrefab->Reset();
    LoadBrushPatterns();
}

Editor::~Editor()
{
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    if (g_pEditor == this)
        Done();
    m_pUndo.reset();
    m_pPrefab->Clear();
    m_pPrefab.reset();
    m_Selection.Clear();
    m_Second.Clear();
    m_LastPlaced.Clear();
    m_Patterns.clear();
    m_pCurrent.Reset();
    for (auto& pBrush : m_aSlots)
        pBrush.Reset();
    m_pPending.Reset();
}

void Editor::Init()
{
    g_pEditor = this;
}

void Editor::Done()
{
    DetachBrushes();
    if (g_pEditor == this)
        g_pEditor = nullptr;
}

void Editor::SetRealm(ORB::Realm* pRealm)
{
    if (!pRealm)
        return;
    m_pUndo = std::make_unique<UndoQueue>();
    DetachBrushes();
}

void Editor::SetSlotBrush(int nSlot, TAV::RefPtr<IEditBrush> pBrush)
{
    if (m_pCurrent == m_aSlots[nSlot])
        m_pCurrent = pBrush;
    m_aSlots[nSlot] = std::move(pBrush);
}

TAV::RefPtr<IEditBrush> Editor::GetBrushByType(int32_t nType, bool& bEnrich)
{
    const int nSlot = FindBrushSlot(nType, bEnrich);
    return nSlot < 0 ? m_pCurrent : m_aSlots[nSlot];
}

void Editor::WriteStatus(int nSlot)
{
    EditorState& s = m_State;
    const StatusRow& row = kStatusRows[nSlot];
    const char* szIcon = row.szIcon;
    if (nSlot == kSlotChangeHeight)
        szIcon = s.m_nHeightChange < 0 ? "change height down.tga" : "change height up.tga";
    if (szIcon)
        s.m_asStatusIcon[1] = std::string(kStatusIconFolder) + szIcon;
    std::string sTitle = row.szTitle ? row.szTitle : "";
    if (nSlot == kSlotDeleteObjects) {
        const std::string& sList = s.m_sClassList;
        sTitle = "Delete [" + (sList.size() <= kShownClassList ? sList : sList.substr(0, kShownClassList) + "...") + "]";
    } else if (nSlot == kSlotPlaceObjects) {
        bool bEnrich = false;
        FindBrushSlot(s.m_nBrushType, bEnrich);
        sTitle = bEnrich ? "Enrich Terrain" : "Place [" + s.m_sClassList + "]";
    }
    // The single-object brush may have put a title of its own there.
    if (!sTitle.empty() && !(nSlot == kSlotPlaceSingleObject && !s.m_asStatusText[1].empty()))
        s.m_asStatusText[1] = sTitle;
    char szDetail[kDetailSize + 1] = "";
    switch (row.eDetail) {
    case Detail::None: break;
    case Detail::SizeColon: std::snprintf(szDetail, sizeof(szDetail), "Brush Size: %d", s.m_nBrushSize); break;
    case Detail::Size: std::snprintf(szDetail, sizeof(szDetail), "Brush Size %d", s.m_nBrushSize); break;
    case Detail::Strength:
        std::snprintf(szDetail, sizeof(szDetail), "Brush Size %d; Strength %d", s.m_nBrushSize, s.m_nStrength);
        break;
    case Detail::HeightChange:
        std::snprintf(szDetail, sizeof(szDetail), "Brush Size %d; Height change %d; Strength %d", s.m_nBrushSize,
                      s.m_nHeightChange, s.m_nStrength);
        break;
    case Detail::Density:
        std::snprintf(szDetail, sizeof(szDetail), "Brush Size %d; Density %d", s.m_nBrushSize, s.m_nObjectsDensity);
        break;
    }
    if (row.eDetail != Detail::None)
        s.m_asStatusText[2] = szDetail;
    if (nSlot == kSlotTerrainType) {
        for (int i = 0; i < 2; ++i) {
            const int nType = i == 0 ? s.m_nHorizontalType : s.m_nVerticalType;
            const ORB::TerrainTypeDef& def = ORB::GetTerrainTypeDef(nType);
            char szLine[kDetailSize + 1];
            std::snprintf(szLine, sizeof(szLine), i == 0 ? "Terrain H: %s;" : "Terrain V: %s;", def.name.c_str());
            s.m_asStatusIcon[i] = def.editor_image;
            s.m_asStatusText[i] = szLine;
        }
    }
}

void Editor::SelectBrush()
{
    CreateBrushes();
    if (!m_bBrushesCreated)
        return;
    for (std::string& s : m_State.m_asStatusText)
        s.clear();
    for (std::string& s : m_State.m_asStatusIcon)
        s.clear();
    bool bEnrich = false;
    const int nSlot = FindBrushSlot(m_State.m_nBrushType, bEnrich);
    if (nSlot < 0) {
        m_pCurrent = m_aSlots[kSlotSelectObjects];
    } else {
        m_pCurrent = m_aSlots[nSlot];
        if (nSlot == kSlotPlaceObjects && m_pCurrent)
            m_pCurrent->SetEnrich(bEnrich);
        WriteStatus(nSlot);
    }
    // The placement preview shows only while its brush is current and the editor active.
    if (IEditBrush* pPlace = m_aSlots[kSlotPlaceSingleObject].Get())
        pPlace->ShowPreview(m_pCurrent.Get() == pPlace && m_State.m_bActive, m_State.m_sClassList, m_BrushPos);
    UpdateInterface();
}

void Editor::CreateBrushes()
{
    if (m_bBrushesCreated || !m_State.m_bActive)
        return;
    for (int i = 0; i < kBrushSlotCount; ++i)
        m_aSlots[i] = NewSlotBrush(i);
    m_bBrushesCreated = true;
    AttachBrushes(nullptr);
    SelectBrush();
}

void Editor::AttachBrushes(ORB::Realm* pRealm)
{
    if (!pRealm)
        pRealm = ORB::GameSession::GetRealm();
    if (!pRealm || !m_bBrushesCreated)
        return;
    ORB::Terrain* pTerrain = ORB::GetLoadedTerrain(pRealm->GetTerrain());
    if (!pTerrain)
        return;
    const size_t uVertices = size_t(std::max(pTerrain->GetHMapWidth(), 0)) * size_t(std::max(pTerrain->GetHMapHeight(), 0));
    m_HeightsBefore.assign(uVertices, 0);
    m_VertexWeights.assign(uVertices, 0.0f);
    m_WaterBefore.assign(size_t(std::max(pTerrain->GetWMapWidth(), 0)) * size_t(std::max(pTerrain->GetWMapHeight(), 0)), 0);
    m_PassWeights.assign(size_t(std::max(pTerrain->GetPMapWidth(), 0)) * size_t(std::max(pTerrain->GetPMapHeight(), 0)), 0.0f);
    s_nMetreGridWidth = std::max(pTerrain->GetMapWidth() / 100, 0);
    s_nMetreGridHeight = std::max(pTerrain->GetMapHeight() / 100, 0);
    m_MetreCells.assign(size_t(s_nMetreGridWidth) * size_t(s_nMetreGridHeight), 0.0f);
    for (auto& pBrush : m_aSlots)
        if (pBrush)
            pBrush->Attach(pTerrain);
}

void Editor::DetachBrushes()
{
    if (!m_bBrushesCreated)
        return;
    for (auto& pBrush : m_aSlots)
        if (pBrush)
            pBrush->Detach();
    m_bBrushesCreated = false;
    std::vector<uint16_t>().swap(m_HeightsBefore);
    std::vector<uint16_t>().swap(m_WaterBefore);
    std::vector<float>().swap(m_VertexWeights);
    std::vector<float>().swap(m_PassWeights);
    std::vector<float>().swap(m_MetreCells);
    s_nMetreGridWidth = 0;
    s_nMetreGridHeight = 0;
}

void Editor::LoadBrushPatterns()
{
    std::vector<std::string> names;
    for (const char* szMask : {"*.tga", "*.dds"}) {
        if (const char* szErr = TAV::FS::FindFiles(kPatternFolder, names, szMask, false)) {
            TAV::g_LogSystem.Printf("Editor: no brush patterns in \"%s\": %s", kPatternFolder, szErr);
            names.clear();
            break;
        }
    }
    std::sort(names.begin(), names.end());
    auto it = std::find_if(names.begin(), names.end(),
                           [](const std::string& s) { return EqualsNoCase(FilePart(s), "default.dds"); });
    if (it != names.end())
        std::rotate(names.begin(), it, it + 1);
    m_Patterns.clear();
    for (const std::string& sName : names) {
        auto pPattern = std::make_unique<BrushPattern>();
        pPattern->m_sPath = sName;
        // A pattern that does not load stays in the list without pixels.
        pPattern->Load(sName.c_str());
        m_Patterns.push_back(std::move(pPattern));
    }
}

void Editor::OnStopDrawing()
{
    CallEditorHook("OnStopDrawing", true);
}

void Editor::LoadFromVariables()
{
    EditorState& s = m_State;
    s.m_bActive = g_nStateActive.m_nValue != 0;
    for (const StateInt& f : kStateInts)
        s.*f.m_pField = f.m_pVar->m_nValue;
    s.m_sClassList = g_sStateClassList.m_strValue;
    s.m_sIgnoreClassList = g_sStateIgnoreClassList.m_strValue;
    ORB::LuaStr* apTexts[] = {&g_sStateStatusText1, &g_sStateStatusText2, &g_sStateStatusText3};
    for (int i = 0; i < 3; ++i)
        s.m_asStatusText[i] = apTexts[i]->m_strValue;
    s.m_asStatusIcon[0] = g_sStateStatusIcon1.m_strValue;
    s.m_asStatusIcon[1] = g_sStateStatusIcon2.m_strValue;
    s.m_nBrushRadius = s.m_nBrushSize / 2;
    s.m_nBrushSizeCopy = s.m_nBrushSize;
}

void Editor::UpdateInterface()
{
    const EditorState& s = m_State;
    if ((g_nStateActive.m_nValue != 0) != s.m_bActive)
        StoreInt(g_nStateActive, s.m_bActive ? 1 : 0);
    for (const StateInt& f : kStateInts)
        if (f.m_bShown)
            StoreInt(*f.m_pVar, s.*f.m_pField);
    StoreStr(g_sStateClassList, s.m_sClassList);
    StoreStr(g_sStateIgnoreClassList, s.m_sIgnoreClassList);
    StoreStr(g_sStateStatusText1, s.m_asStatusText[0]);
    StoreStr(g_sStateStatusText2, s.m_asStatusText[1]);
    StoreStr(g_sStateStatusText3, s.m_asStatusText[2]);
    StoreStr(g_sStateStatusIcon1, s.m_asStatusIcon[0]);
    StoreStr(g_sStateStatusIcon2, s.m_asStatusIcon[1]);
    CallEditorHook("UpdateInterface", false);
}

void Editor::ReloadFromState()
{
    CreateBrushes();
    if (!m_bStroke) {
        LoadFromVariables();
        CreateBrushes();
        SelectBrush();
    }
    if (m_bBrushesCreated)
        if (ORB::Terrain* pTerrain = CurrentTerrain())
            for (int nSlot : {kSlotGizmoMove, kSlotGizmoScale, kSlotGizmoRotate})
                if (m_aSlots[nSlot])
                    m_aSlots[nSlot]->Attach(pTerrain);
    const int32_t nPattern = m_State.m_nBrushPattern;
    if (nPattern >= 1 && size_t(nPattern) <= m_Patterns.size()) {
        BrushPattern& pattern = *m_Patterns[size_t(nPattern) - 1];
        pattern.m_fAngle = float(m_nPatternAngle);
        pattern.m_fScale = float(m_nPatternScale) * 0.01f;
    }
}

void Editor::UpdateBrushPos(const TAV::Point& mouse)
{
    const int32_t nType = m_State.m_nBrushType;
    if (g_b3DBrushPosEnabled.m_bValue && (nType == g_nEbtPlaceSingleObject.m_nValue || nType == g_nEbtObjects.m_nValue)) {
        float aPos[3];
        if (ORB::g_PixelWorldPos.GetResult(aPos))
            m_Last3DPos = TAV::Point(int32_t(aPos[0] * 100.0f + 0.1f), int32_t(aPos[1] * 100.0f + 0.1f),
                                     int32_t(aPos[2] * 100.0f + 0.1f));
        if (mouse.x != m_LastPickPixel.x || mouse.y != m_LastPickPixel.y) {
            m_LastPickPixel = mouse;
            ORB::g_PixelWorldPos.Request(mouse.x, mouse.y);
        }
        m_BrushPos = m_Last3DPos;
        return;
    }
    if (!ORB::g_pViewsLayout)
        return;
    // The terrain point under the mouse, refreshed here for each event rather than only when a
    // frame's picking ran: a drag between two frames moves the brush too.
    TAV::Point ground;
    if (ORB::GetEngineServices().ViewPicking().GetCursorTerrainPos(mouse, false, ground) &&
        ground.z != TAV::nInvalidZ)
        ORB::g_pViewsLayout->m_Cursor.m_Mouse.Store(ground);
    // The record holds the invalid position until a picking pass wrote a point.
    const TAV::Point cursor = ORB::g_pViewsLayout->m_Cursor.m_Mouse.Load();
    if (cursor.z != TAV::nInvalidZ && cursor != TAV::ptInvalidPos)
        m_BrushPos = TAV::Point(cursor.x, cursor.y, TAV::nInvalidZ);
}

void Editor::ApplyAxisLock()
{
    if (m_StrokeStart == TAV::ptInvalidPos || m_StrokeStart == m_BrushPos)
        return;
    if (m_nAxisLock == 0) {
        const int64_t dx = std::llabs(int64_t(m_BrushPos.x) - m_StrokeStart.x);
        const int64_t dy = std::llabs(int64_t(m_BrushPos.y) - m_StrokeStart.y);
        if (dx > kAxisLockDistance && dy > kAxisLockDistance)
            m_nAxisLock = dx <= dy ? 2 : 1;
        else if (dx > kAxisLockDistance && dy < kAxisLockDistance)
            m_nAxisLock = 1;
        else if (dy > kAxisLockDistance && dx < kAxisLockDistance)
            m_nAxisLock = 2;
    }
    if (m_nAxisLock == 1)
        m_BrushPos.y = m_StrokeStart.y;
    else if (m_nAxisLock == 2)
        m_BrushPos.x = m_StrokeStart.x;
}

TAV::Point Editor::GetPointerPixel() const
{
    return m_bInMouseEvent ? m_EventPixel : TAV::Terminal::GetMousePos();
}

int Editor::OnMouse(const TAV::Terminal::MouseData& mouse)
{
    if (!m_State.m_bActive || !m_pCurrent || m_State.m_nMode != 0)
        return 1;
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    // Where the event happened, not where the pointer is now: the game thread may take the events
    // well after the window got them, and a stroke starts where the button went down.
    struct EventPixel {
        Editor& m_editor;
        EventPixel(Editor& editor, const TAV::Point& pixel) : m_editor(editor)
        {
            m_editor.m_EventPixel = pixel;
            m_editor.m_bInMouseEvent = true;
        }
        ~EventPixel() { m_editor.m_bInMouseEvent = false; }
    } during(*this, TAV::Point(mouse.m_nX, mouse.m_nY));
    UpdateBrushPos(m_EventPixel);
    switch (mouse.m_nAction) {
    case kMouseLeftDown:
        if (IsKeyHeld(kVKeySpace))
            return 1;
        g_bStrokeInProgress.store(true);
        GX::SetTerrainEditorStroke(true);
        TAV::Terminal::SetCaptureTarget(this);
        m_StrokeStart = m_BrushPos;
        m_bStroke = true;
        if (ORB::g_pViewsLayout)
            ORB::g_pViewsLayout->LockCamera(0);
        CallCameraHook("LockCamera");
        m_pCurrent->BeginStroke(m_BrushPos);
        return 0;
    case kMouseMove:
        if (!m_bStroke)
            return 1;
        if (IsKeyHeld(kVKeyShift))
            ApplyAxisLock();
        m_pCurrent->ContinueStroke(m_BrushPos);
        return 0;
    case kMouseWheel:
        return IsKeyHeld(kVKeyShift) && m_pCurrent->OnWheel(mouse.m_nWheel) ? 0 : 1;
    case kMouseLeftUp: {
        if (!m_bStroke)
            return 1;
        g_bStrokeInProgress.store(false);
        // The terrain renderer baked the stroke's changes with the fast fit; it bakes what it
        // gathered properly now.
        GX::SetTerrainEditorStroke(false);
        GX::CommitTerrainEditorStroke();
        TAV::Terminal::SetCaptureTarget(nullptr);
        TAV::RefPtr<IEditOp> pOp;
        m_pCurrent->EndStroke(m_BrushPos, pOp);
        if (pOp)
            m_pUndo->Push(pOp);
        m_StrokeStart = TAV::Point(-1, -1, TAV::nInvalidZ);
        m_bStroke = false;
        m_nAxisLock = 0;
        OnStopDrawing();
        // The camera locked at button down is unlocked here, not only the scripts' lock.
        if (ORB::g_pViewsLayout)
            ORB::g_pViewsLayout->UnlockCamera(0);
        CallCameraHook("UnlockCamera");
        return 0;
    }
    default:
        return 1;
    }
}

int Editor::OnKey(const TAV::Terminal::KeyData& key)
{
    // The rotation gizmo hears of a released Control key; every key event passes on.
    if (key.m_nAction == 1 && key.m_nVKey == kVKeyControl && m_State.m_bActive)
        if (m_pCurrent)
            m_pCurrent->OnControlReleased();
    return 1;
}

int Editor::OnSystem(const TAV::Terminal::SystemData&)
{
    return 1;
}

void Editor::Tick()
{
    if (m_bStroke && m_State.m_bActive && m_pCurrent)
        m_pCurrent->Tick(m_BrushPos);
}

void Editor::Leave()
{
    if (!m_State.m_bActive)
        return;
    TAV::Terminal::MouseData up{};
    up.m_nAction = kMouseLeftUp;
    const TAV::Point mouse = TAV::Terminal::GetMousePos();
    up.m_nX = mouse.x;
    up.m_nY = mouse.y;
    OnMouse(up);
    TAV::Terminal::SetCaptureTarget(nullptr);
}

void Editor::BeginOperation(ORB::ObjList& objects)
{
    m_pPending = GetEditorServices().ObjectOps().MakeDeleteOp(objects);
}

void Editor::EndOperation(ORB::ObjList& objects)
{
    TAV::RefPtr<IEditOp> pPlace = GetEditorServices().ObjectOps().MakePlaceOp(objects);
    // The pending operation goes into one tuple only: a second EndOperation stands alone.
    TAV::RefPtr<IEditOp> pBefore = std::move(m_pPending);
    m_pUndo->Push(TAV::RefPtr<IEditOp>(new TupleEditOp(pBefore, pPlace)));
}

void Editor::DrawBrush()
{
    if (!m_State.m_bActive)
        return;
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    const int32_t nType = m_State.m_nBrushType;
    // The gizmos and the vertex push preview draw whatever the cursor.
    if (nType == g_nEbtGizmoMove.m_nValue || nType == g_nEbtGizmoScale.m_nValue || nType == g_nEbtGizmoRotate.m_nValue) {
        if (m_pCurrent)
            m_pCurrent->DrawPreview(m_BrushPos, m_State.m_nBrushRadius, m_State.m_nBrushSize, m_State.m_nHeightChange);
        return;
    }
    if (nType == g_nEbtVertexPushHeight.m_nValue) {
        if (IEditBrush* pPush = m_aSlots[kSlotVertexPush].Get())
            pPush->DrawPreview(m_BrushPos, m_State.m_nBrushRadius, m_State.m_nBrushSize, m_State.m_nHeightChange);
        return;
    }
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    ORB::ITerrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    const TAV::Point pos = m_BrushPos;
    if (TAV::Terminal::IsCursorHidden() || !pTerrain || pos.x < 0 || pos.x >= pTerrain->GetMapWidth() || pos.y < 0 ||
        pos.y >= pTerrain->GetMapHeight())
        return;
    const EditorState& s = m_State;
    if (nType == g_nEbtTerrainType.m_nValue) {
        DrawTerrainTypeCursor(pos, s.m_nBrushSize);
    } else if (nType == g_nEbtTerrainSetHeight.m_nValue || nType == g_nEbtTerrainMakePath.m_nValue) {
        DrawSetHeightCursor(pos, s.m_nBrushRadius, s.m_nBrushSize);
    } else if (nType == g_nEbtTerrainChangeHeight.m_nValue) {
        DrawHeightChangeCursor(pos, s.m_nBrushRadius, s.m_nBrushSize, 0xFFFFFFFF, s.m_nHeightChange);
    } else if (nType == g_nEbtTerrainRamp.m_nValue) {
        if (IEditBrush* pRamp = m_aSlots[kSlotRamp].Get())
            pRamp->DrawPreview(pos, s.m_nBrushRadius, s.m_nBrushSize, s.m_nHeightChange);
    } else if (nType == g_nEbtTerrainSmoothHeight.m_nValue) {
        DrawSmoothCursor(pos, s.m_nBrushSize);
    } else if (nType == g_nEbtAddWater.m_nValue || nType == g_nEbtRemoveWater.m_nValue) {
        // A terrain point carries no height: the marker sits on the ground under it.
        const int32_t z = pos.HasZ() ? pos.z : pTerrain->GetHeight(pos);
        GetEditorServices().PointMarker().Draw(TAV::Vec3f{float(pos.x), float(pos.y), float(z)});
    }
    if (nType == g_nEbtObjects.m_nValue)
        if (IEditBrush* pSelect = m_aSlots[kSlotSelectObjects].Get())
            pSelect->DrawPreview(pos, s.m_nBrushRadius, s.m_nBrushSize, s.m_nHeightChange);
    if (nType == g_nEbtDeleteObjects.m_nValue) {
        DrawDeleteCursor(pos, s.m_nBrushSize);
    } else if (nType == g_nEbtPlaceObjects.m_nValue || nType == g_nEbtEnrichTerrain.m_nValue) {
        DrawPlacementCursor(pos, s.m_nBrushSize, s.m_nObjectsDensity);
    } else if (nType == g_nEbtPlaceSingleObject.m_nValue) {
        if (IEditBrush* pPlace = m_aSlots[kSlotPlaceSingleObject].Get())
            pPlace->DrawPreview(pos, s.m_nBrushRadius, s.m_nBrushSize, s.m_nHeightChange);
    } else if (nType == g_nEbtCombine.m_nValue) {
        DrawTerrainTypeCursor(pos, s.m_nBrushSize);
    } else if (nType == g_nEbtSelectPrefab.m_nValue) {
        if (IEditBrush* pPrefab = m_aSlots[kSlotSelectPrefab].Get())
            pPrefab->DrawPreview(pos, s.m_nBrushRadius, s.m_nBrushSize, s.m_nHeightChange);
        // The brush position's marker, on the ground.
        const TAV::Vec3f at{float(pos.x), float(pos.y), float(pos.HasZ() ? pos.z : pTerrain->GetHeight(pos))};
        GetEditorServices().PointMarker().Draw(at);
    }
    // The passability cursor comes with its brush; the null brush draws nothing.
}

}  // namespace EDIT
