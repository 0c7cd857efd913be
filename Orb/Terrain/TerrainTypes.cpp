// The terrain type table built from TerrainTextures and TransitionTerrains, its remap, transitions and the surface terrain remap sets.
#include "Orb/Terrain/TerrainTypes.h"

#include "Orb/Script/luaState.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crUtf8.h"

#include "lua.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ORB {

extern TAV::LogCategory g_LogTerrain;

LuaInt g_nNoTerrainTypes("config.NoTerrainTypes", nullptr, 0, false);

namespace {

TerrainTypeTable s_Table;

int RecordOf(int i)
{
    return size_t(i) < s_Table.m_remap.size() ? s_Table.m_remap[i] : i;
}

void ReadString(lua_State* L, int nTable, const char* szKey, std::string& out)
{
    lua_getfield(L, nTable, szKey);
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        out = lua_tostring(L, -1);
    lua_pop(L, 1);
}

void ReadFlag(lua_State* L, int nTable, const char* szKey, uint8_t& out)
{
    lua_getfield(L, nTable, szKey);
    if (lua_type(L, -1) == LUA_TBOOLEAN)
        out = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
}

void ReadInt(lua_State* L, int nTable, const char* szKey, int32_t& out)
{
    lua_getfield(L, nTable, szKey);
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

void ReadTransitions(lua_State* L)
{
    const int n = GetTerrainTypeCount();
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
                const int v = GetTerrainTypeIndex(value.c_str());
                const int a = GetTerrainTypeIndex(names[0].c_str());
                const int b = GetTerrainTypeIndex(names[1].c_str());
                s_Table.m_transitions[size_t(a) * n + b] = v;
                s_Table.m_transitions[size_t(b) * n + a] = v;
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

} // namespace

TerrainTypeTable& GetTerrainTypeTable()
{
    return s_Table;
}

void LoadTerrainTextures()
{
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    lua_State* L = g_pLuaState;
    s_Table.m_types.clear();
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
                    s_Table.m_types.push_back(std::move(def));
                    if (g_nNoTerrainTypes != 0)
                        break;
                }
            }
        }
        lua_settop(L, nTop);
    }
    std::sort(s_Table.m_types.begin(), s_Table.m_types.end(),
              [](const TerrainTypeDef& a, const TerrainTypeDef& b) { return a.table_key < b.table_key; });
    // Type maps hold a byte per tile, so types past 256 can never be drawn; the transitions
    // would cost their count squared.
    if (s_Table.m_types.size() > kMaxTerrainTypes) {
        g_LogTerrain.Printf("TerrainTextures has %zu entries; the type maps hold %zu: the entries after key %d are "
                            "refused",
                            s_Table.m_types.size(), kMaxTerrainTypes, s_Table.m_types[kMaxTerrainTypes - 1].table_key);
        s_Table.m_types.resize(kMaxTerrainTypes);
    }
    std::vector<TerrainTypeDef*> byZ;
    for (TerrainTypeDef& def : s_Table.m_types)
        byZ.push_back(&def);
    std::sort(byZ.begin(), byZ.end(), [](const TerrainTypeDef* a, const TerrainTypeDef* b) { return a->z_order < b->z_order; });
    for (size_t i = 0; i < byZ.size(); ++i)
        byZ[i]->z_order = int32_t(i);
    const size_t n = s_Table.m_types.size();
    s_Table.m_remap.assign(n, 0);
    s_Table.m_remapChanged.assign(n, 0);
    ResetTerrainRemap();
    if (s_Table.m_transitions.empty())
        s_Table.m_transitions.assign(n * n, -1);
    if (L && s_Table.m_transitions.size() == n * n) {
        const int nTop = lua_gettop(L);
        ReadTransitions(L);
        lua_settop(L, nTop);
    }
}

int GetTerrainTypeIndex(const char* szName)
{
    if (!szName)
        return 0;
    const int n = GetTerrainTypeCount();
    for (int i = 0; i < n; ++i)
        if (GetTerrainTypeDef(i).name == szName)
            return i;
    return 0;
}

int GetTerrainTypeCount()
{
    return int(s_Table.m_types.size());
}

const TerrainTypeDef& GetTerrainTypeDef(int i)
{
    static const TerrainTypeDef s_Default;
    if (i < 0 || i >= GetTerrainTypeCount())
        return s_Default;
    const int r = RecordOf(i);
    return r >= 0 && r < GetTerrainTypeCount() ? s_Table.m_types[r] : s_Default;
}

void SetTerrainRemap(int i, int r)
{
    const int n = int(s_Table.m_remap.size());
    if (i < 0 || i >= n || r < 0 || r >= n)
        return;
    s_Table.m_remap[i] = r;
    s_Table.m_remapChanged[i] = 1;
}

void ResetTerrainRemap()
{
    for (int i = int(s_Table.m_remap.size()) - 1; i >= 0; --i) {
        s_Table.m_remap[i] = i;
        s_Table.m_remapChanged[i] = 1;
    }
}

bool TakeTerrainRemapChanged(int i)
{
    if (size_t(i) >= s_Table.m_remapChanged.size())
        return false;
    const bool bChanged = s_Table.m_remapChanged[i] != 0;
    s_Table.m_remapChanged[i] = 0;
    return bChanged;
}

bool GetTransitionTerrain(int a, int b, int& t)
{
    const int n = GetTerrainTypeCount();
    if (a < 0 || b < 0 || a >= n || b >= n || s_Table.m_transitions.size() != size_t(n) * n)
        return false;
    const int ra = RecordOf(a), rb = RecordOf(b);
    if (ra == rb)
        return false;
    t = s_Table.m_transitions[size_t(rb) * n + ra];
    return t != -1;
}

void SelectSurfacesTerrainRemap(const char* szName)
{
    auto it = szName ? s_Table.m_surfacesRemaps.find(szName) : s_Table.m_surfacesRemaps.end();
    s_Table.m_pSurfacesRemap = it == s_Table.m_surfacesRemaps.end() ? nullptr : &it->second;
}

void StoreSurfacesTerrainRemap(const char* szName, const std::map<int32_t, int32_t>& pairs)
{
    // std::map nodes stay put, so a selected set's pointer remains valid across stores.
    s_Table.m_surfacesRemaps[szName ? szName : ""] = pairs;
}

uint8_t MapSurfaceTerrainType(uint8_t t)
{
    if (!s_Table.m_pSurfacesRemap)
        return t;
    auto it = s_Table.m_pSurfacesRemap->find(int32_t(t));
    if (it == s_Table.m_pSurfacesRemap->end())
        it = s_Table.m_pSurfacesRemap->find(int32_t(int8_t(t)));
    return it == s_Table.m_pSurfacesRemap->end() ? t : uint8_t(it->second);
}

bool ReadTerrainTiles(lua_State* L, int nIndex, float& f)
{
    if (!lua_istable(L, nIndex))
        return false;
    lua_getfield(L, nIndex, "tiles");
    const bool bNumber = lua_type(L, -1) == LUA_TNUMBER;
    if (bNumber)
        f = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return bNumber;
}

} // namespace ORB
