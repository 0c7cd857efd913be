// The terrain type table: TerrainTextures records, the type remap with its changed flags, the transition matrix and the surface terrain remap sets.
#pragma once

#include "Orb/Script/luaConfigVars.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct lua_State;

namespace ORB {

// One entry of TerrainTextures. Texts are owned; numbers are 32-bit.
struct TerrainTypeDef {
    std::string name;
    std::string diffuse;
    std::string normal;
    std::string specular;
    std::string envmap;
    std::string selfillum;
    std::string editor_image;  // "UI/Editor/" + diffuse
    float tiles = 4.0f;
    uint8_t vertical = 0;
    uint8_t PreDrawnTerrain = 0;
    uint8_t noAO = 0;
    int32_t normalmap_importance = 0;
    int32_t specularmap_importance = 0;
    int32_t specular_color = 0;
    int32_t blur_radius = 0;
    int32_t z_order = 0;    // after loading: the rank in z order, 0..n-1
    int32_t table_key = -1; // the entry's key; -1 in a default record
};

// When non-zero, LoadTerrainTextures keeps only the first valid entry and type maps load as 0.
extern LuaInt g_nNoTerrainTypes;

// Type maps hold 8 bits: LoadTerrainTextures keeps at most this many records.
constexpr size_t kMaxTerrainTypes = 256;

// The terrain type records with their remap, transitions and surface remap sets. Built by
// LoadTerrainTextures under the script lock; read without a lock afterwards. Before the start-up
// load it holds 64 default records and the remap arrays are empty. A copy selects the set of the
// same name that the original selects (the selection points into the table's own sets).
struct TerrainTypeTable {
    TerrainTypeTable() = default;
    TerrainTypeTable(const TerrainTypeTable& other);
    TerrainTypeTable& operator=(const TerrainTypeTable&) = delete;

    std::vector<TerrainTypeDef> m_types = std::vector<TerrainTypeDef>(64);  // sorted by table_key
    std::vector<int32_t> m_remap;         // type index -> record index
    std::vector<uint8_t> m_remapChanged;  // type index -> assigned since last taken
    std::vector<int32_t> m_transitions;   // [b * n + a]: type between a and b, -1 none
    std::map<std::string, std::map<int32_t, int32_t>> m_surfacesRemaps;
    const std::map<int32_t, int32_t>* m_pSurfacesRemap = nullptr;  // the selected set or null
};

// Each realm draws from its own table, which the terrain services copy from the template when the
// realm is made. The template is what LoadTerrainTextures builds, before any realm exists.
//
// Script remaps (SetTerrainRemap, ResetTerrainRemap and the surface remap sets) are kept across
// map changes: they edit the current realm's table and the template alike, so the next realm
// starts with them applied while a realm standing beside the current one keeps its own. A new
// copy has every changed flag raised, as nothing of the new realm is drawn yet.
//
// The current realm's table; the template while no realm exists (or the realm has no table of
// its own). The functions below read and edit this one.
TerrainTypeTable& GetTerrainTypeTable();
// What the next realm's table is copied from.
const TerrainTypeTable& GetTerrainTypeTemplate();

// Builds the template's records, remap, changed flags and transitions from the globals
// TerrainTextures and TransitionTerrains of the main state; takes the script lock. Tables of
// realms that already exist are left as they were. A missing or non-table
// TerrainTextures gives an empty table and one log line; past kMaxTerrainTypes records, those of
// the lowest keys are kept and one log line reports the rest refused.
void LoadTerrainTextures();
// The first type index whose drawn record has exactly this name; 0 when none does.
int GetTerrainTypeIndex(const char* szName);
int GetTerrainTypeCount();
// The drawn record of type index i; a default record for an index outside the table.
const TerrainTypeDef& GetTerrainTypeDef(int i);
// Nothing unless both lie in 0..n-1. This and the next edit the template as well (see above).
void SetTerrainRemap(int i, int r);
void ResetTerrainRemap();
// Lowers the flag in the current table only: it tells that table's drawing what to redo.
bool TakeTerrainRemapChanged(int i);
// False when a and b draw the same record; else t is the transition and the result t != -1.
bool GetTransitionTerrain(int a, int b, int& t);
// The selected set and the stored sets are kept across map changes, as the remap is.
void SelectSurfacesTerrainRemap(const char* szName);
void StoreSurfacesTerrainRemap(const char* szName, const std::map<int32_t, int32_t>& pairs);
// The selected set's value for t (looked up as 0..255 first, then as the sign-extended byte that
// older sets use as key), truncated to 8 bits; t itself without a set or a match.
uint8_t MapSurfaceTerrainType(uint8_t t);
// Reads field "tiles" of the table at nIndex when it is a number; false otherwise (f untouched).
bool ReadTerrainTiles(lua_State* L, int nIndex, float& f);

} // namespace ORB
