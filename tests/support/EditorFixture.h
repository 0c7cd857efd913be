// A fixture for the map editor's tests: the engine's script state, a views layout, the editor variables at their defaults with distinct brush ids, one editor made current, and a brush that records the calls it gets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Editor/Core/edBrush.h"
#include "Editor/Core/edEditOp.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorServices.h"
#include "Editor/Tools/edEditorLua.h"
#include "Editor/Core/edEditorVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ViewsLayout.h"
#include "Platform/PlatformThread.h"
#include "Tav/Terminal/tmInput.h"
#include "support/EngineScriptTest.h"

namespace TEST {

// An operation that appends its name and the step to a shared log.
class LoggingEditOp : public EDIT::IEditOp {
public:
    LoggingEditOp(std::vector<std::string>& log, std::string sName, int32_t nMask = -1)
        : m_log(log), m_sName(std::move(sName)), m_nMask(nMask)
    {
    }
    void Redo(ORB::Realm*) override { m_log.push_back("redo " + m_sName); }
    void Undo(ORB::Realm*) override { m_log.push_back("undo " + m_sName); }
    int32_t GetDirtyMask() override { return m_nMask; }

private:
    std::vector<std::string>& m_log;
    std::string m_sName;
    int32_t m_nMask;
};

// A brush that logs its calls with the positions it was given; EndStroke gives an operation
// unless told not to.
class RecordingBrush : public EDIT::IEditBrush {
public:
    void Attach(ORB::Terrain*) override { m_Calls.push_back("attach"); }
    void Detach() override { m_Calls.push_back("detach"); }
    void BeginStroke(const TAV::Point& pos) override { Log("begin", pos); }
    void ContinueStroke(const TAV::Point& pos) override { Log("continue", pos); }
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<EDIT::IEditOp>& pOp) override
    {
        Log("end", pos);
        if (m_bGivesOp)
            pOp = new LoggingEditOp(m_OpLog, "stroke");
    }
    bool OnWheel(int32_t nDelta) override
    {
        m_Calls.push_back("wheel " + std::to_string(nDelta));
        return m_bTakesWheel;
    }
    void Tick(const TAV::Point& pos) override { Log("tick", pos); }

    void Log(const char* szWhat, const TAV::Point& pos)
    {
        m_Calls.push_back(std::string(szWhat) + " " + std::to_string(pos.x) + "," + std::to_string(pos.y));
    }
    std::vector<std::string> m_Calls;
    std::vector<std::string> m_OpLog;
    bool m_bGivesOp = true;
    bool m_bTakesWheel = false;
};

class EditorFixture : public EngineScriptTest {
protected:
    // Brush type ids 1..22 in the order they are declared (const.ebtTerrainType = 1, ...).
    static ORB::LuaInt* const* BrushIds()
    {
        static ORB::LuaInt* const s_apIds[] = {
            &EDIT::g_nEbtTerrainType, &EDIT::g_nEbtRoadType, &EDIT::g_nEbtTerrainSetHeight,
            &EDIT::g_nEbtTerrainChangeHeight, &EDIT::g_nEbtTerrainSmoothHeight, &EDIT::g_nEbtAddWater,
            &EDIT::g_nEbtRemoveWater, &EDIT::g_nEbtObjects, &EDIT::g_nEbtDeleteObjects, &EDIT::g_nEbtPlaceObjects,
            &EDIT::g_nEbtPlaceSingleObject, &EDIT::g_nEbtGizmoMove, &EDIT::g_nEbtGizmoScale, &EDIT::g_nEbtGizmoRotate,
            &EDIT::g_nEbtSelectPrefab, &EDIT::g_nEbtEnrichTerrain, &EDIT::g_nEbtVertexPushHeight,
            &EDIT::g_nEbtTerrainMakePath, &EDIT::g_nEbtTerrainRamp, &EDIT::g_nEbtPassability, &EDIT::g_nEbtNull,
            &EDIT::g_nEbtCombine};
        return s_apIds;
    }
    static constexpr int kBrushIdCount = 22;

    void SetUp() override
    {
        EngineScriptTest::SetUp();
        ResetVariables();
        for (int i = 0; i < kBrushIdCount; ++i)
            BrushIds()[i]->m_nValue = i + 1;
        ORB::OpenLuaVarLib(L);
        EDIT::LuaRegisterEditor(L);
        EDIT::LuaRegisterEditorEntries(L);
        // The hooks a game defines; tests that watch them define their own.
        Run("function LockCamera() end function UnlockCamera() end function editor.UpdateInterface() end");
        ORB::g_pViewsLayout = &m_views;
        m_views.SetViewCount(1);
        TAV::Terminal::SetScriptThread(PLAT::GetCurrentThreadId());
        TAV::Terminal::ClearKeysPressed();
        s_pReports = &m_Reports;
        m_pfnOldObserver = ORB::SetLuaReportObserver([](const char* sz) { s_pReports->push_back(sz); });
        m_pEditor = new EDIT::Editor;
        m_pEditor->Init();
    }
    void TearDown() override
    {
        m_pEditor->Done();
        m_pEditor.Reset();
        EDIT::GetEditorServices().Reset();
        TAV::Terminal::SetCaptureTarget(nullptr);
        TAV::Terminal::ClearKeysPressed();
        ORB::SetLuaReportObserver(m_pfnOldObserver);
        s_pReports = nullptr;
        ORB::g_pViewsLayout = nullptr;
        ORB::g_bDeveloperMode = false;
        for (int i = 0; i < kBrushIdCount; ++i)
            BrushIds()[i]->m_nValue = 0;
        ResetVariables();
        EngineScriptTest::TearDown();
    }

    static void ResetVariables()
    {
        for (ORB::LuaInt* p : {&EDIT::g_nStateActive, &EDIT::g_nStateMode, &EDIT::g_nStateBrushType,
                               &EDIT::g_nStateBrushSize, &EDIT::g_nStateBrushPattern, &EDIT::g_nStateHorizontalType,
                               &EDIT::g_nStateSecHorizontalType, &EDIT::g_nStateVerticalType,
                               &EDIT::g_nStateSecVerticalType, &EDIT::g_nStateStrength, &EDIT::g_nStateHeightChange,
                               &EDIT::g_nStateObjectsDensity}) {
            p->m_nValue = 0;
            p->m_bChanged = 0;
        }
        for (ORB::LuaStr* p : {&EDIT::g_sStateClassList, &EDIT::g_sStateIgnoreClassList, &EDIT::g_sStateStatusText1,
                               &EDIT::g_sStateStatusText2, &EDIT::g_sStateStatusText3, &EDIT::g_sStateStatusIcon1,
                               &EDIT::g_sStateStatusIcon2}) {
            p->Set("");
            p->m_bChanged = 0;
        }
        EDIT::g_b3DBrushPosEnabled.m_bValue = false;
    }

    // Active with the brush of the id current (through the script function Reload).
    void Activate(int32_t nBrushType)
    {
        EDIT::g_nStateActive.m_nValue = 1;
        EDIT::g_nStateBrushType.m_nValue = nBrushType;
        m_pEditor->ReloadFromState();
    }
    // Active with a recording brush in the slot of the id, made current.
    RecordingBrush& ActivateRecording(int nSlot, int32_t nBrushType)
    {
        Activate(nBrushType);
        auto* pBrush = new RecordingBrush;
        m_pEditor->SetSlotBrush(nSlot, TAV::RefPtr<EDIT::IEditBrush>(pBrush));
        return *pBrush;
    }

    // The mouse at a terrain point (the picking pass's answer) and an event of that kind.
    int Mouse(int32_t nAction, int32_t x, int32_t y, int32_t nWheel = 0)
    {
        m_views.m_Cursor.m_Mouse.Store(TAV::Point(x, y, 0));
        TAV::Terminal::MouseData mouse{};
        mouse.m_nAction = nAction;
        mouse.m_nWheel = nWheel;
        return m_pEditor->OnMouse(mouse);
    }
    // A key held down or let go on the script thread (dispatched through the terminal).
    void Key(int32_t nVKey, bool bDown)
    {
        TAV::Terminal::KeyData key{};
        key.m_nAction = bDown ? 2 : 1;
        key.m_nVKey = nVKey;
        ASSERT_TRUE(TAV::Terminal::PushKeyEvent(key));
        TAV::Terminal::DrainInput();
    }

    std::vector<std::string> TakeReports()
    {
        std::vector<std::string> out;
        out.swap(m_Reports);
        return out;
    }

    ORB::ViewsLayout m_views;
    TAV::RefPtr<EDIT::Editor> m_pEditor;
    std::vector<std::string> m_Reports;
    ORB::LuaReportObserver m_pfnOldObserver = nullptr;
    static inline std::vector<std::string>* s_pReports = nullptr;
};

}  // namespace TEST
