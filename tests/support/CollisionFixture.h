// A realm for the collision tests: the path-grid realm with its terrain heights and water set by hand, boxes with collision surfaces, units, the collision functions open and script cases with their first report.
#pragma once

#include "Orb/Movement/CollisionLua.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/WalkableSurfaces.h"
#include "support/CodeEntity.h"
#include "support/GridLuaFixture.h"
#include "support/PathGridFixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TEST {

class CollisionFixture : public PathGridFixture {
protected:
    void SetUp() override
    {
        PathGridFixture::SetUp();
        ORB::OpenPointLib(L);
        ORB::LuaRegisterCollision(L);
        m_pSavedClasses = ORB::g_pClassManager;
        ORB::SetClassManager(&m_classes);
        static const std::string s_row(64, '.');
        Draw(std::vector<const char*>(64, s_row.c_str()));
        m_session.SetClocks(1000, 1000, 1000);
        m_pRealm->m_surfaceCache.Clear();
        Index();
    }
    void TearDown() override
    {
        ORB::WalkableSurfaces::Done();
        ORB::SetClassManager(m_pSavedClasses);
        m_pRealm->m_surfaceCache.Clear();
        PathGridFixture::TearDown();
    }

    // The ground: height(x, y) at every vertex (300 units apart), then the walkable index.
    void Ground(const std::function<int(int, int)>& height)
    {
        ORB::Terrain& t = T();
        for (int y = 0; y < t.GetHMapHeight(); ++y)
            for (int x = 0; x < t.GetHMapWidth(); ++x)
                t.m_pHeightMap[y * t.GetHMapWidth() + x] = uint16_t(height(x * 300, y * 300));
        Index();
    }
    // Water at one level over the whole map.
    void Water(int nLevel)
    {
        ORB::Terrain& t = T();
        for (int i = 0; i < t.GetWMapWidth() * t.GetWMapHeight(); ++i)
            t.m_pWaterHeightMap[i] = uint16_t(nLevel);
    }
    void Index()
    {
        ORB::WalkableSurfaces::Init(m_pRealm.get());
        ORB::WalkableSurfaces::Update();
    }

    // A unit's entity: a bounding sphere of the radius and a collision triangle far above the
    // ground (the obstacle query asks for objects with collision surfaces).
    static void MakeUnitEntity(CodeEntity& e, int32_t nRadius)
    {
        e.AddSurfaceTriangle(ORB::kCollisionKind, TAV::Point(0, 0, 5000), TAV::Point(10, 0, 5000),
                             TAV::Point(0, 10, 5000), nRadius);
        e.SetSphere(TAV::Point(0, 0, 50), nRadius);
    }

    // An entity whose collision surface is the box from min to max (twelve triangles, faces
    // outwards); walk surfaces on its top too when bWalkTop.
    static void AddBox(CodeEntity& e, const TAV::Point& mn, const TAV::Point& mx, bool bWalkTop = false)
    {
        const TAV::Point c[8] = {{mn.x, mn.y, mn.z}, {mx.x, mn.y, mn.z}, {mx.x, mx.y, mn.z}, {mn.x, mx.y, mn.z},
                                 {mn.x, mn.y, mx.z}, {mx.x, mn.y, mx.z}, {mx.x, mx.y, mx.z}, {mn.x, mx.y, mx.z}};
        const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        const int32_t nRadius = int32_t(TAV::Point::Length(mx - mn) / 2 + 1);
        for (const auto& f : faces) {
            e.AddSurfaceTriangle(ORB::kCollisionKind, c[f[0]], c[f[1]], c[f[2]], nRadius);
            e.AddSurfaceTriangle(ORB::kCollisionKind, c[f[0]], c[f[2]], c[f[3]], nRadius);
        }
        if (bWalkTop) {
            e.AddSurfaceTriangle(ORB::kWalkKind, c[4], c[5], c[6], nRadius);
            e.AddSurfaceTriangle(ORB::kWalkKind, c[4], c[6], c[7], nRadius);
        }
        e.SetSphere(TAV::Point((mn.x + mx.x) / 2, (mn.y + mx.y) / 2, (mn.z + mx.z) / 2), nRadius);
        e.State().m_Box = TAV::Box(mn, mx);
    }

    // A live object of the class with the entity at pos.
    ORB::GameObject* Place(const char* szClass, uint32_t uEnumFlags, CodeEntity* pEntity, const TAV::Point& pos)
    {
        ORB::ClassRecord* pClass = RegisterClass(szClass, 0, uEnumFlags);
        // The object takes its surface flags from the class's entity as it is made.
        pClass->m_pEntity = pEntity ? pEntity->Get() : nullptr;
        ORB::GameObject* p = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pos);
        pClass->m_pEntity = nullptr;
        if (pEntity) {
            p->m_pEntity = pEntity->Get();
            p->m_state = int16_t(pEntity->Idle());
        }
        return p;
    }
    // The script global szName refers to the object as its script table does, and the engine
    // pushes that table for the object.
    void Bind(const char* szName, ORB::GameObject* pObject)
    {
        lua_getglobal(L, "__cobjectToCObject");
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setglobal(L, "__cobjectToCObject");
        }
        lua_newtable(L);
        lua_pushboolean(L, 1);
        lua_pushlightuserdata(L, pObject);
        lua_rawset(L, -3);
        lua_pushlightuserdata(L, pObject);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        lua_setglobal(L, szName);
        lua_pop(L, 1);
    }

    std::string Lua(const char* szCode) { return GridLuaFixture::RunChunk(L, szCode); }
    // close(p, x, y, z): crossings are found in floats, so within a unit of the exact point.
    void DefineClose()
    {
        Run("local function abs(v) return v < 0 and -v or v end "
            "function close(p, x, y, z) return abs(p:x() - x) <= 1 and abs(p:y() - y) <= 1 and abs(p:z() - z) <= 1 end");
    }

    ORB::CLuaClassManager m_classes;
    ORB::IClassManager* m_pSavedClasses = nullptr;
};

}  // namespace TEST
