// Moving values between the script stack and engine types: strict typed getters, pushers, value-type userdata, table readers and constant tables.
#include "Orb/Script/luaMarshal.h"

#include <cstdio>
#include <cstring>

#include "Orb/Script/luaState.h"
#include "Tav/Core/crPoint.h"
#include "lua.h"

namespace ORB {

// Carries values between the script stack and engine types in both directions. Typed getters check
// the value first and answer null or a reason pointer, leaving the stack height as it was. Points
// and boxes travel as byte copies inside full userdata and are recognised on the way back by the
// metatable in a registry slot, which has to be filled before the first push. Table readers turn a
// relative index absolute before they push elements. Constants and functions are pushed first and
// then stored into a named global table.
const char g_szLuaArgMismatch[] = "";

namespace {

// Shared by every failing fixed-point read; bindings report it before the next read.
char s_szPointsFixedError[1024];

// Indices between zero and LUA_REGISTRYINDEX count from the top and shift with every push; -1 with
// five values on the stack becomes 5. Pseudo-indices, from LUA_REGISTRYINDEX down, are not stack
// slots and are returned unchanged.
int AbsIndex(lua_State* L, int nIndex)
{
    return nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + nIndex + 1 : nIndex;
}

// The pointer aims into the userdata itself, so a write through it changes the value the script
// holds, and it is good only while that userdata is alive. On a mismatch pOut keeps its old value.
template <class T>
const char* GetUserdataValue(int nIndex, lua_State* L, int nSlot, T*& pOut)
{
    void* p = LuaToRefUserdata(nIndex, L, nSlot);
    if (!p)
        return g_szLuaArgMismatch;
    pOut = static_cast<T*>(p);
    return nullptr;
}

template <class T>
const char* GetUserdataCopy(int nIndex, lua_State* L, int nSlot, T& out)
{
    T* p = nullptr;
    if (const char* szErr = GetUserdataValue(nIndex, L, nSlot, p))
        return szErr;
    out = *p;
    return nullptr;
}

// The userdata at nIndex when its metatable is the one fnPushExpected pushes, else null; the
// stack is left as it was.
template <class PushExpected>
void* UserdataWithMetatable(int nIndex, lua_State* L, PushExpected fnPushExpected)
{
    if (lua_type(L, nIndex) != LUA_TUSERDATA)
        return nullptr;
    void* p = lua_touserdata(L, nIndex);
    if (!p || !lua_getmetatable(L, nIndex))
        return nullptr;
    // The value's own metatable already lies on top, so a relative nIndex no longer points at the
    // value. An unset registry entry pushes nil, which does not equal a metatable, and the check
    // fails.
    fnPushExpected();
    bool bSame = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return bSame ? p : nullptr;
}

// The bytes are copied raw, so T has to be trivially copyable. The registry slot must already hold
// the metatable: without it the getters would not recognise the value later.
template <class T>
void PushUserdataValue(lua_State* L, const T& value, int nSlot)
{
    void* p = lua_newuserdata(L, sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    lua_rawgeti(L, LUA_REGISTRYINDEX, nSlot);
    lua_setmetatable(L, -2);
}

// Expects the value to store on top of the stack and consumes it on each path. The table is
// fetched after the value was pushed, so the value lies at -2 once the table is on top.
void SetConstTop(lua_State* L, const char* szName, const char* szTable)
{
    lua_getglobal(L, szTable);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops what it stores, so a second reference to the new table keeps it on
        // the stack for the assignment below.
        lua_pushvalue(L, -1);
        lua_setglobal(L, szTable);
    } else if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, szName);
    lua_pop(L, 2);
}

// A number argument converted to T by convert (from the VM's integer).
template <class T, class Convert>
const char* GetNumberAs(int nIndex, lua_State* L, T& out, Convert convert)
{
    // Tests the type tag rather than using lua_isnumber, which would also accept a string such as
    // "12". A mismatch leaves out untouched.
    if (lua_type(L, nIndex) != LUA_TNUMBER)
        return g_szLuaArgMismatch;
    out = convert(lua_tointeger(L, nIndex));
    return nullptr;
}

}  // namespace

bool LuaStackRef::IsTable() const
{
    return m_pL && m_nIndex >= 0 && lua_istable(m_pL, m_nIndex);
}

int LuaStackRef::Count() const
{
    if (!IsTable())
        return 0;
    return int(lua_objlen(m_pL, m_nIndex));
}

bool LuaStackRef::SetPoint(int32_t i, const TAV::Point& pt) const
{
    if (!IsTable())
        return false;
    lua_pushinteger(m_pL, i);
    LuaPushPoint(m_pL, pt);
    lua_settable(m_pL, m_nIndex);
    return true;
}

bool LuaStackRef::PushIndex(int32_t i) const
{
    if (!IsTable())
        return false;
    lua_pushinteger(m_pL, i);
    lua_gettable(m_pL, m_nIndex);
    return true;
}

namespace {

// Pushes t[i], reads it with get (the getter protocol, on the top value) and restores the stack.
template <class F>
bool ReadElement(const LuaStackRef& ref, int32_t i, F get)
{
    int nTop = ref.m_pL ? lua_gettop(ref.m_pL) : 0;
    if (!ref.PushIndex(i))
        return false;
    bool bRead = get(ref.m_pL) == nullptr;
    // Resetting to the saved height drops the element whether or not the getter accepted it.
    lua_settop(ref.m_pL, nTop);
    return bRead;
}

// A new table pre-sized for nCount elements, t[i + 1] being what pushOne(i) pushes.
template <class PushOne>
void PushArrayTable(lua_State* L, int nCount, PushOne pushOne)
{
    // pushOne must leave exactly one value on top, since lua_rawseti stores that value into the
    // table at -2 and pops it. The shift by one maps C++ index 0 to t[1].
    lua_createtable(L, nCount, 0);
    for (int i = 0; i < nCount; ++i) {
        pushOne(i);
        lua_rawseti(L, -2, i + 1);
    }
}

}  // namespace

bool LuaStackRef::GetPoint(int nIndex, TAV::Point& ptOut) const
{
    return ReadElement(*this, nIndex, [&ptOut](lua_State* L) { return LuaGetPointValue(-1, L, ptOut); });
}

bool LuaStackRef::GetInternedAt1(TAV::StrID& idOut) const
{
    return ReadElement(*this, 1, [&idOut](lua_State* L) { return LuaGetInternedString(-1, L, idOut); });
}

bool LuaStackRef::GetIntAt(int32_t i, int32_t& nOut) const
{
    return ReadElement(*this, i, [&nOut](lua_State* L) { return LuaGetInt(-1, L, nOut); });
}

bool LuaStackRef::GetStringAt7(const char*& szOut) const
{
    return ReadElement(*this, 7, [&szOut](lua_State* L) { return LuaGetString(-1, L, szOut); });
}

bool LuaStackRef::GetByteAt(int32_t i, uint8_t& uOut) const
{
    return ReadElement(*this, i, [&uOut](lua_State* L) { return LuaGetByte(L, uOut); });
}

bool LuaStackRef::GetIntField(const char* szName, int32_t& nOut) const
{
    if (!IsTable())
        return false;
    lua_getfield(m_pL, m_nIndex, szName);
    const bool bRead = LuaGetInt(-1, m_pL, nOut) == nullptr;
    lua_pop(m_pL, 1);
    return bRead;
}

const char* LuaGetInt(int nIndex, lua_State* L, int32_t& nOut)
{
    return GetNumberAs(nIndex, L, nOut, [](lua_Integer n) { return int32_t(n); });
}

// Goes through int32 so the bit pattern survives: -1 reads as 4294967295, and LuaPushUInt turns
// that back into -1.
const char* LuaGetUInt(int nIndex, lua_State* L, uint32_t& uOut)
{
    return GetNumberAs(nIndex, L, uOut, [](lua_Integer n) { return uint32_t(int32_t(n)); });
}

// 40000 comes out as -25536 and 70000 as 4464, since neither is rejected and the upper bits are
// dropped.
const char* LuaGetShort(int nIndex, lua_State* L, int16_t& nOut)
{
    return GetNumberAs(nIndex, L, nOut, [](lua_Integer n) { return int16_t(uint16_t(uint32_t(n))); });
}

const char* LuaGetByte(lua_State* L, uint8_t& uOut)
{
    if (lua_type(L, -1) != LUA_TNUMBER)
        return g_szLuaArgMismatch;
    lua_Integer n = lua_tointeger(L, -1);
    // The range is checked before narrowing, because a cast alone would turn 256 into 0 and -1
    // into 255.
    if (n < 0 || n > 255)
        return g_szLuaArgMismatch;
    uOut = uint8_t(n);
    return nullptr;
}

// The value passes through the VM's integer before becoming a float. Above 16777216 a float cannot
// hold every integer, so 16777217 arrives as 16777216.
const char* LuaGetFloat(int nIndex, lua_State* L, float& fOut)
{
    return GetNumberAs(nIndex, L, fOut, [](lua_Integer n) { return float(n); });
}

// Strict counterpart of LuaGetTruth: nil and numbers are mismatches here, while LuaGetTruth
// follows Lua's rule, under which 0 and an empty string count as true.
const char* LuaGetBool(int nIndex, lua_State* L, bool& bOut)
{
    if (lua_type(L, nIndex) != LUA_TBOOLEAN)
        return g_szLuaArgMismatch;
    bOut = lua_toboolean(L, nIndex) != 0;
    return nullptr;
}

const char* LuaGetTruth(int nIndex, lua_State* L, bool& bOut)
{
    bOut = lua_toboolean(L, nIndex) != 0;
    return nullptr;
}

const char* LuaGetString(int nIndex, lua_State* L, const char*& szOut)
{
    // The type test also protects the slot: lua_tostring would rewrite a number in place as a
    // string.
    if (lua_type(L, nIndex) != LUA_TSTRING)
        return g_szLuaArgMismatch;
    szOut = lua_tostring(L, nIndex);
    return nullptr;
}

// Do not use it on a key during a lua_next walk, as the in-place conversion of a number key would
// confuse the traversal; LuaTextCopy works on a copy.
const char* LuaGetText(int nIndex, lua_State* L, const char*& szOut)
{
    const int nType = lua_type(L, nIndex);
    if (nType != LUA_TSTRING && nType != LUA_TNUMBER)
        return g_szLuaArgMismatch;
    szOut = lua_tostring(L, nIndex);
    return nullptr;
}

const char* LuaGetStdString(int nIndex, lua_State* L, std::string& strOut)
{
    if (lua_type(L, nIndex) != LUA_TSTRING)
        return g_szLuaArgMismatch;
    size_t uLen = 0;
    const char* sz = lua_tolstring(L, nIndex, &uLen);
    strOut.assign(sz, uLen);
    return nullptr;
}

const char* LuaGetInternedString(int nIndex, lua_State* L, TAV::StrID& idOut)
{
    if (lua_type(L, nIndex) != LUA_TSTRING)
        return g_szLuaArgMismatch;
    idOut = TAV::StrID(lua_tostring(L, nIndex));
    return nullptr;
}

const char* LuaGetFunction(int nIndex, lua_State* L, LuaStackRef& out)
{
    if (lua_type(L, nIndex) != LUA_TFUNCTION)
        return g_szLuaArgMismatch;
    out = LuaStackRef{L, nIndex};
    return nullptr;
}

const char* LuaGetTable(int nIndex, lua_State* L, LuaStackRef& out)
{
    if (lua_type(L, nIndex) != LUA_TTABLE)
        return g_szLuaArgMismatch;
    // An absolute index keeps the reference on the same table while more values are pushed; with
    // three values on the stack, -1 is stored as 3.
    out = LuaStackRef{L, AbsIndex(L, nIndex)};
    return nullptr;
}

void* LuaToRefUserdata(int nIndex, lua_State* L, int nSlot)
{
    return UserdataWithMetatable(nIndex, L, [&] { lua_rawgeti(L, LUA_REGISTRYINDEX, nSlot); });
}

void* LuaToUserdataOfType(int nIndex, lua_State* L, const char* szType)
{
    return UserdataWithMetatable(nIndex, L, [&] { lua_getfield(L, LUA_REGISTRYINDEX, szType); });
}

const char* LuaGetPoint(int nIndex, lua_State* L, TAV::Point*& pOut)
{
    return GetUserdataValue(nIndex, L, nLuaRefPoint, pOut);
}

const char* LuaGetPointValue(int nIndex, lua_State* L, TAV::Point& ptOut)
{
    return GetUserdataCopy(nIndex, L, nLuaRefPoint, ptOut);
}

const char* LuaGetBox(int nIndex, lua_State* L, TAV::Box*& pOut)
{
    return GetUserdataValue(nIndex, L, nLuaRefBox, pOut);
}

const char* LuaGetBoxValue(int nIndex, lua_State* L, TAV::Box& boxOut)
{
    return GetUserdataCopy(nIndex, L, nLuaRefBox, boxOut);
}

// Raw reads bypass metamethods, and the vector starts as zeros so that skipped elements keep their
// position: {5, "7", true} gives 5, 7, 0.
bool LuaReadIntArray(lua_State* L, int nIndex, std::vector<int32_t>& out)
{
    out.clear();
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = AbsIndex(L, nIndex);
    int nCount = int(lua_objlen(L, nIndex));
    out.assign(size_t(nCount), 0);
    for (int i = 1; i <= nCount; ++i) {
        lua_rawgeti(L, nIndex, i);
        if (lua_isnumber(L, -1))
            out[size_t(i - 1)] = int32_t(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

// Elements that are no points are skipped and not replaced, so positions can shift: {point, 4,
// point} gives two points.
bool LuaReadPointArray(int nIndex, lua_State* L, std::vector<TAV::Point>& out)
{
    out.clear();
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = AbsIndex(L, nIndex);
    int nCount = int(lua_objlen(L, nIndex));
    for (int i = 1; i <= nCount; ++i) {
        lua_rawgeti(L, nIndex, i);
        if (TAV::Point* p = static_cast<TAV::Point*>(LuaToRefUserdata(-1, L, nLuaRefPoint))) {
            if (out.empty())
                out.reserve(size_t(nCount));
            out.push_back(*p);
        }
        lua_pop(L, 1);
    }
    return nCount == 0 || !out.empty();
}

// A number is not converted: {"a", 5, "c"} gives "a", an empty string and "c", so the index still
// matches the table position.
bool LuaReadStringArray(lua_State* L, int nIndex, std::vector<std::string>& out)
{
    out.clear();
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = AbsIndex(L, nIndex);
    int nCount = int(lua_objlen(L, nIndex));
    out.resize(size_t(nCount));
    for (int i = 1; i <= nCount; ++i) {
        lua_rawgeti(L, nIndex, i);
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t uLen = 0;
            const char* sz = lua_tolstring(L, -1, &uLen);
            out[size_t(i - 1)].assign(sz, uLen);
        }
        lua_pop(L, 1);
    }
    return true;
}

bool LuaReadNameArray(lua_State* L, int nIndex, std::vector<TAV::StrID>& out)
{
    out.clear();
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = AbsIndex(L, nIndex);
    int nCount = int(lua_objlen(L, nIndex));
    out.resize(size_t(nCount));
    for (int i = 1; i <= nCount; ++i) {
        lua_rawgeti(L, nIndex, i);
        if (lua_type(L, -1) == LUA_TSTRING)
            out[size_t(i - 1)] = TAV::StrID(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

namespace {

// Walks the table with next; fnPair reads the key at -2 and the value at -1 and answers whether
// the pair had the map's types. The stack is restored either way.
template <class Fn>
bool ReadMap(lua_State* L, int nIndex, Fn fnPair)
{
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = AbsIndex(L, nIndex);
    lua_pushnil(L);
    while (lua_next(L, nIndex)) {
        if (!fnPair()) {
            // A rejected pair ends the walk, so key and value both go; after an accepted pair only
            // the value is popped, because lua_next needs the key to find the following one.
            lua_pop(L, 2);
            return false;
        }
        lua_pop(L, 1);
    }
    return true;
}

}  // namespace

// lua_next promises no order, so which pairs out holds after a failed read depends on the table's
// internal layout.
bool LuaReadIntMap(lua_State* L, int nIndex, std::map<int32_t, int32_t>& out)
{
    out.clear();
    return ReadMap(L, nIndex, [&] {
        if (lua_type(L, -2) != LUA_TNUMBER || lua_type(L, -1) != LUA_TNUMBER)
            return false;
        out[int32_t(lua_tointeger(L, -2))] = int32_t(lua_tointeger(L, -1));
        return true;
    });
}

bool LuaReadIntBoolMap(lua_State* L, std::map<int32_t, bool>& out)
{
    out.clear();
    return ReadMap(L, 2, [&] {
        if (lua_type(L, -2) != LUA_TNUMBER || lua_type(L, -1) != LUA_TBOOLEAN)
            return false;
        out[int32_t(lua_tointeger(L, -2))] = lua_toboolean(L, -1) != 0;
        return true;
    });
}

bool LuaReadStringIntMap(lua_State* L, std::map<std::string, int32_t>& out)
{
    out.clear();
    return ReadMap(L, 1, [&] {
        // A type test, not lua_isstring: converting a number key in place would break next.
        if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TNUMBER)
            return false;
        size_t uLen = 0;
        const char* sz = lua_tolstring(L, -2, &uLen);
        out[std::string(sz, uLen)] = int32_t(lua_tointeger(L, -1));
        return true;
    });
}

// The reader clears its destination before testing the type, so a mismatch leaves out empty,
// unlike the number getters, which keep the old value.
const char* LuaGetIntArray(int nIndex, lua_State* L, std::vector<int32_t>& out)
{
    return LuaReadIntArray(L, nIndex, out) ? nullptr : g_szLuaArgMismatch;
}

const char* LuaGetPointArray(int nIndex, lua_State* L, std::vector<TAV::Point>& out)
{
    return LuaReadPointArray(nIndex, L, out) ? nullptr : g_szLuaArgMismatch;
}

const char* LuaGetStringArray(int nIndex, lua_State* L, std::vector<std::string>& out)
{
    return LuaReadStringArray(L, nIndex, out) ? nullptr : g_szLuaArgMismatch;
}

const char* LuaGetPointsFixed(lua_State* L, int nIndex, TAV::Point* pOut, int nCount)
{
    // Zeroing up front gives defined results on failure: when element 3 of 4 is wrong, the first
    // two hold their points and the last two stay zero.
    for (int i = 0; i < nCount; ++i)
        pOut[i] = TAV::Point(0, 0, 0);
    if (!lua_istable(L, nIndex))
        return g_szLuaArgMismatch;
    // Kept apart from nIndex, which the error text reports as the caller gave it.
    int nTable = AbsIndex(L, nIndex);
    for (int i = 1; i <= nCount; ++i) {
        lua_rawgeti(L, nTable, i);
        const char* szErr = LuaGetPointValue(-1, L, pOut[i - 1]);
        lua_pop(L, 1);
        if (szErr) {
            std::snprintf(s_szPointsFixedError, sizeof(s_szPointsFixedError), "\narg %d, table element %d - %s",
                nIndex, i, szErr);
            return s_szPointsFixedError;
        }
    }
    return nullptr;
}

int LuaPushInt(lua_State* L, int32_t n)
{
    lua_pushinteger(L, n);
    return 1;
}

// Values from 2147483648 up become negative script numbers: 4000000000 is pushed as -294967296.
int LuaPushUInt(lua_State* L, uint32_t u)
{
    lua_pushinteger(L, int32_t(u));
    return 1;
}

int LuaPushFloat(lua_State* L, float f)
{
    lua_pushinteger(L, TAV::TruncToIntSat(f));
    return 1;
}

int LuaPushBool(lua_State* L, bool b)
{
    lua_pushboolean(L, b);
    return 1;
}

int LuaPushNil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

bool LuaIsTextOrNumber(lua_State* L, int nIndex)
{
    const int nType = lua_type(L, nIndex);
    return nType == LUA_TSTRING || nType == LUA_TNUMBER;
}

std::string LuaTextCopy(lua_State* L, int nIndex)
{
    lua_pushvalue(L, nIndex);
    size_t uLen = 0;
    const char* p = lua_tolstring(L, -1, &uLen);
    // Copied before the pop, because the text belongs to the duplicate and may be collected once
    // that has left the stack.
    std::string text(p ? p : "", p ? uLen : 0);
    lua_pop(L, 1);
    return text;
}

int LuaPushString(lua_State* L, const char* sz)
{
    if (sz)
        lua_pushstring(L, sz);
    else
        lua_pushboolean(L, 0);
    return 1;
}

int LuaPushStdString(lua_State* L, const std::string& str)
{
    lua_pushlstring(L, str.data(), str.size());
    return 1;
}

void LuaPushPoint(lua_State* L, const TAV::Point& pt)
{
    static_assert(sizeof(TAV::Point) == 12, "point userdata is three int32");
    PushUserdataValue(L, pt, nLuaRefPoint);
}

int LuaReturnPoint(lua_State* L, const TAV::Point& pt)
{
    LuaPushPoint(L, pt);
    return 1;
}

void LuaPushBox(lua_State* L, const TAV::Box& box)
{
    static_assert(sizeof(TAV::Box) == 24, "box userdata is six int32");
    PushUserdataValue(L, box, nLuaRefBox);
}

int LuaReturnBox(lua_State* L, const TAV::Box& box)
{
    LuaPushBox(L, box);
    return 1;
}

int LuaPushPointArray(lua_State* L, const TAV::Point* pPoints, int nCount)
{
    PushArrayTable(L, nCount, [&](int i) { LuaPushPoint(L, pPoints[i]); });
    return 1;
}

int LuaPushPointVector(lua_State* L, const std::vector<TAV::Point>& points)
{
    return LuaPushPointArray(L, points.data(), int(points.size()));
}

// The result is the number of strings, although one table is pushed; a binding that returns the
// table needs the 1 from LuaPushStringArray instead.
int LuaPushStringVector(lua_State* L, const std::vector<std::string>& strings)
{
    LuaPushStringArray(L, strings.data(), int(strings.size()));
    return int(strings.size());
}

int LuaPushStringArray(lua_State* L, const std::string* pStrings, int nCount)
{
    PushArrayTable(L, nCount, [&](int i) { lua_pushlstring(L, pStrings[i].data(), pStrings[i].size()); });
    return 1;
}

int LuaPushIntVector(lua_State* L, const std::vector<int32_t>& values)
{
    return LuaPushIntArray(L, values.data(), int(values.size()));
}

int LuaPushIntArray(lua_State* L, const int32_t* pValues, int nCount)
{
    PushArrayTable(L, nCount, [&](int i) { lua_pushinteger(L, pValues[i]); });
    return 1;
}

void LuaSetConst(lua_State* L, const char* szName, int32_t nValue, const char* szTable)
{
    lua_pushinteger(L, nValue);
    SetConstTop(L, szName, szTable);
}

void LuaSetConstString(lua_State* L, const char* szName, const char* szText, const char* szTable)
{
    lua_pushstring(L, szText);
    SetConstTop(L, szName, szTable);
}

void LuaSetTableFunction(lua_State* L, const char* szName, int (*fn)(lua_State*), const char* szTable)
{
    lua_pushcfunction(L, fn);
    SetConstTop(L, szName, szTable);
}

// The result lets the caller restore the stack with lua_settop, which matters because two values
// are pushed for a table and one otherwise. In both cases the field or nil is at -1.
int LuaGetGlobalTableField(const char* szTable, lua_State* L, const char* szField)
{
    int nTop = lua_gettop(L);
    lua_getglobal(L, szTable);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, szField);
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return nTop;
}

}  // namespace ORB
