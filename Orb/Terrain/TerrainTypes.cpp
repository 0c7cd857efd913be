// The terrain type table built from TerrainTextures and TransitionTerrains, its remap, transitions and the surface terrain remap sets.
#include "Orb/Terrain/TerrainTypes.h"

#include "Orb/Script/luaState.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crUtf8.h"

#include "lua.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ORB {

// Turns the script globals for terrain textures and transitions into an indexed table and answers
// lookups on it. LoadTerrainTextures fills s_Template; lookups go through GetTerrainTypeTable,
// which yields the realm's own table or else the template. Callers pass type indices, which
// RecordOf turns into record indices before a record or transition is read. Edits of the remap and
// the surface sets go through EditKept so that both tables receive them. The load order matters:
// records are sorted and cut first, then the remap is reset, then transitions look up names
// through it.
extern TAV::LogCategory g_LogTerrain;

LuaInt g_nNoTerrainTypes("config.NoTerrainTypes", nullptr, 0, false);

namespace {

TerrainTypeTable s_Template;

// Applies an edit that is kept across map changes: to the current table and to the template.
template <class Edit>
void EditKept(Edit edit)
{
    // Without a realm table the current table is the template itself, and the edit then runs only
    // once.
    TerrainTypeTable& current = GetTerrainTypeTable();
    edit(current);
    if (&current != &s_Template)
        edit(s_Template);
}

int RecordOf(const TerrainTypeTable& table, int i)
{
    // The cast turns a negative index into a huge one, so it is returned as it came, as is any
    // index while the remap is still empty before the load.
    return size_t(i) < table.m_remap.size() ? table.m_remap[i] : i;
}

const TerrainTypeDef& DefOf(const TerrainTypeTable& table, int i)
{
    // Static, so that the reference returned for a bad index stays valid after the call. The
    // record index is checked as well as the type index.
    static const TerrainTypeDef s_Default;
    const int n = int(table.m_types.size());
    if (i < 0 || i >= n)
        return s_Default;
    const int r = RecordOf(table, i);
    return r >= 0 && r < n ? table.m_types[r] : s_Default;
}

int IndexOf(const TerrainTypeTable& table, const char* szName)
{
    if (!szName)
        return 0;
    const int n = int(table.m_types.size());
    // Names are compared on the drawn record. If only type 5 is remapped, to 2, the name of record
    // 2 still gives 2, while the name of record 5 is no longer found and gives 0.
    for (int i = 0; i < n; ++i)
        if (DefOf(table, i).name == szName)
            return i;
    return 0;
}

void ResetRemap(TerrainTypeTable& table)
{
    // Raises the flag of every type, even one that already drew its own record. Both arrays must
    // have the same length.
    for (int i = int(table.m_remap.size()) - 1; i >= 0; --i) {
        table.m_remap[i] = i;
        table.m_remapChanged[i] = 1;
    }
}

void ReadString(lua_State* L, int nTable, const char* szKey, std::string& out)
{
    lua_getfield(L, nTable, szKey);
    // Other types leave out as it was, so the record's default stays. The text is copied before
    // the pop, after which Lua may free it.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        out = lua_tostring(L, -1);
    lua_pop(L, 1);
}

void ReadFlag(lua_State* L, int nTable, const char* szKey, uint8_t& out)
{
    lua_getfield(L, nTable, szKey);
    // Only a real boolean counts; a 1 in the script leaves the default.
    if (lua_type(L, -1) == LUA_TBOOLEAN)
        out = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
}

void ReadInt(lua_State* L, int nTable, const char* szKey, int32_t& out)
{
    lua_getfield(L, nTable, szKey);
    // This test also accepts a string that reads as a number.
    if (lua_isnumber(L, -1))
        out = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 1);
}

// The entry at the top of the stack (key below it) as a record; false when it is skipped.
bool ReadTypeEntry(lua_State* L, TerrainTypeDef& def)
{
    const int nValue = lua_gettop(L);
    if (!lua_istable(L, nValue))
        return false;
    lua_getfield(L, nValue, "name");
    const bool bNamed = (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) && lua_objlen(L, -1) > 0;
    if (bNamed)
        def.name = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (!bNamed)
        return false;
    const int nKey = nValue - 1;
    // lua_tointeger does not convert the key in place, which the caller's lua_next depends on. A
    // key that is no number sorts as 0.
    def.table_key = lua_isnumber(L, nKey) ? int32_t(lua_tointeger(L, nKey)) : 0;
    ReadString(L, nValue, "diffuse", def.diffuse);
    ReadString(L, nValue, "normal", def.normal);
    ReadString(L, nValue, "specular", def.specular);
    ReadString(L, nValue, "envmap", def.envmap);
    ReadString(L, nValue, "selfillum", def.selfillum);
    ReadTerrainTiles(L, nValue, def.tiles);
    ReadFlag(L, nValue, "vertical", def.vertical);
    ReadFlag(L, nValue, "PreDrawnTerrain", def.PreDrawnTerrain);
    ReadFlag(L, nValue, "noAO", def.noAO);
    ReadInt(L, nValue, "normalmap_importance", def.normalmap_importance);
    ReadInt(L, nValue, "specularmap_importance", def.specularmap_importance);
    ReadInt(L, nValue, "specular_color", def.specular_color);
    def.editor_image = "UI/Editor/" + def.diffuse;
    ReadInt(L, nValue, "blur_radius", def.blur_radius);
    ReadInt(L, nValue, "z_order", def.z_order);
    return true;
}

// Names are looked up in the template as it stands after the remap's reset.
void ReadTransitions(lua_State* L)
{
    const int n = int(s_Template.m_types.size());
    lua_getfield(L, LUA_GLOBALSINDEX, "TransitionTerrains");
    if (!lua_istable(L, -1) || n == 0) {
        lua_pop(L, 1);
        return;
    }
    const int nTable = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, nTable)) {
        const int nType = lua_type(L, -1);
        if ((nType == LUA_TNUMBER || nType == LUA_TSTRING) &&
            (lua_type(L, -2) == LUA_TSTRING || lua_type(L, -2) == LUA_TNUMBER)) {
            // Copies: lua_tostring on a number key would change the key under lua_next.
            lua_pushvalue(L, -2);
            const std::string key = lua_tostring(L, -1);
            lua_pop(L, 1);
            const std::string value = lua_tostring(L, -1);
            std::vector<std::string> names;
            TAV::SplitString(key.c_str(), ":", names);
            if (names.size() >= 2) {
                const int v = IndexOf(s_Template, value.c_str());
                const int a = IndexOf(s_Template, names[0].c_str());
                const int b = IndexOf(s_Template, names[1].c_str());
                // Stored for both orders, so a pair needs one script entry: with n 10, a 2 and b
                // 5, cells 25 and 52 both get v.
                s_Template.m_transitions[size_t(a) * n + b] = v;
                s_Template.m_transitions[size_t(b) * n + a] = v;
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

} // namespace

// Finds the selected set by its address in the other table, then points at the entry of the same
// name here. A plainly copied pointer would still refer to the other table's map and dangle once
// that is destroyed.
TerrainTypeTable::TerrainTypeTable(const TerrainTypeTable& other)
    : m_types(other.m_types), m_remap(other.m_remap), m_remapChanged(other.m_remapChanged),
      m_transitions(other.m_transitions), m_surfacesRemaps(other.m_surfacesRemaps)
{
    for (const auto& [name, pairs] : other.m_surfacesRemaps)
        if (&pairs == other.m_pSurfacesRemap)
            m_pSurfacesRemap = &m_surfacesRemaps[name];
}

TerrainTypeTable& GetTerrainTypeTable()
{
    // Looked up on each call, so a reference kept across a change of realm may belong to the
    // former realm's table.
    const Realm* pRealm = GameSession::GetRealm();
    return pRealm && pRealm->m_pTerrainTypes ? *pRealm->m_pTerrainTypes : s_Template;
}

const TerrainTypeTable& GetTerrainTypeTemplate()
{
    return s_Template;
}

void LoadTerrainTextures()
{
    // The mutex is recursive, so a thread that already holds the script lock may call this.
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    lua_State* L = g_pLuaState;
    s_Template.m_types.clear();
    if (L) {
        const int nTop = lua_gettop(L);
        lua_getfield(L, LUA_GLOBALSINDEX, "TerrainTextures");
        if (!lua_istable(L, -1)) {
            g_LogTerrain.Printf("TerrainTextures is missing or not a table: no terrain types");
        } else {
            const int nTable = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, nTable)) {
                TerrainTypeDef def;
                const bool bRead = ReadTypeEntry(L, def);
                lua_pop(L, 1);
                if (bRead) {
                    s_Template.m_types.push_back(std::move(def));
                    if (g_nNoTerrainTypes != 0)
                        break;
                }
            }
        }
        lua_settop(L, nTop);
    }
    // lua_next has no fixed order, so this sort decides the type indices: keys 7, 3, 12 become
    // types 1, 0, 2.
    std::sort(s_Template.m_types.begin(), s_Template.m_types.end(),
              [](const TerrainTypeDef& a, const TerrainTypeDef& b) { return a.table_key < b.table_key; });
    // Type maps hold a byte per tile, so types past 256 can never be drawn; the transitions
    // would cost their count squared.
    if (s_Template.m_types.size() > kMaxTerrainTypes) {
        g_LogTerrain.Printf("TerrainTextures has %zu entries; the type maps hold %zu: the entries after key %d are "
                            "refused",
                            s_Template.m_types.size(), kMaxTerrainTypes, s_Template.m_types[kMaxTerrainTypes - 1].table_key);
        s_Template.m_types.resize(kMaxTerrainTypes);
    }
    // Replaces each z_order with its rank, so 500, 10, 40 become 2, 0, 1. The pointers are taken
    // only after the sort and the resize, which would move or destroy the records behind them.
    std::vector<TerrainTypeDef*> byZ;
    for (TerrainTypeDef& def : s_Template.m_types)
        byZ.push_back(&def);
    std::sort(byZ.begin(), byZ.end(), [](const TerrainTypeDef* a, const TerrainTypeDef* b) { return a->z_order < b->z_order; });
    for (size_t i = 0; i < byZ.size(); ++i)
        byZ[i]->z_order = int32_t(i);
    const size_t n = s_Template.m_types.size();
    s_Template.m_remap.assign(n, 0);
    s_Template.m_remapChanged.assign(n, 0);
    ResetRemap(s_Template);
    if (s_Template.m_transitions.empty())
        s_Template.m_transitions.assign(n * n, -1);
    // ReadTransitions computes cells from the current record count, so the size test is what keeps
    // its writes inside the matrix.
    if (L && s_Template.m_transitions.size() == n * n) {
        const int nTop = lua_gettop(L);
        ReadTransitions(L);
        lua_settop(L, nTop);
    }
}

int GetTerrainTypeIndex(const char* szName)
{
    return IndexOf(GetTerrainTypeTable(), szName);
}

int GetTerrainTypeCount()
{
    return int(GetTerrainTypeTable().m_types.size());
}

const TerrainTypeDef& GetTerrainTypeDef(int i)
{
    return DefOf(GetTerrainTypeTable(), i);
}

void SetTerrainRemap(int i, int r)
{
    EditKept([i, r](TerrainTypeTable& table) {
        // Checked for each table on its own, as the realm's table and the template may differ in
        // size.
        const int n = int(table.m_remap.size());
        if (i < 0 || i >= n || r < 0 || r >= n)
            return;
        table.m_remap[i] = r;
        table.m_remapChanged[i] = 1;
    });
}

void ResetTerrainRemap()
{
    EditKept(ResetRemap);
}

bool TakeTerrainRemapChanged(int i)
{
    TerrainTypeTable& table = GetTerrainTypeTable();
    if (size_t(i) >= table.m_remapChanged.size())
        return false;
    const bool bChanged = table.m_remapChanged[i] != 0;
    table.m_remapChanged[i] = 0;
    return bChanged;
}

bool GetTransitionTerrain(int a, int b, int& t)
{
    const TerrainTypeTable& table = GetTerrainTypeTable();
    const int n = int(table.m_types.size());
    if (a < 0 || b < 0 || a >= n || b >= n || table.m_transitions.size() != size_t(n) * n)
        return false;
    const int ra = RecordOf(table, a), rb = RecordOf(table, b);
    if (ra == rb)
        return false;
    // The matrix is indexed by records, not types: with n 10, a remapped to 4 and b drawing record
    // 5, cell 54 is read.
    t = table.m_transitions[size_t(rb) * n + ra];
    return t != -1;
}

void SelectSurfacesTerrainRemap(const char* szName)
{
    EditKept([szName](TerrainTypeTable& table) {
        // Each table is searched separately, because its pointer must refer to a set in its own
        // map. An unknown or null name clears the selection.
        auto it = szName ? table.m_surfacesRemaps.find(szName) : table.m_surfacesRemaps.end();
        table.m_pSurfacesRemap = it == table.m_surfacesRemaps.end() ? nullptr : &it->second;
    });
}

void StoreSurfacesTerrainRemap(const char* szName, const std::map<int32_t, int32_t>& pairs)
{
    // std::map nodes stay put, so a selected set's pointer remains valid across stores.
    EditKept([szName, &pairs](TerrainTypeTable& table) { table.m_surfacesRemaps[szName ? szName : ""] = pairs; });
}

uint8_t MapSurfaceTerrainType(uint8_t t)
{
    const std::map<int32_t, int32_t>* pSet = GetTerrainTypeTable().m_pSurfacesRemap;
    if (!pSet)
        return t;
    // Type 200 is tried as 200 and then as -56; below 128 both keys are equal. A stored 300 comes
    // back as 44.
    auto it = pSet->find(int32_t(t));
    if (it == pSet->end())
        it = pSet->find(int32_t(int8_t(t)));
    return it == pSet->end() ? t : uint8_t(it->second);
}

bool ReadTerrainTiles(lua_State* L, int nIndex, float& f)
{
    if (!lua_istable(L, nIndex))
        return false;
    lua_getfield(L, nIndex, "tiles");
    // The strict type test refuses a numeric string, which lua_isnumber would accept.
    const bool bNumber = lua_type(L, -1) == LUA_TNUMBER;
    if (bNumber)
        f = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return bNumber;
}

} // namespace ORB
