// Moving values between the script stack and engine types: strict typed getters, pushers, value-type userdata, table readers and constant tables.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

struct lua_State;

namespace ORB {

class BaseGrid;

// Getter protocol: a getter returns null on success (the out value set) or a reason text; a
// type mismatch gives "". Numbers are accepted only as numbers and strings only as strings.
// Getters never raise script errors. The caller holds the script lock.
extern const char g_szLuaArgMismatch[];  // ""

// A function or table argument that stays on the stack while a binding runs.
struct LuaStackRef {
    lua_State* m_pL = nullptr;
    int m_nIndex = 0;
    // A state, a non-negative index and a table there: what every access below needs.
    bool IsTable() const;
    // Length of the referenced table; 0 for a null state, a negative index or a non-table.
    int Count() const;
    // The grid in field szName of the referenced table: false for a null state, a negative
    // index, a non-table or a field that holds no live grid. The stack is left as it was.
    bool GetGrid(const char* szName, BaseGrid*& pOut) const;
    // The grid at t[i] (metamethods apply), under the same conditions as GetGrid; pOut is left
    // unchanged on false. The stack is left as it was.
    bool GetGridAt(int32_t i, BaseGrid*& pOut) const;
    // t[i] = a new point value (an ordinary assignment, so __newindex runs); false for a null
    // state, a negative index or a non-table.
    bool SetPoint(int32_t i, const TAV::Point& pt) const;
    // Looks up t[nIndex] (metamethods apply) and copies it into ptOut when it is a point; false
    // otherwise and under the same conditions as Count. The stack height is kept.
    bool GetPoint(int nIndex, TAV::Point& ptOut) const;
    // Pushes t[i] (metamethods apply) and returns true; pushes nothing and returns false for a
    // null state, a negative index or a non-table.
    bool PushIndex(int32_t i) const;
    // t[1] as an interned string, t[i] as an integer, t[7] as a string (valid while the table
    // holds it), t[i] as a byte 0..255: false, the out value untouched, when the element is not
    // of that type or under the conditions of PushIndex. The stack height is kept.
    bool GetInternedAt1(TAV::StrID& idOut) const;
    bool GetIntAt(int32_t i, int32_t& nOut) const;
    bool GetStringAt7(const char*& szOut) const;
    bool GetByteAt(int32_t i, uint8_t& uOut) const;
    // The field szName (metamethods apply) as an integer when it is a number: false, nOut
    // untouched, for any other value and under the conditions of Count. The stack is left as it
    // was.
    bool GetIntField(const char* szName, int32_t& nOut) const;
};

const char* LuaGetInt(int nIndex, lua_State* L, int32_t& nOut);
const char* LuaGetUInt(int nIndex, lua_State* L, uint32_t& uOut);
// The low 16 bits of the number.
const char* LuaGetShort(int nIndex, lua_State* L, int16_t& nOut);
// The top of the stack; numbers outside 0..255 fail.
const char* LuaGetByte(lua_State* L, uint8_t& uOut);
const char* LuaGetFloat(int nIndex, lua_State* L, float& fOut);
const char* LuaGetBool(int nIndex, lua_State* L, bool& bOut);
// Never fails: false for nil, false and an absent argument.
const char* LuaGetTruth(int nIndex, lua_State* L, bool& bOut);
// The VM's text, valid while the value stays on the stack.
const char* LuaGetString(int nIndex, lua_State* L, const char*& szOut);
// A string, or a number converted to its text in place.
const char* LuaGetText(int nIndex, lua_State* L, const char*& szOut);
// A copy, embedded zero bytes kept.
const char* LuaGetStdString(int nIndex, lua_State* L, std::string& strOut);
// True for a string or a number: a value that reads as text.
bool LuaIsTextOrNumber(lua_State* L, int nIndex);
// The text of a string or number (empty for anything else), converted from a copy so the slot
// itself stays as it is (a numeric table key stays a number for lua_next).
std::string LuaTextCopy(lua_State* L, int nIndex);
const char* LuaGetInternedString(int nIndex, lua_State* L, TAV::StrID& idOut);
// Keeps nIndex as given.
const char* LuaGetFunction(int nIndex, lua_State* L, LuaStackRef& out);
// A table argument; a relative index is made absolute.
const char* LuaGetTable(int nIndex, lua_State* L, LuaStackRef& out);

// The data of a full userdata whose metatable is raw-equal to registry slot nSlot; null
// otherwise. Light userdata never qualify: every light userdata shares one metatable, so a
// script that set it could pass any address as a value. The stack is left as it was.
void* LuaToRefUserdata(int nIndex, lua_State* L, int nSlot);
// The same against the metatable stored in the registry under szType (e.g. "ORB.XMGrid").
void* LuaToUserdataOfType(int nIndex, lua_State* L, const char* szType);

// Point userdata (12 bytes, registry slot 2) and box userdata (24 bytes, slot 3): a pointer
// into the userdata or a copy.
const char* LuaGetPoint(int nIndex, lua_State* L, TAV::Point*& pOut);
const char* LuaGetPointValue(int nIndex, lua_State* L, TAV::Point& ptOut);
const char* LuaGetBox(int nIndex, lua_State* L, TAV::Box*& pOut);
const char* LuaGetBoxValue(int nIndex, lua_State* L, TAV::Box& boxOut);

// Array readers clear their destination first.
// Length (border) elements; element i-1 = t[i] when it is a number or numeric string, else 0.
// False when the value is no table.
bool LuaReadIntArray(lua_State* L, int nIndex, std::vector<int32_t>& out);
// The point userdata among t[1..length], in order. False for a non-table, and for a table with
// a length above 0 that gave no point.
bool LuaReadPointArray(int nIndex, lua_State* L, std::vector<TAV::Point>& out);
// Length elements; element i-1 = t[i] when it is a string, else empty. False for a non-table.
bool LuaReadStringArray(lua_State* L, int nIndex, std::vector<std::string>& out);
bool LuaReadNameArray(lua_State* L, int nIndex, std::vector<TAV::StrID>& out);
// Traversals with next: every key and value must be of the map's types (number → number,
// number → boolean, string → number); the first other pair ends the read with false, keeping
// what was read. LuaReadIntBoolMap reads argument 2, LuaReadStringIntMap argument 1.
bool LuaReadIntMap(lua_State* L, int nIndex, std::map<int32_t, int32_t>& out);
bool LuaReadIntBoolMap(lua_State* L, std::map<int32_t, bool>& out);
bool LuaReadStringIntMap(lua_State* L, std::map<std::string, int32_t>& out);
// Getter forms of the readers.
const char* LuaGetIntArray(int nIndex, lua_State* L, std::vector<int32_t>& out);
const char* LuaGetPointArray(int nIndex, lua_State* L, std::vector<TAV::Point>& out);
const char* LuaGetStringArray(int nIndex, lua_State* L, std::vector<std::string>& out);
// Exactly nCount points t[1..nCount] into pOut (zeroed first). A missing or wrong element gives
// "\narg <index>, table element <i> - <reason>" in a process-wide buffer that stays valid until
// the next such failure.
const char* LuaGetPointsFixed(lua_State* L, int nIndex, TAV::Point* pOut, int nCount);

// Pushers push exactly one value; those returning int return 1 (a binding's result count)
// unless said otherwise.
int LuaPushInt(lua_State* L, int32_t n);
int LuaPushUInt(lua_State* L, uint32_t u);
// Truncated toward zero to int32 (saturating; NaN gives 0).
int LuaPushFloat(lua_State* L, float f);
int LuaPushBool(lua_State* L, bool b);
int LuaPushNil(lua_State* L);
// False for a null text.
int LuaPushString(lua_State* L, const char* sz);
int LuaPushStdString(lua_State* L, const std::string& str);
void LuaPushPoint(lua_State* L, const TAV::Point& pt);
int LuaReturnPoint(lua_State* L, const TAV::Point& pt);
void LuaPushBox(lua_State* L, const TAV::Box& box);
int LuaReturnBox(lua_State* L, const TAV::Box& box);
// A new table pre-sized for nCount elements holding new point userdata t[1..nCount]; returns 1.
int LuaPushPointArray(lua_State* L, const TAV::Point* pPoints, int nCount);
// The same over the vector; an empty vector gives an empty table, never nil.
int LuaPushPointVector(lua_State* L, const std::vector<TAV::Point>& points);
// A new array table; returns the element count.
int LuaPushStringVector(lua_State* L, const std::vector<std::string>& strings);
int LuaPushStringArray(lua_State* L, const std::string* pStrings, int nCount);
int LuaPushIntArray(lua_State* L, const int32_t* pValues, int nCount);
// The values as an array table t[1..size]; an empty vector gives an empty table. Returns 1.
int LuaPushIntVector(lua_State* L, const std::vector<int32_t>& values);

// Sets szName = nValue (or the text) in the global table szTable, creating the table when the
// global is nil. A global that exists but is no table is left alone and nothing is set.
void LuaSetConst(lua_State* L, const char* szName, int32_t nValue, const char* szTable);
void LuaSetConstString(lua_State* L, const char* szName, const char* szText, const char* szTable);
// The same for a C function: how a subsystem adds its bindings to another's script table.
void LuaSetTableFunction(lua_State* L, const char* szName, int (*fn)(lua_State*), const char* szTable);
// Pushes the global szTable and, when it is a table, its field szField above it; a global that
// is not a table is replaced by nil (one value pushed). Returns the stack height before the call.
int LuaGetGlobalTableField(const char* szTable, lua_State* L, const char* szField);

}  // namespace ORB
