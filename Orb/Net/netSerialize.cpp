// The network byte format of script values: the tag-byte writer and reader, the compressed form and the 32-bit hash of values.
#include "Orb/Net/netSerialize.h"

#include <zlib.h>

#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crGeomTypes.h"
#include "lua.h"

namespace ORB {

namespace {

// Turns Lua values into tagged bytes and back, packs such bytes with zlib and hashes values.
// Writing runs from NetWriteValue through WriteTable and back into NetWriteValue for the elements
// and keys; reading mirrors this with ReadValue and ReadTable, which share one cursor, uPos. Each
// form opens with one of the tag bytes below, so both peers must agree on these numbers. The
// helpers take absolute Lua stack indices, because they push temporaries while they work and a
// relative index would then point elsewhere.
enum : uint8_t {
    kTagInvalid = 0,
    kTagNil = 1,
    kTagTrue = 2,
    kTagFalse = 3,
    kTagLightUserdata = 4,
    // The four integer tags must stay consecutive: the reader computes the width as tag - kTagInt8
    // + 1, so tag 12 means 3 bytes.
    kTagInt8 = 10,
    kTagInt16 = 11,
    kTagInt24 = 12,
    kTagInt32 = 13,
    kTagZero = 15,
    kTagOne = 16,
    kTagMinusOne = 17,
    kTagString8 = 21,
    kTagString16 = 22,
    kTagString32 = 23,
    kTagTable = 30,
    kTagArrayEnd = 31,
    kTagTableEnd = 32,
    kTagPoint2D16 = 40,
    kTagPoint3D16 = 41,
    kTagPoint2D32 = 42,
    kTagPoint3D32 = 43,
    kTagPoint2D20 = 44,
    kTagShortString = 60,  // 60 + length, lengths 0..29
    kTagHandle16 = 90,
    kTagHandle32 = 91,
    kTagDictBase = 100,  // 100 + index, indices 1..154
};
// 60 + 29 = 89 is the last value before kTagHandle16 at 90, so a larger limit would run into the
// handle tags.
constexpr uint32_t kShortStringMax = 29;

// Stack room one nesting level of the writer or the reader needs at most.
constexpr int kLevelStackRoom = 8;

// Range test for a signed field of nBits bits; 16 bits accept -32768 to 32767.
bool Fits(int64_t v, int nBits)
{
    return v >= -(int64_t(1) << (nBits - 1)) && v < (int64_t(1) << (nBits - 1));
}

// v + 2^(8k-1) modulo 2^(8k), little-endian: the offset form of every signed field.
void PutBiased(std::vector<uint8_t>& out, int32_t v, int nBytes)
{
    // The unsigned sum wraps instead of overflowing, which the 4-byte width relies on. In 2 bytes,
    // 300 becomes 33068 (0x812C) and goes out as 2C 81, while -300 becomes 32468 (0x7ED4) and goes
    // out as D4 7E.
    const uint32_t u = uint32_t(v) + (1u << (8 * nBytes - 1));
    for (int i = 0; i < nBytes; ++i)
        out.push_back(uint8_t(u >> (8 * i)));
}

void PutLE(std::vector<uint8_t>& out, uint32_t u, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(uint8_t(u >> (8 * i)));
}

// Builds the word byte by byte, so neither the host's byte order nor the alignment of p matters.
// The caller must have checked that nBytes bytes are there.
uint32_t GetLE(const uint8_t* p, int nBytes)
{
    uint32_t u = 0;
    for (int i = 0; i < nBytes; ++i)
        u |= uint32_t(p[i]) << (8 * i);
    return u;
}

int32_t GetBiased(const uint8_t* p, int nBytes)
{
    // The 4-byte bias, 2^31, does not fit int32_t, so it is taken off in unsigned arithmetic
    // before the cast. The narrower widths fit and can be subtracted as signed values: 2C 81 gives
    // 33068 - 32768 = 300.
    if (nBytes == 4)
        return int32_t(GetLE(p, 4) - 0x80000000u);
    return int32_t(GetLE(p, nBytes)) - int32_t(1u << (8 * nBytes - 1));
}

int32_t SignExtend20(uint32_t u)
{
    // Moves bit 19 up to the sign bit and lets the right shift copy it down again: 0xFFFFF becomes
    // -1, and 0x7FFFF stays 524287.
    return int32_t(u << 12) >> 12;
}

// Tries the forms from shortest to longest. -1, 0 and 1 are a bare tag; 200 is outside the signed
// byte range, so it becomes tag 11 followed by C8 80.
void WriteInt(std::vector<uint8_t>& out, int32_t v)
{
    if (v == 0 || v == 1 || v == -1) {
        out.push_back(v == 0 ? kTagZero : v == 1 ? kTagOne : kTagMinusOne);
    } else if (Fits(v, 8)) {
        out.push_back(kTagInt8);
        PutBiased(out, v, 1);
    } else if (Fits(v, 16)) {
        out.push_back(kTagInt16);
        PutBiased(out, v, 2);
    } else if (Fits(v, 24)) {
        out.push_back(kTagInt24);
        PutBiased(out, v, 3);
    } else {
        out.push_back(kTagInt32);
        PutBiased(out, v, 4);
    }
}

void WriteString(lua_State* L, std::vector<uint8_t>& out, int nIndex, int nDict)
{
    size_t uLen = 0;
    const char* p = lua_tolstring(L, nIndex, &uLen);
    // An empty string skips the dictionary, since its short form is already the single tag byte
    // 60.
    if (uLen && nDict) {
        // lua_rawget replaces the key on top of the stack with the result, so it gets a copy and
        // the string stays at nIndex, which also keeps p valid.
        lua_pushvalue(L, nIndex);
        lua_rawget(L, nDict);
        const int32_t nEntry = lua_type(L, -1) == LUA_TNUMBER ? int32_t(lua_tointeger(L, -1)) : 0;
        lua_pop(L, 1);
        // An entry that is missing, not a number or outside 1..154 falls through to the
        // spelled-out forms. Index 1 gives byte 101 and index 154 gives 254.
        if (nEntry >= 1 && nEntry <= kNetDictSize) {
            out.push_back(uint8_t(kTagDictBase + nEntry));
            return;
        }
    }
    if (uLen <= kShortStringMax) {
        out.push_back(uint8_t(kTagShortString + uLen));
    } else if (uLen <= 0xFF) {
        out.push_back(kTagString8);
        out.push_back(uint8_t(uLen));
    } else if (uLen <= 0xFFFF) {
        out.push_back(kTagString16);
        PutLE(out, uint32_t(uLen), 2);
    } else {
        out.push_back(kTagString32);
        // Unlike the 16-bit length, this one is biased, and the reader has to undo that: 70000
        // (0x11170) is stored as 0x80011170.
        PutBiased(out, int32_t(uLen), 4);
    }
    out.insert(out.end(), p, p + uLen);
}

// Picks the smallest form that holds every coordinate. With the tag, 2-D points take 5, 6 or 9
// bytes and 3-D points 7 or 13. A z equal to nInvalidZ is not sent; the 2-D tag stands for it and
// PushPoint puts it back.
void WritePoint(std::vector<uint8_t>& out, const TAV::Point& pt)
{
    if (pt.z == TAV::nInvalidZ) {
        if (Fits(pt.x, 16) && Fits(pt.y, 16)) {
            out.push_back(kTagPoint2D16);
            PutBiased(out, pt.x, 2);
            PutBiased(out, pt.y, 2);
        } else if (Fits(pt.x, 20) && Fits(pt.y, 20)) {
            // Bits 12..19 of x, then x's low 12 bits above y's 20 in one plain word.
            out.push_back(kTagPoint2D20);
            // With x = 0x12345 and y = -1 this byte is 0x12 and the word after it is 0x345FFFFF.
            // The reader joins 0x12 and 0x345 to get x back and sign-extends the low 20 bits to
            // -1.
            out.push_back(uint8_t(uint32_t(pt.x) >> 12));
            PutLE(out, uint32_t(pt.x) << 20 | (uint32_t(pt.y) & 0xFFFFF), 4);
        } else {
            out.push_back(kTagPoint2D32);
            PutBiased(out, pt.x, 4);
            PutBiased(out, pt.y, 4);
        }
    } else if (Fits(pt.x, 16) && Fits(pt.y, 16) && Fits(pt.z, 16)) {
        out.push_back(kTagPoint3D16);
        PutBiased(out, pt.x, 2);
        PutBiased(out, pt.y, 2);
        PutBiased(out, pt.z, 2);
    } else {
        out.push_back(kTagPoint3D32);
        PutBiased(out, pt.x, 4);
        PutBiased(out, pt.y, 4);
        PutBiased(out, pt.z, 4);
    }
}

// The point stored in the userdata at nIndex, or null. The size is checked too: the debug
// library can give any userdata the point metatable.
const TAV::Point* ToPoint(lua_State* L, int nIndex)
{
    const void* p = LuaToRefUserdata(nIndex, L, nLuaRefPoint);
    return p && lua_objlen(L, nIndex) >= sizeof(TAV::Point) ? static_cast<const TAV::Point*>(p) : nullptr;
}

// A game object's table (its class in g_Classes and a raw handle) is sent as its handle. Returns
// true when the table at nIndex was written that way.
bool WriteObject(lua_State* L, std::vector<uint8_t>& out, int nIndex)
{
    // lua_getfield follows metamethods, so a class inherited through __index counts as well.
    lua_getfield(L, nIndex, "class");
    bool bClass = false;
    if (lua_toboolean(L, -1)) {
        lua_getglobal(L, "g_Classes");
        lua_pushvalue(L, -2);
        lua_gettable(L, -2);
        bClass = !lua_isnil(L, -1);
        // Drops the lookup result and g_Classes; the class value below them is popped after the
        // block, on both paths.
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    if (!bClass)
        return false;
    lua_pushliteral(L, "handle");
    // The raw read sees just the table's own handle, not one that a metatable would supply.
    lua_rawget(L, nIndex);
    const int nType = lua_type(L, -1);
    const int32_t nHandle = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 1);
    // Nothing has been written at this point, so WriteTable can still encode the table by its
    // contents.
    if (nType == LUA_TNIL)
        return false;
    // A boolean in the handle field sends the object as nil.
    if (nType == LUA_TBOOLEAN) {
        out.push_back(kTagNil);
    } else if (Fits(nHandle, 16)) {
        out.push_back(kTagHandle16);
        PutBiased(out, nHandle, 2);
    } else {
        out.push_back(kTagHandle32);
        PutBiased(out, nHandle, 4);
    }
    return true;
}

// Writes the array part without keys, then the remaining entries as key and value pairs. {10, 20,
// x = 5} becomes 30, 10 138, 10 148, 31, 61 120, 10 133, 32: the table tag, two one-byte integers,
// the array end, "x", 5 and the table end. The stack is level again on return, also after a
// refusal.
bool WriteTable(lua_State* L, std::vector<uint8_t>& out, int nIndex, int nDict, int nDepth)
{
    if (!lua_checkstack(L, kLevelStackRoom))
        return false;
    if (WriteObject(L, out, nIndex))
        return true;
    out.push_back(kTagTable);
    // The length is fixed before the loop. A hole below it is written as nil, which keeps the
    // later elements at their positions; entries beyond it go out as pairs.
    const size_t uCount = lua_objlen(L, nIndex);
    for (size_t i = 1; i <= uCount; ++i) {
        lua_rawgeti(L, nIndex, int(i));
        const bool bOk = NetWriteValue(L, out, lua_gettop(L), nDict, nDepth + 1);
        lua_pop(L, 1);
        if (!bOk)
            return false;
    }
    out.push_back(kTagArrayEnd);
    const int nTop = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, nIndex)) {
        if (lua_type(L, -2) == LUA_TNUMBER) {
            const lua_Integer nKey = lua_tointeger(L, -2);
            // Whole-number keys from 1 to uCount went out with the array part, so they must not be
            // sent a second time.
            if (nKey >= 1 && size_t(nKey) <= uCount) {
                lua_pop(L, 1);
                continue;
            }
        }
        // lua_next left the key at nTop + 1 and its value at nTop + 2. NetWriteValue leaves both
        // in place and does not convert the key, as the next lua_next call needs it unchanged.
        if (!NetWriteValue(L, out, nTop + 1, nDict, nDepth + 1) || !NetWriteValue(L, out, nTop + 2, nDict, nDepth + 1)) {
            lua_settop(L, nTop);
            return false;
        }
        lua_pop(L, 1);
    }
    out.push_back(kTagTableEnd);
    return true;
}

// Pushes a new point; z defaults to the 2-D mark.
void PushPoint(lua_State* L, int32_t x, int32_t y, int32_t z = TAV::nInvalidZ)
{
    TAV::Point* pt = LuaNewPoint(L);
    pt->x = x;
    pt->y = y;
    pt->z = z;
}

bool ReadValue(lua_State* L, const uint8_t* p, size_t uLen, size_t& uPos, int nDict, int nDepth);

// Called with the table tag already consumed. On success one table is left on the stack and uPos
// is past the end tag; on failure the stack is back to its height at the call.
bool ReadTable(lua_State* L, const uint8_t* p, size_t uLen, size_t& uPos, int nDict, int nDepth)
{
    if (nDepth >= kNetReadDepthLimit || !lua_checkstack(L, kLevelStackRoom))
        return false;
    lua_newtable(L);
    const int nTable = lua_gettop(L);
    // Cuts the stack below the new table, which removes the partial table together with a pending
    // key or value.
    auto Fail = [&] {
        lua_settop(L, nTable - 1);
        return false;
    };
    // The end tag is peeked at before decoding, because ReadValue gives it no meaning and would
    // fail on it. Positions are counted from 1, nil elements included, to match the writer.
    for (int i = 1; uPos < uLen && p[uPos] != kTagArrayEnd; ++i) {
        if (!ReadValue(L, p, uLen, uPos, nDict, nDepth + 1))
            return Fail();
        lua_rawseti(L, nTable, i);
    }
    // The data ran out before the end tag, so the table is incomplete and is refused as a whole.
    if (uPos >= uLen)
        return Fail();
    ++uPos;
    while (uPos < uLen && p[uPos] != kTagTableEnd) {
        if (!ReadValue(L, p, uLen, uPos, nDict, nDepth + 1))
            return Fail();
        // lua_rawset raises a script error on a nil key, so such a pair is refused first. This
        // includes a key sent as a handle for which HandleToObject yields nil.
        if (!ReadValue(L, p, uLen, uPos, nDict, nDepth + 1) || lua_isnil(L, -2))
            return Fail();
        lua_rawset(L, nTable);
    }
    if (uPos >= uLen)
        return Fail();
    ++uPos;
    return true;
}

// Consumes the tag, then checks the size of the payload before touching it. It pushes exactly one
// value on success and none on failure, which the callers' stack arithmetic depends on.
bool ReadValue(lua_State* L, const uint8_t* p, size_t uLen, size_t& uPos, int nDict, int nDepth)
{
    if (uPos >= uLen || !lua_checkstack(L, kLevelStackRoom))
        return false;
    const uint8_t uTag = p[uPos++];
    const size_t uLeft = uLen - uPos;
    const uint8_t* q = p + uPos;
    // A fixed-size form takes its bytes only when all of them are there.
    auto Take = [&](size_t uBytes) {
        if (uLeft < uBytes)
            return false;
        uPos += uBytes;
        return true;
    };
    auto PushString = [&](size_t uHeader, int64_t nStrLen) {
        // The order matters: a negative length must be caught before the unsigned cast, and a
        // header that does not fit before the subtraction, which would wrap.
        if (nStrLen < 0 || uLeft < uHeader || uint64_t(nStrLen) > uLeft - uHeader)
            return false;
        lua_pushlstring(L, reinterpret_cast<const char*>(q + uHeader), size_t(nStrLen));
        uPos += uHeader + size_t(nStrLen);
        return true;
    };
    switch (uTag) {
    case kTagNil: lua_pushnil(L); return true;
    case kTagTrue: lua_pushboolean(L, 1); return true;
    case kTagFalse: lua_pushboolean(L, 0); return true;
    case kTagLightUserdata:
        // Its four bytes were an address on the sender's side: never a pointer on this one.
        if (!Take(4))
            return false;
        lua_pushnil(L);
        return true;
    case kTagInt8:
    case kTagInt16:
    case kTagInt24:
    case kTagInt32: {
        const int nBytes = uTag - kTagInt8 + 1;
        if (!Take(size_t(nBytes)))
            return false;
        lua_pushinteger(L, GetBiased(q, nBytes));
        return true;
    }
    case kTagZero: lua_pushinteger(L, 0); return true;
    case kTagOne: lua_pushinteger(L, 1); return true;
    case kTagMinusOne: lua_pushinteger(L, -1); return true;
    // The length bytes must be there before q is read; PushString then checks header and text
    // together.
    case kTagString8: return uLeft >= 1 && PushString(1, q[0]);
    case kTagString16: return uLeft >= 2 && PushString(2, GetLE(q, 2));
    case kTagString32: return uLeft >= 4 && PushString(4, GetBiased(q, 4));
    case kTagTable: return ReadTable(L, p, uLen, uPos, nDict, nDepth);
    case kTagPoint2D16:
        if (!Take(4))
            return false;
        PushPoint(L, GetBiased(q, 2), GetBiased(q + 2, 2));
        return true;
    case kTagPoint3D16:
        if (!Take(6))
            return false;
        PushPoint(L, GetBiased(q, 2), GetBiased(q + 2, 2), GetBiased(q + 4, 2));
        return true;
    case kTagPoint2D32:
        if (!Take(8))
            return false;
        PushPoint(L, GetBiased(q, 4), GetBiased(q + 4, 4));
        return true;
    case kTagPoint3D32:
        if (!Take(12))
            return false;
        PushPoint(L, GetBiased(q, 4), GetBiased(q + 4, 4), GetBiased(q + 8, 4));
        return true;
    case kTagPoint2D20: {
        if (!Take(5))
            return false;
        const uint32_t uWord = GetLE(q + 1, 4);
        PushPoint(L, SignExtend20(uint32_t(q[0]) << 12 | uWord >> 20), SignExtend20(uWord & 0xFFFFF));
        return true;
    }
    case kTagHandle16:
    case kTagHandle32: {
        const int nBytes = uTag == kTagHandle16 ? 2 : 4;
        if (!Take(size_t(nBytes)))
            return false;
        // The lookup may yield nil for a handle unknown on this side, and that still counts as a
        // decoded value. lua_remove takes the HandleToObject table out from under the result.
        lua_getglobal(L, "HandleToObject");
        lua_pushinteger(L, GetBiased(q, nBytes));
        lua_gettable(L, -2);
        lua_remove(L, -2);
        return true;
    }
    case kTagInvalid:
        if (TAV::g_LogDebug.m_bEnabled)
            TAV::g_LogDebug.Printf("Trying to unserialize an invalid type at pos %d!", int(uPos));
        return false;
    default:
        break;
    }
    if (uTag >= kTagShortString && uTag <= kTagShortString + kShortStringMax)
        return PushString(0, uTag - kTagShortString);
    // Tag 100 itself is not an index, and without a dictionary the whole range is refused. An
    // entry that is neither a string nor a number is popped again, so a miss leaves nothing
    // behind.
    if (uTag > kTagDictBase && uTag <= kTagDictBase + kNetDictSize && nDict) {
        lua_rawgeti(L, nDict, uTag - kTagDictBase);
        const int nType = lua_type(L, -1);
        if (nType == LUA_TSTRING || nType == LUA_TNUMBER)
            return true;
        lua_pop(L, 1);
    }
    return false;
}

uint32_t RotateLeft1(uint32_t h)
{
    return h << 1 | h >> 31;
}

uint32_t HashUserdata(lua_State* L, int nIndex)
{
    // z is left out, so points that differ in z alone hash alike.
    if (const TAV::Point* pt = ToPoint(L, nIndex))
        return uint32_t(pt->x) ^ uint32_t(pt->y);
    if (!LuaToUserdataOfType(nIndex, L, g_szGridType))
        return 0;
    BaseGrid* pGrid = nullptr;
    if (CheckGridArg(L, nIndex, pGrid) || !pGrid || !pGrid->m_pData)
        return 0;
    const uint8_t* pBytes = static_cast<const uint8_t*>(pGrid->m_pData);
    uint32_t h = 0;
    // Every byte of the grid's buffer is mixed in, with its index shifted above the byte's own 8
    // bits.
    for (uint32_t i = 0; i < pGrid->m_uBufferSize; ++i)
        h = RotateLeft1(h) ^ pBytes[i] ^ (i << 8);
    return h;
}

}  // namespace

bool NetWriteValue(lua_State* L, std::vector<uint8_t>& out, int nIndex, int nDict, int nDepth)
{
    // The test comes before the type is looked at, so even a nil at depth 8 is refused. Eight
    // nested tables therefore pass only if the innermost one writes no elements.
    if (nDepth >= kNetWriteDepthLimit)
        return false;
    // Relative indices are made absolute here, before anything is pushed; an nDict of 0 stays 0
    // and means no dictionary.
    if (nIndex < 0)
        nIndex = lua_gettop(L) + nIndex + 1;
    if (nDict < 0)
        nDict = lua_gettop(L) + nDict + 1;
    const int nType = lua_type(L, nIndex);
    switch (nType) {
    case LUA_TNIL: out.push_back(kTagNil); return true;
    case LUA_TBOOLEAN: out.push_back(lua_toboolean(L, nIndex) ? kTagTrue : kTagFalse); return true;
    // Numbers travel as 32-bit integers, so a fraction does not survive the trip.
    case LUA_TNUMBER: WriteInt(out, int32_t(lua_tointeger(L, nIndex))); return true;
    case LUA_TSTRING: WriteString(L, out, nIndex, nDict); return true;
    case LUA_TTABLE: return WriteTable(L, out, nIndex, nDict, nDepth);
    case LUA_TUSERDATA:
        if (const TAV::Point* pt = ToPoint(L, nIndex))
            WritePoint(out, *pt);
        else
            out.push_back(kTagNil);
        return true;
    default:
        // Functions, threads and light userdata (an address means nothing to the peer, and must
        // never become one there) end the value for the reader.
        if (TAV::g_LogDebug.m_bEnabled)
            TAV::g_LogDebug.Printf("trying to serialize a value of type %d (%s)", nType, lua_typename(L, nType));
        out.push_back(kTagInvalid);
        return true;
    }
}

bool NetReadValue(lua_State* L, const uint8_t* p, size_t uLen, size_t& uPos, int nDict)
{
    if (nDict < 0)
        nDict = lua_gettop(L) + nDict + 1;
    return ReadValue(L, p, uLen, uPos, nDict, 0);
}

int NetReadValues(lua_State* L, const uint8_t* p, size_t uLen, int nDict)
{
    if (nDict < 0)
        nDict = lua_gettop(L) + nDict + 1;
    int nCount = 0;
    size_t uPos = 0;
    // Each successful pass consumes at least the tag byte, so the loop ends. Values decoded before
    // a failure stay on the stack and are counted.
    while (uPos < uLen && ReadValue(L, p, uLen, uPos, nDict, 0))
        ++nCount;
    return nCount;
}

bool NetCompress(const uint8_t* p, size_t uLen, std::vector<uint8_t>& out)
{
    out.clear();
    // The length word in front of the stream has 32 bits, so longer input cannot be described.
    if (uLen > UINT32_MAX)
        return false;
    // zlib's own bound: a tighter one would refuse data that does not compress.
    uLongf uCapacity = compressBound(uLong(uLen));
    out.resize(4 + uCapacity);
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = uint8_t(uLen >> (8 * i));
    if (compress2(out.data() + 4, &uCapacity, p, uLong(uLen), Z_DEFAULT_COMPRESSION) != Z_OK) {
        out.clear();
        return false;
    }
    // compress2 has replaced the capacity with the size it really used, and the unused tail is cut
    // off.
    out.resize(4 + uCapacity);
    return true;
}

bool NetDecompress(const uint8_t* p, size_t uLen, std::vector<uint8_t>& out)
{
    out.clear();
    if (uLen < 4)
        return false;
    const uint32_t uDeclared = GetLE(p, 4);
    // Held in 64 bits so that the product with the ratio cannot wrap. A 100-byte stream may
    // declare up to 103200 bytes.
    const uint64_t uStream = uLen - 4;
    // The declared length comes from the peer: it is checked before anything is allocated.
    if (uDeclared > kNetInflateLimit || uDeclared > uStream * kNetInflateRatio)
        return false;
    out.resize(uDeclared);
    uLongf uOut = uDeclared;
    if (uncompress(out.data(), &uOut, p + 4, uLong(uStream)) != Z_OK) {
        out.clear();
        return false;
    }
    // The declared length is an upper bound: a stream that ends earlier still succeeds, and out
    // shrinks to the real size.
    out.resize(uOut);
    return true;
}

uint32_t NetHashValues(lua_State* L, int nFirst, int nLast)
{
    uint32_t h = 0;
    for (int i = nFirst; i <= nLast; ++i) {
        // Rotating before each value makes the order count: the numbers 1, 2 hash to 0, while 2, 1
        // hash to 5. Types without a case below contribute just this rotation.
        h = RotateLeft1(h);
        switch (lua_type(L, i)) {
        case LUA_TNIL: h ^= 0x65; break;
        case LUA_TBOOLEAN: h ^= lua_toboolean(L, i) ? 10 : 1; break;
        case LUA_TNUMBER: h ^= uint32_t(lua_tointeger(L, i)); break;
        case LUA_TSTRING: {
            size_t uLen = 0;
            const char* s = lua_tolstring(L, i, &uLen);
            // Walks the string from its last byte to its first: "ab" alone gives 0x62, then 0xC4 ^
            // 0x61 = 0xA5. The int8_t cast fixes the sign extension, so bytes from 0x80 up hash
            // the same whether char is signed or not.
            for (size_t j = uLen; j-- > 0;)
                h = RotateLeft1(h) ^ uint32_t(int32_t(int8_t(s[j])));
            break;
        }
        case LUA_TTABLE:
            // A table counts through its own raw handle; its other contents are not looked at. The
            // push is why i must be an absolute index.
            lua_pushliteral(L, "handle");
            lua_rawget(L, i);
            if (!lua_isnil(L, -1))
                h ^= uint32_t(lua_tointeger(L, -1));
            lua_pop(L, 1);
            break;
        case LUA_TUSERDATA: h ^= HashUserdata(L, i); break;
        default: break;
        }
    }
    return h;
}

}  // namespace ORB
