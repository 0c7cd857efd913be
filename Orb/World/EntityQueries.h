// Entity script tables ("EntityStates", "EntitySpots"), the scripts' animation-moment tables and the entity script functions.
#pragma once

#include "Orb/World/Entity.h"

#include <map>
#include <string>
#include <vector>

struct lua_State;

namespace ORB {

// Non-empty moment lists read from the scripts, by entity name and state name.
extern std::map<std::pair<TAV::StrID, TAV::StrID>, std::vector<SoundMoment>> g_SoundMoments;

// Sets table[state name] = global state index in the global table szTable (created when missing).
// Script lock held; nothing without a script state.
void BuildEntityStatesTable(const char* szTable);
// Sets table[spot name] = spot type id and finds the "Origin" spot type.
void BuildEntitySpotsTable(const char* szTable);
// The keys of "AnimMoments.<entity>".
void ListAnimMomentStates(TAV::StrID entity, std::vector<std::string>& out);
// Registers PersistEntitiesToFile and points the class records' entity lookup at FindEntity.
void LuaRegisterEntityFunctions(lua_State* L);

}  // namespace ORB
