// Tests of Step's engine side: the smart destination lock near the path end, the hash reports of a search, and the destinations kept per call.
#include "Orb/Movement/Stepping.h"

#include "Orb/Movement/PathRegistry.h"
#include "Orb/Script/luaConfigVars.h"
#include "support/MovementFixture.h"
#include "support/NetHashRecorder.h"

#include <string>

namespace {

using TAV::Point;

class Stepping : public TEST::MovementFixture {
protected:
    static ORB::StepRequest To(std::vector<Point> dests)
    {
        ORB::StepRequest req;
        req.m_Dests = std::move(dests);
        return req;
    }
};

TEST_F(Stepping, ASmartLockIsPlacedWithin2000OfTheEnd)
{
    MarkerClass();
    ORB::GameObject* p = MakeUnit(Point(500, 2012));
    ORB::ComponentPath& path = PathOf(p);
    path.m_uFlags |= ORB::pfmDestlockSmart;
    path.m_nSpeed = -1;  // a step of at most 600 at each call
    path.m_nDestlockRadius = 50;
    const ORB::StepRequest req = To({Point(3237, 2012)});
    const char* szReason = nullptr;
    // 2737, 2137 and 1537 from the end when each call begins.
    const bool kLocked[] = {false, false, true};
    for (bool bLocked : kLocked) {
        EXPECT_EQ(ORB::StepUnit(p, req, &szReason), 1);
        EXPECT_EQ(path.m_pDestlockObj != nullptr, bLocked) << p->m_ptPos.x;
    }
    EXPECT_EQ(szReason, nullptr);
    ASSERT_NE(path.m_pDestlockObj, nullptr);
    EXPECT_EQ(path.m_pDestlockObj->m_ptPos.x, 3237);
    // Stopping releases it.
    ORB::StopUnit(p, path);
    EXPECT_EQ(path.m_pDestlockObj, nullptr);
}

TEST_F(Stepping, ASearchOfASynchronisedUnitIsReported)
{
    ORB::ClassRecord* pSync = TEST::RegisterClass("SyncUnit", ORB::cfComponentPath | ORB::cfSyncObject);
    ORB::GameObject* p = new (ORB::GameObject::Allocate(pSync)) ORB::GameObject(pSync, Point(1000, 1000));
    ORB::ComponentPath& path = PathOf(p);
    path.m_nSpeed = 1000;
    ORB::StepRequest req = To({Point(3000, 1000), Point(3000, 3000)});
    req.m_nMaxRange = 20;
    req.m_nMinRange = 10;
    std::string strCalls;
    {
        TEST::NetHashRecorder hash;
        ORB::g_bORBUpdateHash.Set(true);
        const char* szReason = nullptr;
        ORB::StepUnit(p, req, &szReason);
        ORB::g_bORBUpdateHash.Set(false);
        strCalls = hash.Take();
    }
    ORB::g_pLuaState = L;
    EXPECT_EQ(strCalls.rfind("FindPath obj 1000 1000 3000 1000 10 20;additional dest 3000 3000;", 0), 0u) << strCalls;
    EXPECT_NE(strCalls.find("pGO->GetVisualPos 1000 1000 1000"), std::string::npos) << strCalls;
    // The request kept is the call's own.
    EXPECT_EQ(path.m_vDests, req.m_Dests);
}

}  // namespace
