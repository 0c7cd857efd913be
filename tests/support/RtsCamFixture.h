// A strategy camera over a session and realm with a stand-in terrain (2000 × 2000 m, flat unless a test replaces the height function), attached to a frame of its own, with helpers to set the camera's configuration variables.
#pragma once

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Realm.h"
#include "Orb/World/RtsCam.h"
#include "Tav/Terminal/tmInput.h"
#include "support/TerrainDouble.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TEST {

// Sets a configuration variable by name for the scope and puts its old value back afterwards.
class ScopedCameraVar {
public:
    ScopedCameraVar(const char* szName, float fValue) : m_pVar(ORB::FindLuaVar(szName))
    {
        EXPECT_NE(m_pVar, nullptr) << szName;
        if (auto* p = dynamic_cast<ORB::LuaInt*>(m_pVar)) {
            m_fOld = float(p->m_nValue);
            p->Set(int32_t(fValue));
        } else if (auto* pf = dynamic_cast<ORB::LuaFloat*>(m_pVar)) {
            m_fOld = pf->m_fValue;
            pf->Set(fValue);
        } else if (auto* pb = dynamic_cast<ORB::LuaBool*>(m_pVar)) {
            m_fOld = pb->m_bValue ? 1.0f : 0.0f;
            pb->Set(fValue != 0);
        }
    }
    ~ScopedCameraVar()
    {
        if (auto* p = dynamic_cast<ORB::LuaInt*>(m_pVar))
            p->Set(int32_t(m_fOld));
        else if (auto* pf = dynamic_cast<ORB::LuaFloat*>(m_pVar))
            pf->Set(m_fOld);
        else if (auto* pb = dynamic_cast<ORB::LuaBool*>(m_pVar))
            pb->Set(m_fOld != 0);
    }
    ScopedCameraVar(const ScopedCameraVar&) = delete;
    ScopedCameraVar& operator=(const ScopedCameraVar&) = delete;

private:
    ORB::LuaVar* m_pVar;
    float m_fOld = 0;
};

class RtsCamFixture : public ::testing::Test {
protected:
    static constexpr int32_t kMapUnits = 200000;  // 2000 m

    void SetUp() override
    {
        ORB::g_pGameSession = &m_session;
        ORB::g_pRealm = &m_realm;
        m_realm.m_pTerrain = &m_terrain;
        GX::RtsCam::s_nWheelAccum.store(0);
    }
    void TearDown() override
    {
        m_cam.SetView(nullptr);
        TAV::Terminal::DrainInput();
        TAV::Terminal::ResetTerminal();
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        ORB::g_pRealm = nullptr;
        ORB::g_pGameSession = nullptr;
        GX::RtsCam::s_nWheelAccum.store(0);
    }
    // The window active with the mouse at the centre of the (default 1024 x 768) client area, so
    // that Update runs its input step without scrolling at a border.
    static void ActivateWindow()
    {
        TAV::Terminal::SetWindowActive(true);
        TAV::Terminal::OnMouseMove(512, 384);
        TAV::Terminal::DrainInput();
    }
    // Places the camera directly: look-at and eye in metres, height offset from them.
    void Place(const TAV::Vec3f& lookAt, const TAV::Vec3f& eye)
    {
        m_cam.Modify([&](GX::RtsCamState& s) {
            s.m_vLookAt = lookAt;
            s.m_vEye = eye;
            s.m_fHeightOffset = eye.z - lookAt.z;
        });
    }

    std::function<int32_t(const TAV::Point&)> m_height = [](const TAV::Point&) { return 0; };
    ORB::GameSession m_session;
    ORB::Realm m_realm;
    TerrainDouble m_terrain{kMapUnits, kMapUnits, [this](const TAV::Point& p) { return m_height(p); }};
    GX::CameraFrame m_frame;
    GX::RtsCam m_cam;
};

}  // namespace TEST
