// Shadow bias classes: the named depth-bias records of the script table "ShadowBias", their assignment to game classes and the lookup the render queue and shadow passes use.
#include "Gx/Render/gxShadowBias.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "Gx/Device/gxRenderDevice.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "lua.h"

namespace GX {

namespace {

// Keeps a list of named depth-bias records taken from the global script table ShadowBias. Init
// collects the names, settles the default record at index 0 and the terrain record at index 1,
// then writes the resulting indices into the game classes' records. LoadValues fills in the
// numbers and has to come after Init, since it goes through the records already in the list.
// GetClass answers by those stored indices, so the list must not be reordered without assigning
// the classes again.
IShadowBias* g_pShadowBias = nullptr;

// A number, or a string holding a decimal number; anything else leaves fOut as it is.
void ReadNumber(lua_State* L, int nIndex, float& fOut)
{
    if (lua_type(L, nIndex) == LUA_TNUMBER)
        fOut = float(lua_tonumber(L, nIndex));
    else if (lua_type(L, nIndex) == LUA_TSTRING)
        fOut = float(strtod(lua_tostring(L, nIndex), nullptr));
}

// Returns the code kept in m_nFaces. An unknown or empty word gives 0, the same as "all", so a
// missing entry means every face.
int32_t ParseFaces(const char* sz)
{
    if (TAV::EqualNoCaseAscii(sz, "all"))
        return 0;
    if (TAV::EqualNoCaseAscii(sz, "back"))
        return 1;
    if (TAV::EqualNoCaseAscii(sz, "front"))
        return 2;
    return 0;
}

}  // namespace

int32_t ShadowBias::FindClass(const char* szName) const
{
    // Script keys may differ only in case, such as "Terrain" and "terrain"; the search runs from
    // the end, so the later record wins.
    for (int32_t i = int32_t(m_Classes.size()) - 1; i >= 0; --i)
        if (TAV::EqualNoCaseAscii(m_Classes[size_t(i)].m_sName.c_str(), szName))
            return i;
    return -1;
}

void ShadowBias::SwapClasses(int32_t a, int32_t b)
{
    std::swap(m_Classes[size_t(a)], m_Classes[size_t(b)]);
    // m_Faces runs parallel to m_Classes, so an entry has to move together with its record.
    std::swap(m_Faces[size_t(a)], m_Faces[size_t(b)]);
}

void ShadowBias::ResetToDefaults()
{
    m_Classes.assign(2, ShadowBiasClass());
    m_Classes[0].m_sName = "Default";
    m_Classes[1].m_sName = "Terrain";
    m_Classes[1].m_fSSSB = 0.75f;
    m_Classes[1].m_fSSDB = 0.0f;
    m_Classes[1].m_fSSRB = 0.01f;
    m_Faces = {2, 1};
}

void ShadowBias::Init()
{
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    lua_State* L = m_L ? m_L : ORB::g_pLuaState;
    m_Classes.clear();
    m_Faces.clear();
    if (L) {
        const int nTop = lua_gettop(L);
        lua_getglobal(L, "ShadowBias");
        if (lua_type(L, -1) == LUA_TTABLE) {
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // Only entries whose values are tables (and whose keys are names) are classes.
                if (lua_type(L, -1) == LUA_TTABLE && lua_type(L, -2) == LUA_TSTRING) {
                    ShadowBiasClass c;
                    // The type test on the key matters here: lua_tostring turns a number key into
                    // a string in place, which would confuse the next lua_next.
                    c.m_sName = lua_tostring(L, -2);
                    m_Classes.push_back(c);
                    m_Faces.push_back(0);
                }
                // Pops the value but leaves the key, which lua_next needs to find the following
                // entry.
                lua_pop(L, 1);
            }
        }
        lua_settop(L, nTop);
    }
    if (m_Classes.empty()) {
        ResetToDefaults();
    } else {
        const int32_t nDefault = FindClass("default");
        if (nDefault < 0) {
            ResetToDefaults();
        } else {
            if (nDefault != 0)
                SwapClasses(nDefault, 0);
            // Looked up only after the first swap, because that swap may have moved the terrain
            // record. With the order Terrain, Default, the swap alone puts Terrain at 1 and
            // nothing more is to be done.
            const int32_t nTerrain = FindClass("terrain");
            if (nTerrain < 0)
                ResetToDefaults();
            else if (nTerrain != 1)
                SwapClasses(nTerrain, 1);
        }
    }
    // Runs last, because the visitor stores list indices and these are final only after the swaps
    // or the reset.
    SB_ClassEnum visitor(this);
    ORB::ClassManagerForEachClass(visitor);
}

void SB_ClassEnum::Visit(TAV::StrID cls)
{
    ORB::ClassRecord* pRecord = ORB::FindClassRecord(cls);
    if (!pRecord || !m_pBias || pRecord->m_ShadowBias.IsEmpty())
        return;
    const int32_t n = m_pBias->FindClass(pRecord->m_ShadowBias.c_str());
    // An unknown name (-1) and the default class (0) both leave the stored index untouched.
    if (n > 0)
        pRecord->m_nShadowBiasClass = n;
}

void ShadowBias::LoadValues()
{
    lua_State* L = m_L ? m_L : ORB::g_pLuaState;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "ShadowBias");
    if (lua_type(L, -1) != LUA_TTABLE) {
        // Every record keeps its values.
        g_LogGX.Printf("ShadowBias: no table \"ShadowBias\"; the classes keep their values");
        lua_settop(L, nTop);
        return;
    }
    for (size_t i = 0; i < m_Classes.size(); ++i) {
        ShadowBiasClass& c = m_Classes[i];
        // Looks up the exact spelling of the key, unlike FindClass, which ignores case.
        lua_getfield(L, -1, c.m_sName.c_str());
        if (lua_type(L, -1) != LUA_TTABLE) {
            g_LogGX.Printf("ShadowBias: class '%s' is not a table; it keeps its values", c.m_sName.c_str());
            lua_pop(L, 1);
            continue;
        }
        struct Field {
            const char* szKey;
            float ShadowBiasClass::*pField;
        };
        static const Field kFields[] = {
            {"ssdb", &ShadowBiasClass::m_fSSDB}, {"sssb", &ShadowBiasClass::m_fSSSB}, {"ssrb", &ShadowBiasClass::m_fSSRB},
            {"tsdb", &ShadowBiasClass::m_fTSDB}, {"tssb", &ShadowBiasClass::m_fTSSB}, {"tsrb", &ShadowBiasClass::m_fTSRB},
        };
        for (const Field& f : kFields) {
            // Cleared first, so a key missing from the script gives 0 and not the value of an
            // earlier load.
            c.*f.pField = 0.0f;
            lua_getfield(L, -1, f.szKey);
            ReadNumber(L, -1, c.*f.pField);
            lua_pop(L, 1);
        }
        lua_getfield(L, -1, "faces");
        const int nType = lua_type(L, -1);
        const char* szFaces = nType == LUA_TSTRING || nType == LUA_TNUMBER ? lua_tostring(L, -1) : "";
        m_Faces[i] = ParseFaces(szFaces ? szFaces : "");
        c.m_nFaces = m_Faces[i];
        // Removes the faces value and the class table, so the ShadowBias table is on top again for
        // the next record.
        lua_pop(L, 2);
    }
    lua_settop(L, nTop);
}

IShadowBias* GetShadowBias() { return g_pShadowBias; }

void SetShadowBias(IShadowBias* pBias) { g_pShadowBias = pBias; }

const ShadowBiasClass& ShadowBias::GetClass(int32_t nIndex)
{
    static const ShadowBiasClass s_Empty;
    if (m_Classes.empty())
        return s_Empty;
    // Both -1 and an index equal to the record count fall back to the default record.
    if (nIndex < 0 || nIndex >= int32_t(m_Classes.size()))
        nIndex = 0;
    return m_Classes[size_t(nIndex)];
}

}  // namespace GX
