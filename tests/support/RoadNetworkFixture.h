// A world of road objects whose courses are their script tables' "spline" members, with the real road system, the road services and a script class manager that knows "RoadBase".
#pragma once

#include "Gx/Road/gxRoadServices.h"
#include "Gx/Road/gxRoadSystem.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/EngineServices.h"
#include "support/ObjectScriptFixture.h"

#include <string>

namespace TEST {

class RoadNetworkFixture : public ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        m_pSavedClasses = ORB::g_pClassManager;
        ORB::SetClassManager(&m_classes);
        ORB::GetEngineServices().SetRoads(&GX::GetRoadServices());
        m_pRoads = GX::RoadSystem::Create();
        m_realm.m_pRoads = m_pRoads;
        Class("RoadBase");
        m_pRoadClass = RoadClass("Road", 0);
        m_pPermanentClass = RoadClass("PermanentRoad", 0, ORB::gofPermanent);
        m_pCrossClass = RoadClass("Crossroad", ORB::cfCrossroad);
        m_pPlainClass = Class("Trail", ORB::cfComponentRoad, ORB::efRoad | ORB::efVisible);
    }
    void TearDown() override
    {
        m_realm.m_pRoads = nullptr;
        delete m_pRoads;
        ORB::GetEngineServices().SetRoads(nullptr);
        ORB::SetClassManager(m_pSavedClasses);
        ObjectScriptFixture::TearDown();
    }

    // A script class descending from "RoadBase" whose objects carry a road block.
    ORB::ClassRecord* RoadClass(const char* szName, uint32_t uClassFlags, uint32_t uGameFlags = 0)
    {
        ORB::ClassRecord* pClass =
            Class(szName, ORB::cfComponentRoad | uClassFlags, ORB::efRoad | ORB::efVisible, uGameFlags);
        Run((std::string(szName) + ".__ancestors = {RoadBase = true}").c_str());
        return pClass;
    }
    // A plain road through the four control points, its course in its script table.
    ORB::GameObject* Road(const char* szGlobal, const TAV::Point (&pts)[4], ORB::ClassRecord* pClass = nullptr)
    {
        ORB::GameObject* p = Obj(szGlobal, pClass ? pClass : m_pRoadClass, pts[0]);
        SetCourse(szGlobal, pts);
        return p;
    }
    void SetCourse(const char* szGlobal, const TAV::Point (&pts)[4])
    {
        std::string s = std::string(szGlobal) + ".spline = {";
        for (const TAV::Point& pt : pts)
            s += "point(" + std::to_string(pt.x) + ", " + std::to_string(pt.y) + "), ";
        Run((s + "}").c_str());
    }
    // A straight road from a to b.
    ORB::GameObject* Straight(const char* szGlobal, const TAV::Point& a, const TAV::Point& b,
                              ORB::ClassRecord* pClass = nullptr)
    {
        const TAV::Point pts[4] = {a, TAV::Point(a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3),
                                   TAV::Point(a.x + 2 * (b.x - a.x) / 3, a.y + 2 * (b.y - a.y) / 3), b};
        return Road(szGlobal, pts, pClass);
    }
    ORB::GameObject* Cross(const char* szGlobal, const TAV::Point& pt, ORB::ClassRecord* pClass = nullptr)
    {
        return Obj(szGlobal, pClass ? pClass : m_pCrossClass, pt);
    }
    static ORB::ComponentRoad& Block(ORB::GameObject* p) { return *p->GetComponentRoad(); }

    ORB::CLuaClassManager m_classes;
    ORB::IClassManager* m_pSavedClasses = nullptr;
    GX::RoadSystem* m_pRoads = nullptr;
    ORB::ClassRecord* m_pRoadClass = nullptr;
    ORB::ClassRecord* m_pPermanentClass = nullptr;
    ORB::ClassRecord* m_pCrossClass = nullptr;
    ORB::ClassRecord* m_pPlainClass = nullptr;
};

}  // namespace TEST
