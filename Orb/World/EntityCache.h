// The binary entity cache "BinAssets/entities.dat": writing every entity with the shared tables, and reading it back checked.
#pragma once

#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crStrID.h"
#include "Tav/FS/fsBlock.h"

namespace ORB {

constexpr uint32_t kEntityCacheTag = TAV::ClassTag("entm");
constexpr uint32_t kEntityCacheStreamVersion = 1;
constexpr uint32_t kEntityCacheBodyVersion = 257;

extern const char g_szErrEntityVersion[];  // "Entity binary file version mismatch, loading cancelled!"
extern const char g_szEntityCachePath[];   // "BinAssets/entities.dat"

// A string id in the stream's string-reference form: a kind byte 0 (empty), 1 with the uint32
// index of a text already in the stream's own object table, or 2 with the uint32 length and the
// text, which both sides then enter into that table. A reader refuses unknown kinds, indices
// beyond the table and texts holding a zero byte ("Invalid Format").
const char* PersistName(TAV::IPersistStream* s, TAV::StrID& name);

// The body in either direction. Reading fills a fresh set of tables and swaps it in only when the
// whole body was read and checked: on any error (stream error, the version text, or
// "Invalid Format" for data that contradicts itself) the loaded entities stay as they were.
// After a successful read the previous entities are deleted and "EntityStates" and
// "EntitySpots" are rebuilt. Script lock held.
const char* PersistEntities(TAV::IPersistStream* pStream);
// Writes the cache with a replacing write (TAV::FS::WriteReplacingFile): an existing cache is
// replaced, a failed write keeps it. A path that is absolute or climbs out with ".." is refused
// ("Invalid Parameter").
const char* SaveEntitiesToFile(const char* szPath);
// Reads a cache held in pBlock; a block that is no entity cache gives the stream's error.
const char* LoadEntitiesFromFile(TAV::RefPtr<TAV::IBlock> pBlock);
// The start-up task: reads g_szEntityCachePath when it exists (under the script lock), then builds
// the override maps and lets the class records take their entities. Nothing without the file.
void LoadEntitiesTask();

}  // namespace ORB
