// The progressive entity loader: registration passes over the pending descriptions and the finishing of a load.
#include "Orb/World/EntityLoad.h"

#include "Orb/World/EntityQueries.h"
#include "Tav/Core/crDebug.h"

#include <string>

namespace ORB {

// Loads entity descriptions one per step, in passes, until nothing is left to put off. SetSource
// stores the set, Begin copies it into m_Pending, Step registers the entry under the cursor, and
// entries that fail wait in m_Deferred. The loader is one static object, so a new source replaces
// work in progress. Begin has to follow SetSource before any stepping, and End belongs after
// IsDone has returned true.
extern TAV::LogCategory g_LogEntity;

static EntityManagerProgressiveLoad s_Loader;

EntityManagerProgressiveLoad* GetEntityLoader()
{
    return &s_Loader;
}

void EntityManagerProgressiveLoad::SetSource(EntityLoadSet set)
{
    m_Source = std::move(set);
    m_Pending.clear();
    m_Deferred.clear();
    m_Cursor = m_Pending.end();
    m_nPasses = 0;
}

void EntityManagerProgressiveLoad::Begin()
{
    m_Pending = m_Source;
    m_Deferred.clear();
    m_Cursor = m_Pending.begin();
    m_nRegisteredThisPass = 0;
    m_nPasses = 1;
}

bool EntityManagerProgressiveLoad::Step()
{
    if (IsDone())
        return true;
    const std::string& name = m_Cursor->first;
    if (!GetExcludedEntities().count(name)) {
        bool bFailed = false;
        RegisterEntity(TAV::StrID(name.c_str()), m_Cursor->second.c_str(), bFailed);
        if (bFailed)
            m_Deferred.emplace(name, m_Cursor->second);
        else
            ++m_nRegisteredThisPass;
    }
    ++m_Cursor;
    return true;
}

// Also starts the next pass when the cursor is at the end and entries still wait, so calling it
// changes the loader. If B needs the later C, pass 1 registers C and defers B, pass 2 registers B,
// and m_nPasses ends at 2.
bool EntityManagerProgressiveLoad::IsDone()
{
    if (m_Cursor != m_Pending.end())
        return false;
    if (m_Deferred.empty())
        return true;
    if (m_nRegisteredThisPass == 0) {
        std::string names;
        for (const auto& entry : m_Deferred)
            names += (names.empty() ? "" : ", ") + entry.first;
        g_LogEntity.Printf("entities not loaded (parents missing or inheriting from each other): %s", names.c_str());
        m_Deferred.clear();
        return true;
    }
    m_Pending = std::move(m_Deferred);
    m_Deferred.clear();
    // The old cursor pointed into the replaced map, so it has to be set after the move.
    m_Cursor = m_Pending.begin();
    m_nRegisteredThisPass = 0;
    ++m_nPasses;
    return false;
}

void EntityManagerProgressiveLoad::End()
{
    for (auto& entry : g_EntityRegistry.m_Entries)
        entry.second->Finalize();
    BuildEntityStatesTable("EntityStates");
    g_StateNameIndex.clear();
    BuildEntitySpotsTable("EntitySpots");
    g_SpotTypeNames.assign(g_SpotTypes.size(), TAV::StrID());
    // Inverts name to index, which needs the indices to run from 0 to size - 1 without gaps.
    for (const auto& entry : g_SpotTypes)
        g_SpotTypeNames[size_t(entry.second)] = entry.first;
    BuildAllStateMaps();
    RebindClassEntities();
    m_Source.clear();
    m_Pending.clear();
    m_Cursor = m_Pending.end();
}

TAV::IProgressiveLoad* SetEntityLoadSource(EntityLoadSet set)
{
    s_Loader.SetSource(std::move(set));
    return &s_Loader;
}

void SetEntityLoadSkipSet(const std::vector<std::string>& names)
{
    SetExcludedEntities(names);
}

EntityManagerProgressiveLoad* BeginEntityLoad(EntityLoadSet set)
{
    if (g_StateNames.empty())
        AddStateName(TAV::StrID("idle"));
    SetEntityLoadSource(std::move(set));
    return &s_Loader;
}

}  // namespace ORB
