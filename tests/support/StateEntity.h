// Entities with several states built in code for the animation, spot and surface tests: named states with durations, speeds, looping, moments and step data, spot records with per-type ranges, masks and parents.
#pragma once
#include "Orb/World/Entity.h"

#include <algorithm>
#include <memory>

namespace TEST {

class StateEntity {
public:
    explicit StateEntity(const char* szName)
    {
        ORB::EnsureSpotPoolDefaults();
        m_p = std::make_unique<ORB::Entity>();
        m_pEntity = m_p.get();
        m_pEntity->m_Name = TAV::StrID(szName);
        m_pEntity->m_States.reserve(16);
    }
    ORB::Entity* Get() { return m_pEntity; }
    ORB::Entity::State& State(int nState) { return *m_pEntity->GetState(nState); }
    // Hands the entity to the registry under its name; FreeAllEntities deletes it.
    void Register()
    {
        ORB::g_EntityRegistry.Set(m_pEntity->m_Name, m_p.release());
    }

    // Adds an own state answering the global state szName; returns its global index. An empty
    // name gives a state record without a name under the global name szGlobal.
    int AddState(const char* szName, int32_t nDuration, bool bLooping, int32_t nSpeed = 100,
                 const char* szGlobal = nullptr)
    {
        const int nState = ORB::AddStateName(TAV::StrID(szGlobal ? szGlobal : szName));
        ORB::Entity::State s;
        s.m_Name = TAV::StrID(szName);
        s.m_nDuration = nDuration;
        s.m_bLooping = bLooping;
        s.m_nSpeed = nSpeed;
        m_pEntity->m_States.push_back(std::move(s));
        m_pEntity->m_nOwnStates = int32_t(m_pEntity->m_States.size());
        Map(nState, int32_t(m_pEntity->m_States.size()));
        return nState;
    }
    // The global state nState is inherited from parent i (0-based) that has it.
    void Inherit(int nState, int i, ORB::Entity* pParent)
    {
        m_pEntity->m_Parents[i].m_pEntity = pParent;
        m_pEntity->m_nParents = std::max(m_pEntity->m_nParents, i + 1);
        Map(nState, -(i + 1));
    }
    void AddMoment(int nState, const char* szType, int32_t nTime)
    {
        State(nState).m_Moments.push_back({TAV::StrID(szType), nTime});
    }
    void AddMask(const char* szName, int nBones)
    {
        ORB::Entity::AnimMask mask;
        mask.m_Name = TAV::StrID(szName);
        mask.m_Bones.resize(size_t(nBones));
        m_pEntity->m_AnimMasks.push_back(mask);
    }
    // A triangle of the surface list nKind (kind bit 1 << nKind) in the state; the state's box,
    // kind mask and radius follow.
    void AddSurface(int nState, int nKind, const TAV::Point& a, const TAV::Point& b, const TAV::Point& c)
    {
        auto& pSurfaces = State(nState).m_pSurfaces;
        if (!pSurfaces)
            pSurfaces = std::make_unique<ORB::Entity::State::Surfaces>();
        ORB::Entity::Surface s;
        s.m_Corners[0] = a;
        s.m_Corners[1] = b;
        s.m_Corners[2] = c;
        pSurfaces->m_Lists[nKind].push_back(s);
        TAV::Box box(a, a);
        for (const auto& list : pSurfaces->m_Lists)
            for (const ORB::Entity::Surface& t : list)
                for (const TAV::Point& p : t.m_Corners) {
                    box.min = TAV::Point::Min(box.min, p);
                    box.max = TAV::Point::Max(box.max, p);
                }
        pSurfaces->m_Box = box;
        pSurfaces->PostProcess();
        m_pEntity->m_uSurfaceTypeMask |= 1u << nKind;
    }
    // Appends a spot of the type (named szType) at pos; returns its index.
    int AddSpot(const char* szType, const TAV::Point& pos, const char* szNote = "")
    {
        ORB::Entity::Attach a;
        a.SetNames(0, uint32_t(ORB::g_SpotNames.FindOrAdd(TAV::StrID(szType), 2047)),
                   uint32_t(ORB::g_SpotNotes.FindOrAdd(TAV::StrID(szNote), 2047)));
        a.SetPlacement(0, uint32_t(ORB::g_SpotPositions.FindOrAdd(pos, 65535)));
        a.SetScaleTransform(100, 0xFFFFFF);
        m_pEntity->m_Spots.push_back(a);
        return int(m_pEntity->m_Spots.size()) - 1;
    }
    // The state's spots of the type number are [nFirst, nEnd); all its spots [nAllFirst, nAllEnd).
    void SetSpotRange(int nState, int32_t nTypeNumber, uint16_t nFirst, uint16_t nEnd)
    {
        auto& ranges = State(nState).m_SpotRanges;
        ranges.resize(std::max(ranges.size(), size_t(nTypeNumber) + 1), {0, 0});
        ranges[size_t(nTypeNumber)] = {nFirst, nEnd};
    }
    void SetAllSpots(int nState, uint16_t nFirst, uint16_t nEnd)
    {
        State(nState).m_uFirstSpot = nFirst;
        State(nState).m_uEndSpot = nEnd;
    }

private:
    void Map(int nState, int32_t nValue)
    {
        m_pEntity->m_StateMap.resize(std::max(m_pEntity->m_StateMap.size(), ORB::g_StateNames.size()), 0);
        m_pEntity->m_StateMap[size_t(nState)] = nValue;
        m_pEntity->m_nStateMapSize = int32_t(m_pEntity->m_StateMap.size());
    }

    std::unique_ptr<ORB::Entity> m_p;
    ORB::Entity* m_pEntity = nullptr;
};

}  // namespace TEST
