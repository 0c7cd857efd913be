// Reading saved script values: every count, index and frame is checked, and code is verified.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Orb/Script/luaPersist.h"
#include "Orb/Script/luaPersist_Local.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "luaEngineVM.h"

#define LUA_CORE
#include "lauxlib.h"
#include "lua.h"
#include "lapi.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"

namespace ORB {

namespace {

// Saved games come from anywhere: these bound what a crafted one can make the reader build.
constexpr int kMaxDepth = 5000;                      // nesting of values
constexpr int32_t kMaxThreadSlots = 1 << 22;         // stack slots of one thread
// The Bx operand of an instruction holds indexes 0 to MAXARG_Bx, so code has no way to name a
// constant or nested prototype beyond this count.
constexpr int32_t kMaxProtoItems = MAXARG_Bx + 1;    // constants, nested prototypes
// A frame's top may lie above the saved slots, because it marks the room a call may use and not
// what is in use. CheckFrames allows this much past the last saved slot.
constexpr int32_t kMaxCFrameRoom = LUAI_MAXCSTACK + LUA_MINSTACK;
constexpr uint32_t kChunk = 65536;
// Array slots made ready before a table's items arrive: a crafted length must not cost a large
// block per table, and longer tables grow as their items are read.
constexpr int32_t kTableReserve = 1024;

// Ends a read: the category is the stream's error or "Invalid Format".
struct CReadFault
{
    // ReadPersistedValue returns this pointer after the exception is gone, so it must point to
    // text that outlives the reader, never to a local buffer.
    const char* m_szCategory;
};

// Pushes a raw closure by wrapping it in a tagged value. It does not reserve stack room, so
// callers run lua_checkstack first.
void PushClosure(lua_State* L, Closure* cl)
{
    TValue v;
    setclvalue(L, &v, cl);
    luaA_pushobject(L, &v);
}

struct FrameRecord
{
    // Positions are slot indexes from the bottom of the thread's stack, so they stay valid when
    // the stack is reallocated. m_nPc is the index of the instruction to resume at; the call that
    // the frame is waiting in is at m_nPc - 1.
    int32_t m_nBase, m_nFunc, m_nTop, m_nResults, m_nPc;
};

// Recursive reader of one value tree. Stack index 1 holds the permanents and index 2 the reference
// table throughout, and Value leaves exactly one new value on top. Objects are numbered in the
// order in which they begin, so taking a number earlier, later or twice shifts the meaning of the
// references that follow.
class CReader
{
public:
    CReader(lua_State* L, TAV::IPersistStream* pStream);
    // Pushes the root value (with the anchor below it).
    void Root() { Value(Byte()); }

private:
    // The format string is argument 2 for the attribute because the hidden this pointer counts as
    // argument 1.
    [[noreturn]] void Fail(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void Raw(void* p, uint32_t uSize)
    {
        if (const char* szErr = m_pStream->PersistRaw(p, uSize))
            throw CReadFault{szErr};
    }
    uint8_t Byte()
    {
        uint8_t b = 0;
        Raw(&b, 1);
        return b;
    }
    int32_t IntFromTag(uint8_t uTag);
    int32_t Int() { return IntFromTag(Byte()); }
    int32_t Count(int32_t nLimit, const char* szWhat);
    // Reads uLen bytes into m_Text, growing only as data arrives.
    void Text(int32_t nLen);
    // The string returned is held by nothing yet. The caller has to store it in an object before a
    // collection can happen, which is why the collector must be stopped during a read.
    TString* TextString(int32_t nLen)
    {
        Text(nLen);
        return luaS_newlstr(L, m_Text.data(), m_Text.size());
    }
    // The first number is 1, so 0 is never given out; the reference checks rely on that when they
    // refuse n < 1.
    int Next() { return ++m_nCounter; }
    void Remember(int n);
    bool IsHolder(const TValue* o);
    void Value(uint8_t uTag);
    void Table(uint8_t uTag);
    void Function(uint8_t uTag, bool bNumbered);
    void Thread(uint8_t uTag);
    void Userdata(uint8_t uTag);
    ::Proto* ProtoValue();
    ::Proto* ReadProto(uint8_t uTag);
    // Pushes the holder of an upvalue and returns the upvalue.
    UpVal* UpvalueFromTag(uint8_t uTag);
    ::Proto* NewPlaceholder(int nUps);
    void Anchor(::Proto* p);
    // Checks a read thread's stack, frames and open upvalues against each other, then makes them
    // the thread's state; a record that does not hold together fails the read.
    void InstallThread(int nThread, int32_t nSlots, const std::vector<FrameRecord>& frames,
                       const int32_t (&state)[4], int nUpTable,
                       const std::vector<int32_t>& upSlots);
    // The thread untouched since it was made; status, base, top and error handler in range.
    lua_State* CheckThreadHeader(int nThread, int32_t nSlots, const std::vector<FrameRecord>& frames,
                                 const int32_t (&state)[4]);
    // Each frame nested in the one before and, for a script function, at a call in its code; the
    // resume point of each frame (null for C frames) and the highest frame top.
    std::vector<const Instruction*> CheckFrames(lua_State* L1, int32_t nSlots, const std::vector<FrameRecord>& frames,
                                                int32_t nStatus, int32_t& nHighest);
    // The upvalue of each holder in the table, on a distinct stack slot below the last.
    std::vector<UpVal*> CheckOpenUpvalues(int32_t nSlots, int nUpTable, const std::vector<int32_t>& upSlots);
    // The checked frames, base, status and error handler set on the thread.
    void SetThreadFrames(lua_State* L1, int32_t nSlots, const std::vector<FrameRecord>& frames,
                         const std::vector<const Instruction*>& pcs, const int32_t (&state)[4], int32_t nHighest);
    // The upvalues moved from the collector's main list to the thread's open list, on their slots.
    void OpenUpvalues(lua_State* L1, const std::vector<UpVal*>& upvals, const std::vector<int32_t>& upSlots);

    // Value, UpvalueFromTag and ProtoValue each take one level, so the limit counts reader calls
    // and not script nesting. A table inside a table costs one level, while a closure held in
    // another closure's upvalue costs two, one for the upvalue and one for its value.
    struct DepthGuard
    {
        explicit DepthGuard(CReader* p) : m_p(p)
        {
            if (++p->m_nDepth > kMaxDepth)
                p->Fail("values nested deeper than %d", kMaxDepth);
        }
        ~DepthGuard() { --m_p->m_nDepth; }
        CReader* m_p;
    };

    lua_State* L;
    TAV::IPersistStream* m_pStream;
    // The last number given out, and so the upper bound for a valid reference.
    int m_nCounter = 0;
    int m_nDepth = 0;
    // Every prototype read, kept alive by the nested list of a prototype that scripts never see
    // (reference-table entries can be reached from scripts, and prototypes must not be).
    ::Proto* m_pAnchor = nullptr;
    // Used entries of the anchor's nested list. The anchor's sizep is its capacity, and the
    // entries from here up to it are null.
    int m_nAnchored = 0;
    ::Proto* m_pFunctionProto = nullptr;
    ::Proto* m_pHolderProto = nullptr;
    // Prototypes share the numbering with values but are kept here and not in the reference table,
    // so a value reference to one of these numbers is refused.
    std::unordered_map<int, ::Proto*> m_Protos;
    // Prototypes whose reading has begun but whose code has not yet been checked; ProtoValue
    // refuses references to them.
    std::unordered_set<const ::Proto*> m_Building;
    // One buffer shared by all text reads. The next call to Text overwrites it, so its bytes must
    // be copied into a script string or userdata before anything else is read.
    std::string m_Text;
};

void CReader::Fail(const char* szFormat, ...)
{
    char szText[256];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szText, sizeof(szText), szFormat, args);
    va_end(args);
    TAV::FormatError(TAV::g_szErrInvalidFormat, "saved script data: %s", szText);
    throw CReadFault{TAV::g_szErrInvalidFormat};
}

CReader::CReader(lua_State* L, TAV::IPersistStream* pStream) : L(L), m_pStream(pStream)
{
    lua_checkstack(L, 20);
    // The collector is stopped: nothing is collected before the closure anchors the prototype.
    m_pAnchor = NewPlaceholder(0);
    Closure* cl = luaF_newLclosure(L, 0, hvalue(gt(L)));
    cl->l.p = m_pAnchor;
    PushClosure(L, cl);
    // These two prototypes serve as markers. The first stands in for a function's code until the
    // real prototype is read; the second identifies, by its address, the closures that hold
    // upvalues. Both need m_pAnchor to be set already so that they are kept alive.
    m_pFunctionProto = NewPlaceholder(0);
    m_pHolderProto = NewPlaceholder(1);
}

// A prototype with one return instruction, anchored.
::Proto* CReader::NewPlaceholder(int nUps)
{
    ::Proto* p = luaF_newproto(L);
    // Null only for the constructor's first call, which makes the anchor itself; that one is kept
    // alive by the closure pushed right after.
    if (m_pAnchor)
        Anchor(p);
    p->code = luaM_newvector(L, 1, Instruction);
    // B = 1 means B - 1 = 0 results, so a closure that still has this prototype returns nothing if
    // it is called.
    p->code[0] = CREATE_ABC(OP_RETURN, 0, 1, 0);
    p->sizecode = 1;
    p->maxstacksize = 2;
    p->nups = lu_byte(nUps);
    p->source = luaS_newliteral(L, "");
    return p;
}

void CReader::Anchor(::Proto* p)
{
    ::Proto* a = m_pAnchor;
    // The capacity goes 16, 32, 64 and so on; the 17th prototype grows it from 16 to 32. New
    // entries are nulled before sizep is raised, because the collector walks sizep entries and
    // skips only null ones.
    if (m_nAnchored == a->sizep) {
        int nOld = a->sizep;
        int nNew = nOld ? nOld * 2 : 16;
        luaM_reallocvector(L, a->p, nOld, nNew, ::Proto*);
        for (int i = nOld; i < nNew; ++i)
            a->p[i] = nullptr;
        a->sizep = nNew;
    }
    a->p[m_nAnchored++] = p;
    // The anchor may already have been marked in the current collection cycle; without the barrier
    // a new, unmarked prototype stored in it could be freed.
    luaC_objbarrier(L, a, p);
}

// Decodes the low four bits of a tag. Codes 1 to 4 stand for 0, 1, -1 and 2 with no further bytes,
// codes 5 to 8 read one, one, two or four bytes, and other codes end the read. The kind in the
// high bits is ignored, so lengths, counts and references share this decoder.
int32_t CReader::IntFromTag(uint8_t uTag)
{
    switch (uTag & 15) {
    case 1: return 0;
    case 2: return 1;
    case 3: return -1;
    case 4: return 2;
    case 5: return Byte();
    // One byte for -256 to -1: the byte 0xF6 becomes 0xFFFFFFF6, which is -10. Code 5 covers 0 to
    // 255 with the same single byte.
    case 6: return int32_t(0xFFFFFF00u | Byte());
    case 7: {
        uint8_t b[2];
        Raw(b, 2);
        // The cast to int16_t extends the sign: the bytes 0x18 0xFC form 0xFC18, which is -1000.
        return int16_t(uint16_t(b[0] | b[1] << 8));
    }
    case 8: {
        uint8_t b[4];
        Raw(b, 4);
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                       uint32_t(b[3]) << 24);
    }
    default:
        Fail("size code %d of tag 0x%02X", uTag & 15, uTag);
    }
}

int32_t CReader::Count(int32_t nLimit, const char* szWhat)
{
    int32_t n = Int();
    if (n < 0 || n > nLimit)
        Fail("%s %d out of range", szWhat, n);
    return n;
}

void CReader::Text(int32_t nLen)
{
    if (nLen < 0)
        Fail("negative length %d", nLen);
    m_Text.clear();
    uint32_t uDone = 0;
    // The buffer is never more than one chunk ahead of the data that has arrived, so a huge length
    // on a short stream fails early and not in one large allocation. A length of 150000 is read as
    // 65536, 65536 and 18928 bytes; a length of 0 reads nothing and leaves the text empty.
    while (uDone < uint32_t(nLen)) {
        uint32_t uStep = std::min(kChunk, uint32_t(nLen) - uDone);
        m_Text.resize(uDone + uStep);
        Raw(m_Text.data() + uDone, uStep);
        uDone += uStep;
    }
}

// Files the value on top of the stack under number n and leaves it there. The key is the number as
// light userdata, so lookups must build it the same way. Raw access keeps the table's metatable
// out of it.
void CReader::Remember(int n)
{
    lua_pushlightuserdata(L, reinterpret_cast<void*>(intptr_t(n)));
    lua_pushvalue(L, -2);
    lua_rawset(L, 2);
}

bool CReader::IsHolder(const TValue* o)
{
    // The C test has to come before the prototype is read, because only script closures have the
    // l.p field.
    return ttisfunction(o) && !clvalue(o)->c.isC && clvalue(o)->l.p == m_pHolderProto;
}

// Reads the value that the tag introduces and pushes it. The tag is passed in because some callers
// must look at it first, as ReadProto does for constants.
void CReader::Value(uint8_t uTag)
{
    DepthGuard guard(this);
    lua_checkstack(L, 20);
    switch (uTag >> 4) {
    case pkFixed:
        if (uTag == kByteNil) {
            lua_pushnil(L);
        } else if (uTag == kBytePlaceholder) {
            lua_createtable(L, 0, 1);
            lua_pushboolean(L, 1);
            lua_setfield(L, -2, "pluto fake value");
            Remember(Next());
        } else {
            lua_pushboolean(L, uTag == kByteTrue);
        }
        return;
    case pkNumber:
        lua_pushinteger(L, IntFromTag(uTag));
        return;
    case pkString:
        Text(IntFromTag(uTag));
        lua_pushlstring(L, m_Text.data(), m_Text.size());
        Remember(Next());
        return;
    case pkReference: {
        int32_t n = IntFromTag(uTag);
        // Prototype numbers are excluded here, since they lie within the range of the counter
        // without having an entry in the reference table.
        if (n < 1 || n > m_nCounter || m_Protos.count(n))
            Fail("reference %d names no value", n);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(intptr_t(n)));
        lua_rawget(L, 2);
        // A number can be taken before its value exists: a pkTablePersist value gets its number
        // before its function is read and run, so a reference back to it from inside that function
        // finds nil here. Upvalue holders are refused because they are internal closures that
        // scripts must not receive.
        if (lua_isnil(L, -1) || IsHolder(L->top - 1))
            Fail("reference %d names no value", n);
        return;
    }
    case pkLightUserdata:
        // The cast through uint32_t stops sign extension: -1 gives the pointer value 0xFFFFFFFF,
        // also where pointers have 64 bits.
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(uint32_t(IntFromTag(uTag)))));
        return;
    case pkTable:
        Table(uTag);
        return;
    case pkUserdataBytes:
        Userdata(uTag);
        return;
    case pkFunction:
        Function(uTag, true);
        return;
    case pkThread:
        Thread(uTag);
        return;
    case pkPermNumber:
    case pkPermString: {
        if (uTag >> 4 == pkPermNumber) {
            lua_pushinteger(L, IntFromTag(uTag));
        } else {
            Text(IntFromTag(uTag));
            lua_pushlstring(L, m_Text.data(), m_Text.size());
        }
        // This lookup is not raw, so an __index on the permanents table takes part in it.
        lua_gettable(L, 1);
        if (lua_isnil(L, -1))
            Fail("a permanent is missing");
        // A permanent that is light userdata takes no number. Giving it one would move every later
        // number up by one, and the references after it would name the wrong objects.
        if (!lua_islightuserdata(L, -1))
            Remember(Next());
        return;
    }
    case pkTablePersist:
    case pkUserdataPersist: {
        // The number belongs to the result of the call and is taken before the function is read.
        // If it is 7, the first numbered object inside the function gets 8. The function itself
        // gets none, hence the false below.
        int n = Next();
        Function(uTag, false);
        lua_call(L, 0, 1);
        Remember(n);
        return;
    }
    case pkUserdataCustom: {
        if (uTag != kByteCustom)
            Fail("tag 0x%02X", uTag);
        int n = Next();
        Value(Byte());
        if (!lua_istable(L, -1))
            Fail("custom userdata without a metatable");
        // The metatable's __read gets the stream as its only argument and takes its data straight
        // from it, so it must consume exactly its own bytes or the next tag is read from the wrong
        // place. Its result replaces the metatable on the stack.
        lua_getfield(L, -1, "__read");
        lua_pushlightuserdata(L, m_pStream);
        lua_call(L, 1, 1);
        lua_remove(L, -2);
        Remember(n);
        return;
    }
    default:
        // Upvalues and prototypes are never values of their own.
        Fail("tag 0x%02X where a value belongs", uTag);
    }
}

// Layout: array length, metatable or another value for none, the items 1 to length, then key and
// value pairs up to a nil key. The table is numbered before its contents are read, so they can
// refer back to it.
void CReader::Table(uint8_t uTag)
{
    int32_t nLength = IntFromTag(uTag);
    if (nLength < 0)
        Fail("table length %d", nLength);
    lua_createtable(L, std::min(nLength, kTableReserve), 0);
    int nTable = lua_gettop(L);
    Remember(Next());
    Value(Byte());
    if (lua_istable(L, -1))
        lua_setmetatable(L, nTable);
    else
        lua_pop(L, 1);
    for (int32_t i = 1; i <= nLength; ++i) {
        Value(Byte());
        // The metatable is already in place, so items and pairs are stored raw; otherwise its
        // __newindex could run and divert them.
        lua_rawseti(L, nTable, i);
    }
    for (;;) {
        Value(Byte());
        // Nil can end the list because it is not a legal table key.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        Value(Byte());
        lua_rawset(L, nTable);
    }
}

void CReader::Userdata(uint8_t uTag)
{
    Text(IntFromTag(uTag));
    void* p = lua_newuserdata(L, m_Text.size());
    memcpy(p, m_Text.data(), m_Text.size());
    int nData = lua_gettop(L);
    Remember(Next());
    Value(Byte());
    if (lua_istable(L, -1)) {
        // Only a type that saves itself as raw bytes may be rebuilt from them: bytes given the
        // metatable of a type that holds pointers (a grid, say) would forge one.
        lua_pushliteral(L, "__persist");
        // Raw lookup, so a __persist inherited through __index does not count, and neither does a
        // __persist function: the metatable itself must hold the boolean true.
        lua_rawget(L, -2);
        const bool bRaw = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (!bRaw)
            Fail("raw userdata bytes for a metatable whose __persist is not true");
        lua_setmetatable(L, nData);
    } else if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
    } else {
        Fail("userdata metatable is not a table");
    }
}

// The closure is numbered before its parts are read, so an upvalue can lead back to it. For a root
// function that calls itself through a local, with no string constants, the function is 1, its
// prototype 2 and its upvalue 3, whose value is then reference 1. Until then the marker prototype
// and fresh upvalues keep the closure well formed.
void CReader::Function(uint8_t uTag, bool bNumbered)
{
    int32_t nUps = IntFromTag(uTag);
    if (nUps < 0 || nUps > UCHAR_MAX)
        Fail("%d upvalues", nUps);
    Closure* cl = luaF_newLclosure(L, nUps, hvalue(gt(L)));
    cl->l.p = m_pFunctionProto;
    for (int i = 0; i < nUps; ++i)
        cl->l.upvals[i] = luaF_newupval(L);
    PushClosure(L, cl);
    int nFunction = lua_gettop(L);
    if (bNumbered)
        Remember(Next());

    ::Proto* p = ProtoValue();
    // Code is checked against the prototype's own upvalue count, so a closure with fewer upvalues
    // would let its instructions index past the end of upvals.
    if (p->nups != nUps)
        Fail("function with %d upvalues for a prototype with %d", nUps, p->nups);
    cl->l.p = p;
    luaC_objbarrier(L, cl, p);
    for (int i = 0; i < nUps; ++i) {
        UpVal* uv = UpvalueFromTag(Byte());
        cl->l.upvals[i] = uv;
        luaC_objbarrier(L, cl, uv);
        // Drops the holder that UpvalueFromTag pushed.
        lua_pop(L, 1);
    }
    Value(Byte());
    if (lua_istable(L, -1))
        lua_setfenv(L, nFunction);
    else if (lua_isnil(L, -1))
        lua_pop(L, 1);
    else
        Fail("function environment is not a table");
}

// A new upvalue is wrapped in a holder closure, since a bare upvalue cannot be a table entry, and
// is numbered before its value is read. A second closure that names the same number gets the same
// UpVal, so the two go on sharing one variable.
UpVal* CReader::UpvalueFromTag(uint8_t uTag)
{
    DepthGuard guard(this);
    lua_checkstack(L, 20);
    if (uTag == kByteUpvalue) {
        Closure* cl = luaF_newLclosure(L, 1, hvalue(gt(L)));
        cl->l.p = m_pHolderProto;
        UpVal* uv = luaF_newupval(L);
        cl->l.upvals[0] = uv;
        PushClosure(L, cl);
        Remember(Next());
        Value(Byte());
        setobj(L, uv->v, L->top - 1);
        luaC_barrier(L, uv, L->top - 1);
        lua_pop(L, 1);
        return uv;
    }
    if (uTag >> 4 != pkReference)
        Fail("tag 0x%02X where an upvalue belongs", uTag);
    int32_t n = IntFromTag(uTag);
    if (n < 1 || n > m_nCounter)
        Fail("reference %d names no upvalue", n);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(intptr_t(n)));
    lua_rawget(L, 2);
    // This also rejects prototype numbers and values not yet stored, because both give nil.
    if (!IsHolder(L->top - 1))
        Fail("reference %d names no upvalue", n);
    return clvalue(L->top - 1)->l.upvals[0];
}

::Proto* CReader::ProtoValue()
{
    DepthGuard guard(this);
    uint8_t uTag = Byte();
    if (uTag >> 4 == pkProto)
        return ReadProto(uTag);
    if (uTag >> 4 != pkReference)
        Fail("tag 0x%02X where a prototype belongs", uTag);
    int32_t n = IntFromTag(uTag);
    auto it = m_Protos.find(n);
    if (it == m_Protos.end())
        Fail("reference %d names no prototype", n);
    // A prototype still being read has no final upvalue count to check its closures against.
    if (m_Building.count(it->second))
        Fail("prototype %d contains itself", n);
    return it->second;
}

// Grows a prototype's array by doubling; the size field always counts initialised entries, so the
// collector may run at any time.
template <class T, class Init>
void GrowTo(lua_State* L, T*& pArray, int& nSize, int nNeeded, Init init)
{
    if (nNeeded <= nSize)
        return;
    // Sizes go 8, 16, 32 and so on, unless one step needs more; then the array grows straight to
    // the size needed.
    int nNew = std::max(nNeeded, nSize ? nSize * 2 : 8);
    luaM_reallocvector(L, pArray, nSize, nNew, T);
    for (int i = nSize; i < nNew; ++i)
        init(pArray[i]);
    nSize = nNew;
}

// Cuts off the spare entries left by doubling. The code checker and the interpreter take the size
// fields as real counts: with zeroed spare instructions at the end, for instance, the code would
// not end in the return that the checker demands.
template <class T>
void ShrinkTo(lua_State* L, T*& pArray, int& nSize, int nCount)
{
    if (nSize != nCount) {
        luaM_reallocvector(L, pArray, nSize, nCount, T);
        nSize = nCount;
    }
}

::Proto* CReader::ReadProto(uint8_t uTag)
{
    int32_t nConstants = IntFromTag(uTag);
    if (nConstants < 0 || nConstants > kMaxProtoItems)
        Fail("%d constants", nConstants);
    ::Proto* p = luaF_newproto(L);
    Anchor(p);
    p->source = luaS_newliteral(L, "");
    // The number is taken before constants and nested prototypes take theirs. The prototype stays
    // in m_Building until its code has passed the check.
    int n = Next();
    m_Protos[n] = p;
    m_Building.insert(p);

    for (int32_t i = 0; i < nConstants; ++i) {
        uint8_t uConst = Byte();
        // Constants are plain: kinds that build objects or call scripts have no place here.
        uint8_t uKind = uConst >> 4;
        if (!(uKind == pkNumber || uKind == pkString || uKind == pkReference ||
              uKind == pkPermNumber || uKind == pkPermString ||
              uConst == kByteNil || uConst == kByteTrue || uConst == kByteFalse))
            Fail("constant tag 0x%02X", uConst);
        Value(uConst);
        // The tag alone is not enough: a reference or a permanent can turn out to be a table or a
        // function.
        int nType = lua_type(L, -1);
        if (nType != LUA_TNIL && nType != LUA_TBOOLEAN && nType != LUA_TNUMBER &&
            nType != LUA_TSTRING)
            Fail("constant of type %s", lua_typename(L, nType));
        GrowTo(L, p->k, p->sizek, i + 1, [](TValue& v) { setnilvalue(&v); });
        setobj(L, &p->k[i], L->top - 1);
        luaC_barrier(L, p, L->top - 1);
        lua_pop(L, 1);
    }
    ShrinkTo(L, p->k, p->sizek, nConstants);

    int32_t nProtos = Count(kMaxProtoItems, "prototype count");
    for (int32_t i = 0; i < nProtos; ++i) {
        ::Proto* pChild = ProtoValue();
        GrowTo(L, p->p, p->sizep, i + 1, [](::Proto*& q) { q = nullptr; });
        p->p[i] = pChild;
        luaC_objbarrier(L, p, pChild);
    }
    ShrinkTo(L, p->p, p->sizep, nProtos);

    int32_t nCode = Count(INT_MAX / int32_t(sizeof(Instruction)), "instruction count");
    for (int32_t nDone = 0; nDone < nCode;) {
        int32_t nStep = std::min(nCode - nDone, int32_t(kChunk / sizeof(Instruction)));
        // With 4-byte instructions a step is at most 16384 of them. A count of 40000 is read as
        // 16384, 16384 and 7232, the array growing to 16384, 32768 and 65536 before it is cut to
        // 40000. The words are copied as they lie in the stream, without the byte assembly of
        // IntFromTag.
        GrowTo(L, p->code, p->sizecode, nDone + nStep, [](Instruction& i) { i = 0; });
        Raw(p->code + nDone, uint32_t(nStep) * sizeof(Instruction));
        nDone += nStep;
    }
    ShrinkTo(L, p->code, p->sizecode, nCode);

    int32_t header[4];
    for (int32_t& v : header) {
        v = Int();
        // Tested before the fields are narrowed to one byte, where 256 would silently become 0.
        if (v < 0 || v > UCHAR_MAX)
            Fail("prototype field %d", v);
    }
    p->nups = lu_byte(header[0]);
    p->numparams = lu_byte(header[1]);
    p->is_vararg = lu_byte(header[2]);
    p->maxstacksize = lu_byte(header[3]);

    // Length 0 keeps the empty source set at the start.
    int32_t nSource = Int();
    if (nSource > 0) {
        p->source = TextString(nSource);
        luaC_objbarrier(L, p, p->source);
    } else if (nSource < 0) {
        Fail("source length %d", nSource);
    }

    int32_t nLines = Count(nCode, "line count");
    // Line data is all or nothing: either no entries or one for each instruction.
    if (nLines != 0 && nLines != nCode)
        Fail("%d lines for %d instructions", nLines, nCode);
    for (int32_t i = 0; i < nLines; ++i) {
        int32_t nLine = Int();
        GrowTo(L, p->lineinfo, p->sizelineinfo, i + 1, [](int& l) { l = 0; });
        p->lineinfo[i] = nLine;
    }
    ShrinkTo(L, p->lineinfo, p->sizelineinfo, nLines);

    // Limited by p->nups, so the header fields have to be stored before this.
    int32_t nNames = Count(p->nups, "upvalue name count");
    for (int32_t i = 0; i < nNames; ++i) {
        TString* ts = TextString(Int());
        GrowTo(L, p->upvalues, p->sizeupvalues, i + 1, [](TString*& s) { s = nullptr; });
        p->upvalues[i] = ts;
        luaC_objbarrier(L, p, ts);
    }
    ShrinkTo(L, p->upvalues, p->sizeupvalues, nNames);

    int32_t nLocals = Count(INT_MAX / int32_t(sizeof(LocVar)), "local count");
    for (int32_t i = 0; i < nLocals; ++i) {
        TString* ts = TextString(Int());
        GrowTo(L, p->locvars, p->sizelocvars, i + 1, [](LocVar& v) {
            v.varname = nullptr;
            v.startpc = v.endpc = 0;
        });
        p->locvars[i].varname = ts;
        luaC_objbarrier(L, p, ts);
        p->locvars[i].startpc = Int();
        p->locvars[i].endpc = Int();
    }
    ShrinkTo(L, p->locvars, p->sizelocvars, nLocals);

    p->linedefined = 0;
    p->lastlinedefined = 0;
    // Runs last because the checker compares instructions with the final constants, nested
    // prototypes, upvalue count and stack size. Nested prototypes passed the same check when they
    // were read.
    if (!luaG_checkcode(p))
        Fail("prototype %d has bad code", n);
    m_Building.erase(p);
    StripDebugInfo(L, p);
    return p;
}

// Rebuilds a coroutine: its stack slot by slot, then the call frames, the four state numbers and
// the open upvalues. The thread is numbered before its slots are read, so they can refer to it.
// Frames and upvalues are only collected here; InstallThread checks them and puts them in place.
void CReader::Thread(uint8_t uTag)
{
    int32_t nSlots = IntFromTag(uTag);
    if (nSlots < 1 || nSlots > kMaxThreadSlots)
        Fail("thread with %d stack slots", nSlots);
    lua_newthread(L);
    int nThread = lua_gettop(L);
    Remember(Next());
    for (int32_t i = 0; i < nSlots; ++i) {
        Value(Byte());
        lua_State* L1 = lua_tothread(L, nThread);
        // A new thread already has slot 0 in use, so its top is 1 both before slot 0 and before
        // slot 1, then 2 before slot 2. Reading a value can run scripts that reach this thread,
        // hence the test on every round.
        if (!L1 || L1->top - L1->stack != (i ? i : 1))
            Fail("thread changed while it was read");
        if (i == 0) {
            // Slot 0 is overwritten in place, without moving the top.
            setobj(L1, L1->stack, L->top - 1);
        } else {
            luaD_checkstack(L1, 1);
            setobj2s(L1, L1->top, L->top - 1);
            ++L1->top;
        }
        lua_pop(L, 1);
    }

    int32_t nFrames = Int();
    if (nFrames < 1 || nFrames > LUAI_MAXCALLS)
        Fail("%d call frames", nFrames);
    std::vector<FrameRecord> frames(static_cast<size_t>(nFrames));
    for (FrameRecord& f : frames) {
        f.m_nBase = Int();
        f.m_nFunc = Int();
        f.m_nTop = Int();
        f.m_nResults = Int();
        f.m_nPc = Int();
    }
    int32_t state[4];
    // In order: status, base, top and error-handler position.
    for (int32_t& v : state)
        v = Int();

    lua_newtable(L);
    int nUpTable = lua_gettop(L);
    std::vector<int32_t> upSlots;
    for (;;) {
        uint8_t uUpTag = Byte();
        if (uUpTag == kByteNil)
            break;
        UpvalueFromTag(uUpTag);
        // Holders are moved into a table so that a long list does not fill the stack. The table
        // also keeps the upvalues alive until they are on the thread's open list.
        lua_rawseti(L, nUpTable, int(upSlots.size()) + 1);
        upSlots.push_back(Int());
        if (int32_t(upSlots.size()) > nSlots)
            Fail("more open upvalues than stack slots");
    }
    InstallThread(nThread, nSlots, frames, state, nUpTable, upSlots);
    lua_settop(L, nThread);
}

lua_State* CReader::CheckThreadHeader(int nThread, int32_t nSlots, const std::vector<FrameRecord>& frames,
                                      const int32_t (&state)[4])
{
    lua_State* L1 = lua_tothread(L, nThread);
    // Scripts run while values were read (__persist and __read results) could have used it.
    if (!L1 || L1->status != 0 || L1->ci != L1->base_ci || L1->top - L1->stack != nSlots ||
        L1->openupval)
        Fail("thread changed while it was read");

    const int32_t nStatus = state[0], nBase = state[1], nTop = state[2], nErrFunc = state[3];
    if (nStatus < 0 || nStatus > LUA_ERRERR)
        Fail("thread status %d", nStatus);
    if (nTop != nSlots || nBase != frames.back().m_nBase || nTop > frames.back().m_nTop)
        Fail("thread base %d or top %d", nBase, nTop);
    // Zero means no handler. Otherwise the offset must be a whole number of stored slots within
    // the stack: 24 means slot 3.
    if (nErrFunc != 0 && (nErrFunc < 0 || nErrFunc % int32_t(kStoredSlotSize) != 0 ||
                          nErrFunc / int32_t(kStoredSlotSize) >= nSlots))
        Fail("error handler position %d", nErrFunc);
    return L1;
}

std::vector<const Instruction*> CReader::CheckFrames(lua_State* L1, int32_t nSlots,
                                                     const std::vector<FrameRecord>& frames,
                                                     int32_t nStatus, int32_t& nHighest)
{
    const int32_t nFrames = int32_t(frames.size());
    nHighest = 0;
    std::vector<const Instruction*> pcs(frames.size(), nullptr);
    for (int32_t i = 0; i < nFrames; ++i) {
        const FrameRecord& f = frames[size_t(i)];
        // Function, base and top must be in rising order, with the function strictly below the
        // base.
        if (f.m_nFunc < 0 || f.m_nFunc >= f.m_nBase || f.m_nBase > f.m_nTop ||
            f.m_nTop > nSlots + kMaxCFrameRoom || (i > 0 && f.m_nResults < LUA_MULTRET))
            Fail("call frame %d", i);
        nHighest = std::max(nHighest, f.m_nTop);
        // The first record is the thread's base level, not a real call: its function is slot 0,
        // its base slot 1, and it has no code position to check.
        if (i == 0) {
            if (f.m_nFunc != 0 || f.m_nBase != 1)
                Fail("outermost call frame");
            continue;
        }
        const FrameRecord& prev = frames[size_t(i) - 1];
        if (f.m_nFunc < prev.m_nBase || f.m_nFunc >= prev.m_nTop || f.m_nFunc >= nSlots ||
            f.m_nBase > nSlots || (f.m_nResults > 0 && f.m_nFunc + f.m_nResults > prev.m_nTop))
            Fail("call frame %d", i);
        const TValue* fn = L1->stack + f.m_nFunc;
        if (!ttisfunction(fn))
            Fail("call frame %d runs no function", i);
        bool bLua = !clvalue(fn)->c.isC;
        bool bTop = i == nFrames - 1;
        // A suspended thread has a C function, the one that yielded, as its top frame and script
        // functions in the frames below down to the base level. The test fails for a script
        // function on top and for a C function lower down.
        if (nStatus == LUA_YIELD && bLua == bTop)
            Fail("suspended thread with frame %d of the wrong kind", i);
        if (!bLua)
            continue;
        const ::Proto* p = clvalue(fn)->l.p;
        // A vararg function runs above its passed arguments. With one named parameter, three
        // arguments and the function in slot 5, the arguments fill slots 6 to 8 and the base is 9,
        // so 9 - 5 - 1 = 3, at least 1. Without varargs the base directly follows the function.
        bool bArgsOk = p->is_vararg ? f.m_nBase - f.m_nFunc - 1 >= p->numparams
                                    : f.m_nBase == f.m_nFunc + 1;
        // The position must be from 1 to sizecode - 1, so that both the instruction before it and
        // the one to resume at exist.
        if (!bArgsOk || f.m_nTop != f.m_nBase + p->maxstacksize || f.m_nPc < 1 ||
            f.m_nPc >= p->sizecode)
            Fail("call frame %d", i);
        OpCode op = GET_OPCODE(p->code[f.m_nPc - 1]);
        if (nStatus == LUA_YIELD && op != OP_CALL && op != OP_TAILCALL)
            Fail("call frame %d is not in a call", i);
        pcs[size_t(i)] = p->code + f.m_nPc;
    }
    // The smallest suspended thread has three frames: the base level, one script function and the
    // C function that yielded.
    if (nStatus == LUA_YIELD && nFrames < 3)
        Fail("suspended thread without a script frame");
    return pcs;
}

std::vector<UpVal*> CReader::CheckOpenUpvalues(int32_t nSlots, int nUpTable, const std::vector<int32_t>& upSlots)
{
    std::unordered_set<UpVal*> seen;
    std::vector<UpVal*> upvals;
    for (size_t i = 0; i < upSlots.size(); ++i) {
        lua_rawgeti(L, nUpTable, int(i) + 1);
        if (!IsHolder(L->top - 1))
            Fail("open upvalue %d", int(i));
        UpVal* uv = clvalue(L->top - 1)->l.upvals[0];
        lua_pop(L, 1);
        // Slots must strictly fall, as in the thread's open list: 9, 6, 2 passes and 9, 9 fails.
        // An upvalue whose v no longer points at its own storage is already open on some stack,
        // and one listed twice cannot sit on two slots.
        if (upSlots[i] < 0 || upSlots[i] >= nSlots || (i && upSlots[i] >= upSlots[i - 1]) ||
            uv->v != &uv->u.value || !seen.insert(uv).second)
            Fail("open upvalue %d", int(i));
        upvals.push_back(uv);
    }
    return upvals;
}

void CReader::SetThreadFrames(lua_State* L1, int32_t nSlots, const std::vector<FrameRecord>& frames,
                              const std::vector<const Instruction*>& pcs, const int32_t (&state)[4],
                              int32_t nHighest)
{
    const int32_t nFrames = int32_t(frames.size());
    const int32_t nStatus = state[0], nBase = state[1], nErrFunc = state[3];
    // Grown before any slot pointer is taken, since growing may move the stack. With 40 saved
    // slots and a highest top of 52, 13 more are needed, and the loop below sets slots 40 to 52 to
    // nil so that no slot a frame can use holds garbage.
    if (nHighest >= nSlots) {
        luaD_checkstack(L1, nHighest - nSlots + 1);
    }
    for (StkId o = L1->top; o <= L1->stack + nHighest; ++o)
        setnilvalue(o);
    if (L1->size_ci <= nFrames)
        luaD_reallocCI(L1, nFrames + 1);
    for (int32_t i = 0; i < nFrames; ++i) {
        const FrameRecord& f = frames[size_t(i)];
        CallInfo* ci = L1->base_ci + i;
        ci->func = L1->stack + f.m_nFunc;
        ci->base = L1->stack + f.m_nBase;
        ci->top = L1->stack + f.m_nTop;
        ci->nresults = f.m_nResults;
        ci->savedpc = pcs[size_t(i)];
        ci->tailcalls = 0;
    }
    L1->ci = L1->base_ci + nFrames - 1;
    L1->base = L1->stack + nBase;
    // The thread's own position is that of the top frame or, when a C function is on top, of its
    // caller. It is null when there is only the base level or when the caller is a C function too.
    L1->savedpc = pcs.back() ? pcs.back() : nFrames > 1 ? pcs[pcs.size() - 2] : nullptr;
    L1->status = lu_byte(nStatus);
    // Converted from stored to real slot size: offset 24 is slot 3, which is byte 48 where a
    // TValue takes 16 bytes.
    L1->errfunc = ptrdiff_t(nErrFunc / int32_t(kStoredSlotSize)) * ptrdiff_t(sizeof(TValue));
}

void CReader::OpenUpvalues(lua_State* L1, const std::vector<UpVal*>& upvals, const std::vector<int32_t>& upSlots)
{
    if (upvals.empty())
        return;
    global_State* g = G(L);
    // Closed upvalues sit in the collector's main list; open ones in their thread's list.
    std::unordered_set<GCObject*> pending;
    for (UpVal* uv : upvals)
        pending.insert(obj2gco(uv));
    // Unlinks the upvalues from the main list in one walk and stops once the last is found. An
    // object left there while also in the thread's list would have its next pointer shared by two
    // lists.
    for (GCObject** pp = &g->rootgc; *pp && !pending.empty();) {
        if (pending.erase(*pp))
            *pp = (*pp)->gch.next;
        else
            pp = &(*pp)->gch.next;
    }
    GCObject** ppNext = &L1->openupval;
    for (size_t i = 0; i < upvals.size(); ++i) {
        UpVal* uv = upvals[i];
        // From here on the stack slot is the variable, and the value read with the upvalue is
        // dropped. The list links set below share memory with that value, so v must not point at
        // it any longer.
        uv->v = L1->stack + upSlots[i];
        // Clears black and both whites, then sets the current white, as for a newly made object.
        uv->marked = lu_byte((uv->marked & ~(bitmask(BLACKBIT) | WHITEBITS)) | luaC_white(g));
        uv->next = nullptr;
        *ppNext = obj2gco(uv);
        // Appending at the tail keeps the order of upSlots, highest slot first, which the
        // interpreter relies on when it searches or closes open upvalues.
        ppNext = &uv->next;
        // Also joins the global ring of open upvalues, which the collector walks to mark their
        // values.
        uv->u.l.prev = &g->uvhead;
        uv->u.l.next = g->uvhead.u.l.next;
        uv->u.l.next->u.l.prev = uv;
        g->uvhead.u.l.next = uv;
    }
}

void CReader::InstallThread(int nThread, int32_t nSlots, const std::vector<FrameRecord>& frames,
                            const int32_t (&state)[4], int nUpTable,
                            const std::vector<int32_t>& upSlots)
{
    // All three checks come before the first change, so a refused record leaves the thread as it
    // was.
    lua_State* L1 = CheckThreadHeader(nThread, nSlots, frames, state);
    int32_t nHighest = 0;
    const std::vector<const Instruction*> pcs = CheckFrames(L1, nSlots, frames, state[0], nHighest);
    const std::vector<UpVal*> upvals = CheckOpenUpvalues(nSlots, nUpTable, upSlots);

    // Nothing below runs scripts. An upvalue turns open only while no collection is under way.
    global_State* g = G(L);
    if (g->gcstate != GCSpause) {
        // A full collection finishes the current cycle, but it also sets a new threshold, which
        // would let the collector run again; hence the stop that follows.
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCSTOP, 0);
    }
    SetThreadFrames(L1, nSlots, frames, pcs, state, nHighest);
    OpenUpvalues(L1, upvals, upSlots);
}

} // namespace

const char* ReadPersistedValue(TAV::IPersistStream* pStream, lua_State* L)
{
    int nTop = lua_gettop(L);
    try {
        CReader reader(L, pStream);
        reader.Root();
        // Removes the anchor closure the constructor pushed at nTop + 1 and leaves only the root
        // value. From then on a prototype lives as long as something else refers to it.
        lua_remove(L, nTop + 1);
    } catch (const CReadFault& fault) {
        lua_settop(L, nTop);
        return fault.m_szCategory;
    }
    return nullptr;
}

} // namespace ORB
