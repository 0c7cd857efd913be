// Fuzz target of the terrain type table built from the script tables TerrainTextures and TransitionTerrains, with checks of what the table holds afterwards, and its seeds.
#include "FuzzReplay.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Tav/Core/crDebug.h"
#include "lua.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Entries one input may make in all: several times what the type maps hold, and few enough to
// keep a run quick.
constexpr int kMaxEntries = 2000;

// The record fields the reader knows, in the order of a field mask's bits.
const char* const kFields[] = {"name",   "diffuse",  "normal",          "specular", "envmap",
                               "selfillum", "tiles", "vertical",        "PreDrawnTerrain", "noAO",
                               "normalmap_importance", "specularmap_importance", "specular_color",
                               "blur_radius", "z_order"};

// The input read front to back; past its end every read gives 0 or "".
class Reader {
public:
    Reader(const uint8_t* pData, size_t uSize) : m_pData(pData), m_uSize(uSize) {}
    bool AtEnd() const { return m_uAt >= m_uSize; }
    uint8_t Byte() { return m_uAt < m_uSize ? m_pData[m_uAt++] : 0; }
    int32_t Int16() { return int16_t(Byte() | Byte() << 8); }
    int32_t Int32() { return int32_t(uint32_t(Byte()) | uint32_t(Byte()) << 8 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 24); }
    std::string Text()
    {
        const size_t uLen = std::min<size_t>(Byte() % 24, m_uSize - std::min(m_uAt, m_uSize));
        std::string s(reinterpret_cast<const char*>(m_pData + m_uAt), uLen);
        m_uAt += uLen;
        return s;
    }

private:
    const uint8_t* m_pData;
    size_t m_uSize;
    size_t m_uAt = 0;
};

// Pushes a key: a small number, a text or a number of the whole int32 range.
void PushKey(lua_State* L, Reader& in)
{
    switch (in.Byte() % 3) {
    case 0: lua_pushinteger(L, in.Int16()); break;
    case 1: {
        const std::string s = in.Text();
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    default: lua_pushinteger(L, in.Int32()); break;
    }
}

// Pushes a value of any kind the reader may meet, the wrong ones included.
void PushValue(lua_State* L, Reader& in)
{
    switch (in.Byte() % 6) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.Byte() & 1); break;
    case 2: lua_pushinteger(L, in.Int32()); break;
    case 3: lua_pushnumber(L, in.Int32() / 7.0); break;
    case 4: {
        const std::string s = in.Text();
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    default: lua_newtable(L); break;
    }
}

void SetText(lua_State* L, const std::string& sKey, const std::string& sValue)
{
    lua_pushlstring(L, sKey.data(), sKey.size());
    lua_pushlstring(L, sValue.data(), sValue.size());
    lua_rawset(L, -3);
}

// Builds the two globals from the input. Byte 0: bit 0 makes TerrainTextures a text, bit 1
// leaves TransitionTerrains out, bit 2 sets config.NoTerrainTypes. Then records, each a kind
// byte and its operands:
//   0 an entry: key, a 16-bit field mask (bits in kFields order) and a value per set bit;
//   1 a transition: key "T<a>:T<b>" (or a text), then a value;
//   2 bulk entries: a count (14 bits, within kMaxEntries in all) and a first key; names "B<i>", z orders repeating;
//   3 an entry that is no table: key and value;
//   4 bulk transitions "T<i>:T<i+1>" = "T<i+2>" for i below a count byte.
void BuildTables(lua_State* L, Reader& in)
{
    const uint8_t uFlags = in.Byte();
    ORB::g_nNoTerrainTypes.Set((uFlags & 4) ? 1 : 0);
    lua_newtable(L);  // TerrainTextures
    lua_newtable(L);  // TransitionTerrains
    int nEntries = 0;
    while (!in.AtEnd() && nEntries < kMaxEntries) {
        switch (in.Byte() % 5) {
        case 0:
            PushKey(L, in);
            lua_newtable(L);
            for (uint32_t uMask = uint32_t(in.Int16()) & 0x7FFF, i = 0; i < std::size(kFields); ++i)
                if (uMask & (1u << i)) {
                    PushValue(L, in);
                    lua_setfield(L, -2, kFields[i]);
                }
            lua_rawset(L, -4);
            ++nEntries;
            break;
        case 1: {
            const uint8_t uA = in.Byte(), uB = in.Byte();
            const std::string sKey = (uA & 0x80) ? in.Text() : "T" + std::to_string(uA) + ":T" + std::to_string(uB);
            lua_pushlstring(L, sKey.data(), sKey.size());
            PushValue(L, in);
            lua_rawset(L, -3);
            break;
        }
        case 2: {
            const int nCount = std::min(in.Int16() & 0x3FFF, kMaxEntries - nEntries);
            const int nFirst = in.Int16();
            for (int i = 0; i < nCount; ++i) {
                lua_pushinteger(L, nFirst + i);
                lua_newtable(L);
                SetText(L, "name", "B" + std::to_string(i));
                lua_pushinteger(L, i % 13);
                lua_setfield(L, -2, "z_order");
                lua_rawset(L, -4);
            }
            nEntries += nCount;
            break;
        }
        case 3:
            PushKey(L, in);
            PushValue(L, in);
            lua_rawset(L, -4);
            ++nEntries;
            break;
        default:
            for (int i = 0, n = in.Byte(); i < n; ++i)
                SetText(L, "T" + std::to_string(i) + ":T" + std::to_string(i + 1), "T" + std::to_string(i + 2));
            break;
        }
    }
    if (uFlags & 2)
        lua_pop(L, 1);
    else
        lua_setglobal(L, "TransitionTerrains");
    if (uFlags & 1) {
        lua_pop(L, 1);
        lua_pushliteral(L, "not a table");
    }
    lua_setglobal(L, "TerrainTextures");
}

// What the rest of the engine relies on after a load, whatever the tables held.
void CheckTable()
{
    const int n = ORB::GetTerrainTypeCount();
    FuzzRequire(n >= 0 && size_t(n) <= ORB::kMaxTerrainTypes, "the table fits the type maps");
    FuzzRequire(ORB::GetTerrainTypeTable().m_remap.size() == size_t(n) && ORB::GetTerrainTypeTable().m_remapChanged.size() == size_t(n),
                "one remap entry per record");
    FuzzRequire(ORB::GetTerrainTypeTable().m_transitions.size() == size_t(n) * size_t(n), "a transition cell per pair");
    std::vector<int> ranks;
    for (int i = 0; i < n; ++i) {
        const ORB::TerrainTypeDef& def = ORB::GetTerrainTypeTable().m_types[size_t(i)];
        FuzzRequire(i == 0 || ORB::GetTerrainTypeTable().m_types[size_t(i - 1)].table_key <= def.table_key, "records in key order");
        ranks.push_back(def.z_order);
        FuzzRequire(ORB::GetTerrainTypeIndex(def.name.c_str()) <= i, "a record's name finds it or an earlier one");
    }
    std::sort(ranks.begin(), ranks.end());
    for (int i = 0; i < n; ++i)
        FuzzRequire(ranks[size_t(i)] == i, "z orders are the ranks 0..n-1");
    for (int32_t t : ORB::GetTerrainTypeTable().m_transitions)
        FuzzRequire(t >= -1 && t < n, "a transition names a record or none");
    for (int a = -1; a <= n && a < 40; ++a)
        for (int b = -1; b <= n && b < 40; ++b) {
            int t = -2;
            if (ORB::GetTransitionTerrain(a, b, t))
                FuzzRequire(t >= 0 && t < n, "a found transition is a record");
        }
    ORB::GetTerrainTypeDef(-1);
    ORB::GetTerrainTypeDef(n);
    ORB::SetTerrainRemap(0, n - 1);
    ORB::SetTerrainRemap(n, 0);
    ORB::GetTerrainTypeDef(0);
}

}  // namespace

// One script state serves every input; each input replaces both globals and rebuilds the table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static lua_State* L = nullptr;
    if (!L) {
        // A 4 MB pool, as the net targets take: the game's 128 MB one costs a sanitized process its
        // mapping and poisoning, and the leak check at exit scans it whole.
        L = ORB::CreateLuaState(1u << 22);
        ORB::g_pLuaState = L;
        // The reader's log line for a large table would be echoed for most inputs.
        TAV::Debug::SetLogEcho(false);
    }
    Reader in(pData, uSize);
    BuildTables(L, in);
    // The transitions are sized by the first load only; each input starts as the first.
    ORB::GetTerrainTypeTable().m_transitions.clear();
    ORB::LoadTerrainTextures();
    CheckTable();
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Inputs in the format BuildTables reads: named records with fields of every kind, transitions
// between them, tables larger than the type maps, and entries the reader skips.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    using Bytes = std::vector<uint8_t>;
    auto Text = [](Bytes& b, const std::string& s) {
        b.push_back(uint8_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    };
    // Entry with key k (a small number) named s, its z order z (a number) and tiles as text.
    auto Entry = [&](Bytes& b, int k, const std::string& s, int z) {
        b.insert(b.end(), {0, 0, uint8_t(k), 0});
        const uint32_t uMask = 1u | 1u << 6 | 1u << 14;  // name, tiles, z_order
        b.push_back(uint8_t(uMask));
        b.push_back(uint8_t(uMask >> 8));
        b.push_back(4);
        Text(b, s);
        b.push_back(4);
        Text(b, "8");
        b.insert(b.end(), {2, uint8_t(z), 0, 0, 0});
    };
    Bytes small = {0};
    Entry(small, 1, "T1", 3);
    Entry(small, 2, "T2", 1);
    Entry(small, 3, "T3", 3);
    small.insert(small.end(), {1, 1, 2, 4, 2, 'T', '3'});   // T1:T2 = "T3"
    small.insert(small.end(), {1, 3, 1, 2, 2, 0, 0, 0});    // T3:T1 = 2 (a number)
    small.insert(small.end(), {3, 0, 5, 0, 4, 3, 'x', 'y', 'z'});  // key 5 holds a text
    Bytes bulk = {0, 2, 0x2C, 0x01, 0xFB, 0xFF};  // 300 entries from key -5
    bulk.insert(bulk.end(), {4, 40});             // 40 transitions
    Bytes skipped = {0};
    Entry(skipped, 7, "", 0);                                    // an empty name
    skipped.insert(skipped.end(), {0, 1, 1, 'k', 0x01, 0x00, 5});  // a text key, name a table
    skipped.insert(skipped.end(), {1, 0x81, 0, 3, ':', ':', ':', 1, 1});
    Bytes notTable = {1};
    Entry(notTable, 1, "T1", 0);
    Bytes single = {6};
    Entry(single, 9, "only", 0);
    Entry(single, 4, "first", 0);
    return {small, bulk, skipped, notTable, single};
}
