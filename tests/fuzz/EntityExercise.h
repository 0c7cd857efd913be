// What the entity fuzz targets do with loaded entities: every state, spot range and spot they hand to the rest of the engine.
#pragma once
#include "Orb/World/Entity.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

#include <vector>

namespace FUZZ {

// Touches what a reader hands to the rest of the engine: every state of every entity with and
// without overrides, its spot ranges and the spots in them.
inline void ExerciseEntities()
{
    ORB::BuildAllStateMaps();
    const int nStates = int(ORB::g_StateNames.size()) + 2;
    for (auto& entry : ORB::g_EntityRegistry.m_Entries) {
        ORB::Entity* e = entry.second;
        std::vector<int> valid;
        e->GetValidStates(valid);
        for (int s = -1; s < nStates; ++s) {
            e->GetState(s, true);
            e->HasState(s);
            int nFirst = 0, nEnd = 0;
            e->GetAllSpotsRange(s, nFirst, nEnd);
            for (int i = nFirst; i < nEnd && i < nFirst + 64; ++i) {
                e->GetAttachName(i);
                e->GetAttachPos(i);
                e->GetAttachAxis(i);
                e->GetAttachTransform(i);
                e->GetAttachBone(i);
                e->GetAttachAnnotation(i);
            }
            for (int t = 0; t < 4; ++t)
                e->GetSpotRange(s, ORB::kSpotTypeBase + t, nFirst, nEnd);
            e->GetAnimMoment(s, 10, false, 1, TAV::StrID());
            e->GetStepVector(s, 0, 0, 100, 100, false);
            e->GetLODCount(s);
            e->GetStateMeshFile(s, 0);
            TAV::Box box;
            e->GetSurfacesBBox(s, 0xFFFFFFFFu, box);
        }
        for (int i = 0; i < 3 * ORB::kParentSpotStride + 4; i += ORB::kParentSpotStride)
            e->GetAttachByIdx(i);
        for (int s = e->GetNextState(-1), n = 0; s >= 0 && n < nStates; s = e->GetNextState(s), ++n) {
        }
    }
}

}  // namespace FUZZ
