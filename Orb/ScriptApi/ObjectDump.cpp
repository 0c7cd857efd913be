// The map dump: formatting the saved-object lines and their order.
#include "Orb/ScriptApi/ObjectDump.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/ScriptApi/ObjectFlags.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "lua.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace ORB {

const char g_szObjDumpHeader[] =
    "--PlaceAndInit4(pos_x, pos_y, ..., mask)\n"
    "--The ... are zero or more parameters, e.g. axis, angle, scale, color modifier, group, game/enum flags etc.\n"
    "--Parameters which have the default value for this parameter are skipped.\n"
    "--The mask parameter has bits set for each parameter actually supplied to the function.\n"
    "local p = PlaceAndInit4\n"
    "\n";

namespace {

using TAV::Point;

constexpr uint32_t kDefaultColorModifier = 0x646464;
constexpr uint32_t kDefaultTint = 0xFF646464;

// The axis a saved line carries: an attached object's world axis as last resolved through its
// parent, else the stored one.
Point DumpAxis(GameObject* p)
{
    const ComponentAttach* pAttach = p->GetComponentAttach();
    if (pAttach && pAttach->m_pParent)
        return Point(pAttach->m_ResolvedAxis[0], pAttach->m_ResolvedAxis[1], pAttach->m_ResolvedAxis[2]);
    return Point(p->m_axis[0], p->m_axis[1], p->m_axis[2]);
}

void AppendInt(std::string& out, int64_t n)
{
    // The script reader takes the literal 2147483648 as 2147483647 before it negates it: the
    // lowest integer (the coordinates of an object without a position) is written as a sum.
    if (n == INT32_MIN) {
        out.append(",-2147483647-1");
        return;
    }
    char sz[24];
    const auto result = std::to_chars(sz, sz + sizeof(sz), n);
    out.push_back(',');
    out.append(sz, result.ptr);
}

// The name between double quotes with the escapes of Lua's %q: a quote, a backslash and a line
// feed get a backslash before them, a carriage return is written \r and a zero byte \000.
void AppendQuoted(std::string& out, const char* sz, size_t uLength)
{
    out.push_back('"');
    for (size_t i = 0; i < uLength; ++i) {
        const char c = sz[i];
        switch (c) {
        case '"':
        case '\\':
        case '\n':
            out.push_back('\\');
            out.push_back(c);
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\0':
            out.append("\\000");
            break;
        default:
            out.push_back(c);
        }
    }
    out.push_back('"');
}

void AppendQuoted(std::string& out, TAV::StrID name)
{
    AppendQuoted(out, name.c_str(), std::strlen(name.c_str()));
}

TAV::StrID ClassName(const GameObject* p)
{
    return p->m_pClass ? p->m_pClass->m_Name : TAV::StrID();
}

struct DumpEntry {
    Point m_pos;
    const char* m_szClass;
    int32_t m_nAngle;
    Point m_axis;
    uint16_t m_nCollection;
    std::string m_line;
};

// The interleaved-bit order of two different x-y positions: y decides only when the highest
// differing bit of y lies above that of x.
bool MortonLess(const Point& a, const Point& b)
{
    if (a.x == b.x && a.y == b.y)
        return a.z < b.z;
    const int32_t dx = a.x ^ b.x, dy = a.y ^ b.y;
    if (dx < dy && dx < (dx ^ dy))
        return a.y < b.y;
    return a.x < b.x;
}

bool DumpLess(const DumpEntry& a, const DumpEntry& b)
{
    if (a.m_pos != b.m_pos)
        return MortonLess(a.m_pos, b.m_pos);
    if (const int n = std::strcmp(a.m_szClass, b.m_szClass))
        return n < 0;
    if (a.m_nAngle != b.m_nAngle)
        return a.m_nAngle < b.m_nAngle;
    if (a.m_axis.x != b.m_axis.x)
        return a.m_axis.x < b.m_axis.x;
    if (a.m_axis.y != b.m_axis.y)
        return a.m_axis.y < b.m_axis.y;
    if (a.m_axis.z != b.m_axis.z)
        return a.m_axis.z < b.m_axis.z;
    if (a.m_nCollection != b.m_nCollection)
        return a.m_nCollection < b.m_nCollection;
    // Then the lines. Objects that write the same line are interchangeable and stay as they came:
    // ordering them by their addresses, which differ from one load of the map to the next, would
    // steer the merge differently where the position order is not transitive (below).
    return a.m_line < b.m_line;
}

}  // namespace

void AppendObjectLine(GameObject* p, std::string& out)
{
    const int32_t nTime = p->GetTime();
    const GameObjectEx& ex = p->m_pEx ? *p->m_pEx : g_DefaultGameObjectEx;
    out.append("p(");
    AppendQuoted(out, ClassName(p));
    AppendInt(out, p->m_ptPos.x);
    AppendInt(out, p->m_ptPos.y);
    uint32_t uMask = 0;
    if (p->m_ptPos.z != TAV::nInvalidZ) {
        AppendInt(out, p->m_ptPos.z);
        uMask |= 0x1;
    }
    if (const int32_t nDegrees = p->GetAngle() / 60) {
        AppendInt(out, nDegrees);
        uMask |= 0x2;
    }
    if (p->m_scale != 100) {
        AppendInt(out, p->m_scale);
        uMask |= 0x4;
    }
    if (const uint32_t uColor = p->GetColorModifier(nTime) & 0xFFFFFF; uColor != kDefaultColorModifier) {
        AppendInt(out, uColor);
        uMask |= 0x8;
    }
    if (const Point axis = DumpAxis(p); axis != Point(0, 0, 4096)) {
        AppendInt(out, axis.x);
        AppendInt(out, axis.y);
        AppendInt(out, axis.z);
        uMask |= 0x10;
    }
    if (p->m_state != Entity::GetStateIdx(TAV::StrID("idle"))) {
        const bool bKnown = p->m_state >= 0 && size_t(p->m_state) < g_StateNames.size();
        out.push_back(',');
        AppendQuoted(out, bKnown ? g_StateNames[size_t(p->m_state)] : TAV::StrID());
        uMask |= 0x20;
    }
    if (const uint32_t uBits = PersistentGameFlagDiffs(p)) {
        AppendInt(out, uBits);
        uMask |= 0x40;
    }
    if (const uint32_t uBits = PersistentEnumFlagDiffs(p)) {
        AppendInt(out, uBits);
        uMask |= 0x80;
    }
    if (p->m_collection != 0) {
        AppendInt(out, int16_t(p->m_collection));
        uMask |= 0x100;
    }
    if (const int32_t nOpacity = p->GetOpacity(nTime); nOpacity != 100) {
        AppendInt(out, nOpacity);
        uMask |= 0x400;
    }
    for (int i = 0; i < 3; ++i)
        // Only the colour is written: a tint whose colour is the default's is the default.
        if (const uint32_t uTint = ex.m_colors[i] & 0xFFFFFF; uTint != (kDefaultTint & 0xFFFFFF)) {
            AppendInt(out, uTint);
            uMask |= 0x800u << i;
        }
    if (ex.m_siModulation != 100) {
        AppendInt(out, ex.m_siModulation);
        uMask |= 0x4000;
    }
    AppendInt(out, uMask);
    out.append(")\n");
}

std::string DumpObjects(const std::vector<GameObject*>& objects)
{
    std::vector<DumpEntry> entries;
    entries.reserve(objects.size());
    for (GameObject* p : objects) {
        if (!(p->m_gameFlags & gofPermanent) || (p->m_classFlags & cfLuaObject))
            continue;
        DumpEntry e{p->m_ptPos, ClassName(p).c_str(), p->GetAngle(), DumpAxis(p), p->m_collection, {}};
        AppendObjectLine(p, e.m_line);
        entries.push_back(std::move(e));
    }
    // The position order is not a strict weak order where coordinates differ in sign, so the
    // result of the merge sort depends on what it starts from: starting from the lines' own order
    // makes it depend on the lines alone, and a map read back from the dump dumps the same text.
    // The entries stay put; their indices are sorted.
    std::vector<uint32_t> order(entries.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) {
        const DumpEntry& a = entries[i];
        const DumpEntry& b = entries[j];
        if (a.m_pos.x != b.m_pos.x)
            return a.m_pos.x < b.m_pos.x;
        if (a.m_pos.y != b.m_pos.y)
            return a.m_pos.y < b.m_pos.y;
        return a.m_line < b.m_line;
    });
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t i, uint32_t j) { return DumpLess(entries[i], entries[j]); });
    std::string out = g_szObjDumpHeader;
    size_t uSize = out.size();
    for (const DumpEntry& e : entries)
        uSize += e.m_line.size();
    out.reserve(uSize);
    for (uint32_t i : order)
        out += entries[i].m_line;
    return out;
}

int l_DumpObjPropsForSave(lua_State* L)
{
    std::vector<GameObject*> objects;
    objects.reserve(16384);
    const Realm* pRealm = GameSession::GetRealm();
    if (pRealm && pRealm->m_pMap) {
        pRealm->m_pMap->CollectAll(objects, 0, 0xFFFFFFFF);
        pRealm->m_pMap->CollectWithoutPos(objects, 0, 0xFFFFFFFF);
    }
    const std::string sText = DumpObjects(objects);
    lua_pushlstring(L, sText.data(), sText.size());
    return 1;
}

}  // namespace ORB
