// A map editor over a small world: the object script fixture's world and script state with a class manager of its own, script classes derived from CObject and listed in g_Classes, the editor's script functions in the table editor, one editor made current, and the editor variables and hooks a test sets put back when it ends.
#pragma once

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Editor/Core/edBrush.h"
#include "Editor/Core/edEditOp.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Tools/edEditorLua.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Gizmos/edGizmoBase.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameObjectFlags.h"
#include "support/ObjectScriptFixture.h"
#include "support/SelectionPickingFake.h"

namespace TEST {

// A camera and a mouse the test places for the gizmos: Install makes the gizmo camera source and
// the selection picking's mouse and keys read them (one view at a time; EditorWorldFixture's
// TearDown puts the sources back).
struct GizmoView {
    void Install()
    {
        Current() = this;
        EDIT::SetGizmoCameraSource([](EDIT::GizmoCamera& out) {
            out = Current()->m_camera;
            return true;
        });
        TEST::SelectionPickingFake& picking = TEST::SelectionPickingFake::Installed();
        picking.mouseNDC = [](float& x, float& y) { x = Current()->m_fMouseX, y = Current()->m_fMouseY; };
        picking.keyState = [](int32_t nVKey) { return Current()->m_nHeldKey == nVKey ? 1 : 0; };
    }
    static GizmoView*& Current()
    {
        static GizmoView* s_pView = nullptr;
        return s_pView;
    }
    // The camera at the point (metres) plus the offset, looking back at the point: 90 degrees
    // across, 4:3.
    void LookFrom(const TAV::Vec3f& at, const TAV::Vec3f& offset, const TAV::Vec3f& right, const TAV::Vec3f& up)
    {
        m_camera.m_Position = at + offset;
        m_camera.m_Forward = TAV::Vec3f::Normalize(-offset);
        m_camera.m_Right = right;
        m_camera.m_Up = up;
        m_camera.m_fNear = 1.0f;
        m_camera.m_fFovX = 1.5707964f;
        m_camera.m_fFovY = 2 * std::atan(0.75f);
    }
    // The mouse over a world point (metres) of the camera's view.
    void MouseAt(const TAV::Vec3f& p)
    {
        const TAV::Vec3f v = p - m_camera.m_Position;
        const float fDepth = v.Dot(m_camera.m_Forward);
        m_fMouseX = v.Dot(m_camera.m_Right) / fDepth / std::tan(m_camera.m_fFovX / 2);
        m_fMouseY = -v.Dot(m_camera.m_Up) / fDepth / std::tan(m_camera.m_fFovY / 2);
    }

    EDIT::GizmoCamera m_camera;
    float m_fMouseX = 0, m_fMouseY = 0;
    int32_t m_nHeldKey = 0;
};

class EditorWorldFixture : public ObjectScriptFixture {
protected:
    // The world, the class manager, the script tables g_Classes (CObject alone), calls (the log
    // the scripts write) and editor (UpdateInterface doing nothing, then the editor's functions).
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        m_pSavedClasses = ORB::g_pClassManager;
        ORB::SetClassManager(&m_classes);
        Run("g_Classes = {CObject = CObject} calls = {} editor = {UpdateInterface = function() end}");
        EDIT::LuaRegisterEditor(L);
    }
    void TearDown() override
    {
        if (m_pEditor) {
            m_pEditor->Done();
            m_pEditor.Reset();
        }
        TEST::SelectionPickingFake::Uninstall();
        EDIT::SetGizmoCameraSource(nullptr);
        for (auto it = m_Restore.rbegin(); it != m_Restore.rend(); ++it)
            (*it)();
        m_Restore.clear();
        EDIT::g_nStateActive.m_nValue = 0;
        EDIT::g_nStateBrushType.m_nValue = 0;
        ORB::SetClassManager(m_pSavedClasses);
        ObjectScriptFixture::TearDown();
    }

    // A class record and its script class derived from CObject, listed in g_Classes.
    ORB::ClassRecord* EditorClass(const char* szName, uint32_t uClassFlags = 0, uint32_t uEnumFlags = 0)
    {
        ORB::ClassRecord* pClass = Class(szName, uClassFlags, uEnumFlags);
        const std::string s = std::string("g_Classes.") + szName + " = " + szName + " " + szName +
                              ".__ancestors = {CObject = true}";
        Run(s.c_str());
        return pClass;
    }
    // Sets an editor variable (a brush id, a switch) for this test; it gets its value back when
    // the test ends.
    template <class T, class V>
    void SetVar(T& var, V value)
    {
        m_Restore.push_back([&var, old = var]() { var = old; });
        var = T(value);
    }
    // A flat ground of 161 x 161 height samples for the realm.
    void MakeGround()
    {
        auto* pAdapter = new ORB::TerrainAdapter;
        ASSERT_EQ(pAdapter->GetTerrain().Init(161, 161), nullptr);
        pAdapter->GetTerrain().ClearAll();
        m_realm.m_pOwnedTerrain.reset(pAdapter);
        m_realm.m_pTerrain = pAdapter;
    }
    ORB::Terrain& Terrain() { return static_cast<ORB::TerrainAdapter*>(m_realm.GetTerrain())->GetTerrain(); }

    // Makes the editor active and current; with bReload it creates its brushes (the current one
    // of const EditorState.BrushType).
    void StartEditor(bool bReload = true)
    {
        EDIT::g_nStateActive.m_nValue = 1;
        m_pEditor = new EDIT::Editor;
        m_pEditor->Init();
        if (!bReload)
            return;
        m_pEditor->ReloadFromState();
        ASSERT_TRUE(m_pEditor->AreBrushesCreated());
    }
    // Makes the brush of the id current.
    void Use(int32_t nBrushType)
    {
        EDIT::g_nStateBrushType.m_nValue = nBrushType;
        m_pEditor->ReloadFromState();
    }

    // Appends the objects to the editor's selection and flags them selected.
    void Select(std::initializer_list<ORB::GameObject*> objects)
    {
        for (ORB::GameObject* p : objects) {
            m_pEditor->GetSelection().Append(p->m_handle);
            p->SetGameFlags(ORB::gofEditorSelection);
        }
    }
    static bool Selected(ORB::GameObject* p) { return (p->m_gameFlags.Load() & ORB::gofEditorSelection) != 0; }
    size_t UndoCount() { return m_pEditor->GetUndoQueue().GetUndoCount(); }
    // The script log joined by ", "; empties it.
    std::string Calls()
    {
        std::string s = Eval("table.concat(calls, ', ')");
        Run("calls = {}");
        return s;
    }
    // One whole stroke of the brush at the points; the operation it gave.
    static TAV::RefPtr<EDIT::IEditOp> Stroke(EDIT::IEditBrush& brush, std::initializer_list<TAV::Point> points)
    {
        const TAV::Point* p = points.begin();
        brush.BeginStroke(*p);
        for (++p; p != points.end(); ++p)
            brush.ContinueStroke(*p);
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.EndStroke(points.end()[-1], pOp);
        return pOp;
    }

    TAV::RefPtr<EDIT::Editor> m_pEditor;
    ORB::CLuaClassManager m_classes;

private:
    ORB::IClassManager* m_pSavedClasses = nullptr;
    std::vector<std::function<void()>> m_Restore;
};

}  // namespace TEST
