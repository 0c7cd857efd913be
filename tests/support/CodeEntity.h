// Entities built in code for object tests: one "idle" state with a bounding sphere, optional step data, surface triangles with their box, spots, and parents.
#pragma once
#include "Orb/World/Entity.h"

#include <memory>

namespace TEST {

class CodeEntity {
public:
    // An entity named szName whose only state answers the global "idle" state.
    explicit CodeEntity(const char* szName)
    {
        ORB::EnsureSpotPoolDefaults();
        m_nIdle = ORB::AddStateName(TAV::StrID("idle"));
        m_p = std::make_unique<ORB::Entity>();
        m_p->m_Name = TAV::StrID(szName);
        m_p->m_States.resize(1);
        m_p->m_States[0].m_Name = TAV::StrID("idle");
        m_p->m_nOwnStates = 1;
        m_p->m_nStateMapSize = int32_t(ORB::g_StateNames.size());
    }
    ORB::Entity* Get() { return m_p.get(); }
    ORB::Entity::State& State() { return m_p->m_States[0]; }
    int Idle() const { return m_nIdle; }

    void SetSphere(const TAV::Point& centre, int32_t nRadius)
    {
        State().m_SphereCentre = centre;
        State().m_nSphereRadius = nRadius;
    }
    // Walk triangles (surface type 5) reaching nRadius from the origin.
    void AddWalkTriangle(const TAV::Point& a, const TAV::Point& b, const TAV::Point& c, int32_t nRadius)
    {
        AddSurfaceTriangle(5, a, b, c, nRadius);
    }
    // A triangle of the surface type nType (bit 1 << nType of the kinds).
    void AddSurfaceTriangle(int nType, const TAV::Point& a, const TAV::Point& b, const TAV::Point& c, int32_t nRadius)
    {
        if (!State().m_pSurfaces)
            State().m_pSurfaces = std::make_unique<ORB::Entity::State::Surfaces>();
        ORB::Entity::Surface s;
        s.m_Corners[0] = a;
        s.m_Corners[1] = b;
        s.m_Corners[2] = c;
        State().m_pSurfaces->m_Lists[nType].push_back(s);
        // The loader's box of all surfaces: the corners' extent, the maximum included.
        TAV::Box box(a, a);
        for (const auto& list : State().m_pSurfaces->m_Lists)
            for (const ORB::Entity::Surface& t : list)
                for (const TAV::Point& p : t.m_Corners) {
                    box.min = TAV::Point::Min(box.min, p);
                    box.max = TAV::Point::Max(box.max, p);
                }
        State().m_pSurfaces->m_Box = box;
        State().m_pSurfaces->m_nRadius = nRadius;
        State().m_pSurfaces->PostProcess();
        m_p->m_uSurfaceTypeMask |= 1u << nType;
    }
    // Appends a spot named szName at pos with an angle, axis and scale; returns its index.
    int AddSpot(const char* szName, const TAV::Point& pos, int32_t nAngle = 0,
                const TAV::Point& axis = TAV::Point(0, 0, 4096), int32_t nScale = 100)
    {
        ORB::Entity::Attach a;
        a.SetNames(0, uint32_t(ORB::g_SpotNames.FindOrAdd(TAV::StrID(szName), 2047)), 0);
        a.SetPlacement(uint32_t(nAngle), uint32_t(ORB::g_SpotPositions.FindOrAdd(pos, 65535)));
        a.m_uWords[2] = uint32_t(ORB::g_SpotAxes.FindOrAdd(axis, UINT32_MAX));
        a.SetScaleTransform(uint32_t(nScale), 0xFFFFFF);
        m_p->m_Spots.push_back(a);
        return int(m_p->m_Spots.size()) - 1;
    }
    void SetParent(int i, ORB::Entity* pParent)
    {
        m_p->m_Parents[i].m_pEntity = pParent;
        m_p->m_nParents = std::max(m_p->m_nParents, i + 1);
    }

private:
    std::unique_ptr<ORB::Entity> m_p;
    int m_nIdle = -1;
};

}  // namespace TEST
