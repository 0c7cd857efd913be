// Saving script values: the save and load entry points, the permanents functions and the writer.
#include "Orb/Script/luaPersist.h"

#include <algorithm>
#include <cstring>

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaPersist_Local.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"

#define LUA_CORE
#include "lauxlib.h"
#include "lua.h"
#include "lapi.h"
#include "lfunc.h"
#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "ltm.h"

namespace ORB {

namespace {

constexpr uint8_t kTag[4] = {0x4C, 0x55, 0x41, 0x00};

// Valid only while a save or load runs; read by the two permanents functions.
TAV::IPersistStream* s_pSaveStream = nullptr;
TAV::IPersistStream* s_pLoadStream = nullptr;
// The stream handed to __write and __read functions while values are written or read.
TAV::IPersistStream* s_pActiveStream = nullptr;
// The first error of the byte writer during the current save.
const char* s_szWriteError = nullptr;

// Calls the native function below the nArgs arguments on top protected, with the error handler
// of registry slot 1 when there is one. False (nothing pushed) when it failed; szWhat names the
// call in the error text.
bool ProtectedCall(lua_State* L, int nArgs, int nResults, const char* szWhat)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, 1);
    int nHandler = 0;
    if (lua_isfunction(L, -1)) {
        nHandler = lua_gettop(L) - nArgs - 1;
        lua_insert(L, nHandler);
    } else {
        lua_pop(L, 1);
    }
    int nStatus = lua_pcall(L, nArgs, nResults, nHandler);
    if (nStatus != 0) {
        const char* szMsg = lua_tostring(L, -1);
        TAV::FormatError(TAV::g_szErrFailed, "%s: %s", szWhat, szMsg ? szMsg : "(error object)");
        lua_pop(L, 1);
    }
    if (nHandler)
        lua_remove(L, nHandler);
    return nStatus == 0;
}

// Calls the script global szName by name, with the value at nArgIndex as its one argument when
// nArgIndex is not 0, and leaves its nResults results on top. On failure (the message handler
// has logged it) leaves the stack as it was and keeps the error in the thread's error text.
bool CallScript(lua_State* L, const char* szName, int nArgIndex, int nResults)
{
    int nTop = lua_gettop(L);
    LuaPrepareCall(nullptr, L, szName);
    int nArgs = 0;
    if (nArgIndex) {
        lua_pushvalue(L, nArgIndex);
        nArgs = 1;
    }
    if (LuaCall(nArgs, L, szName, nResults) != 0) {
        char szBuffer[64];
        const char* szMsg = LuaErrorText(L, -1, szBuffer, sizeof(szBuffer));
        TAV::FormatError(TAV::g_szErrFailed, "%s: %s", szName, szMsg ? szMsg : "unknown");
        lua_settop(L, nTop);
        return false;
    }
    lua_remove(L, nTop + 1);
    return true;
}

// Pushes an object that scripts never hold (a prototype or an upvalue) as a stack value.
void PushInternal(lua_State* L, GCObject* o, int nType)
{
    TValue v;
    v.value.gc = o;
    v.tt = nType;
    luaA_pushobject(L, &v);
}

class CWriter
{
public:
    CWriter(lua_State* L, TAV::IPersistStream* pStream) : L(L), m_pStream(pStream) {}
    ~CWriter() { Flush(); }

    void Value();
    // Passes the buffered bytes to the stream (before anything else writes into it).
    void Flush();

private:
    void Bytes(const void* p, uint32_t uSize);
    void Byte(uint8_t b) { Bytes(&b, 1); }
    void Int(int32_t n, uint8_t uKind = pkNumber)
    {
        uint8_t buf[5];
        Bytes(buf, PackInteger(buf, uKind, n));
    }
    void Text(const char* sz, uint32_t uLen)
    {
        Int(int32_t(uLen));
        Bytes(sz, uLen);
    }
    bool Permanent();
    void RecordError(const char* szMessage);
    void Table();
    void Function(uint8_t uKind);
    // Function for a Lua function; a C function cannot be written, so it is recorded as an error
    // and the script-defined "__empty_function__" stands in (a placeholder byte without one).
    // The stack is left as it was.
    void FunctionOrStandIn(uint8_t uKind);
    void Userdata();
    void Thread();
    void Proto(::Proto* p);
    void Upvalue(UpVal* uv);
    void PushAndWrite(const TValue* v)
    {
        luaA_pushobject(L, v);
        Value();
        lua_pop(L, 1);
    }

    lua_State* L;
    TAV::IPersistStream* m_pStream;
    int m_nCounter = 0;
    uint32_t m_uUsed = 0;
    uint8_t m_Buffer[16384];
};

void CWriter::Bytes(const void* p, uint32_t uSize)
{
    if (m_uUsed + uSize > sizeof(m_Buffer)) {
        Flush();
        if (uSize > sizeof(m_Buffer)) {
            if (!s_szWriteError)
                s_szWriteError = m_pStream->PersistRaw(const_cast<void*>(p), uSize);
            return;
        }
    }
    memcpy(m_Buffer + m_uUsed, p, uSize);
    m_uUsed += uSize;
}

void CWriter::Flush()
{
    if (m_uUsed && !s_szWriteError)
        s_szWriteError = m_pStream->PersistRaw(m_Buffer, m_uUsed);
    m_uUsed = 0;
}

// Looks the value on top up in the permanents; writes its key and returns true when found.
bool CWriter::Permanent()
{
    lua_pushvalue(L, -1);
    lua_gettable(L, 1);
    switch (lua_type(L, -1)) {
    case LUA_TNIL:
        lua_pop(L, 1);
        return false;
    case LUA_TNUMBER:
        Int(int32_t(lua_tointeger(L, -1)), pkPermNumber);
        break;
    case LUA_TSTRING: {
        size_t uLen = 0;
        const char* sz = lua_tolstring(L, -1, &uLen);
        Int(int32_t(uLen), pkPermString);
        Bytes(sz, uint32_t(uLen));
        break;
    }
    default:
        luaL_error(L, "A permanent key is not a string or number");
    }
    lua_pop(L, 1);
    return true;
}

void CWriter::RecordError(const char* szMessage)
{
    int nTop = lua_gettop(L);
    lua_getglobal(L, "__error_table__");
    // A game that never made the table would lose the value without a trace (a point saved
    // without a way to write it comes back as a placeholder table): the first loss makes it.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "__error_table__");
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_createtable(L, nTop, 1);
    for (int i = 1; i <= nTop; ++i) {
        // Prototypes and upvalues never reach scripts: their type name stands in for them.
        int nType = lua_type(L, i);
        if (nType == LUA_TPROTO || nType == LUA_TUPVAL)
            lua_pushstring(L, luaT_typenames[nType]);
        else
            lua_pushvalue(L, i);
        lua_rawseti(L, -2, i);
    }
    lua_pushstring(L, szMessage);
    lua_setfield(L, -2, "error");
    lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
}

void CWriter::Value()
{
    lua_checkstack(L, 20);
    int nType = lua_type(L, -1);
    switch (nType) {
    case LUA_TNIL:
        Byte(kByteNil);
        return;
    case LUA_TBOOLEAN:
        Byte(lua_toboolean(L, -1) ? kByteTrue : kByteFalse);
        return;
    case LUA_TNUMBER:
        Int(int32_t(lua_tointeger(L, -1)));
        return;
    case LUA_TLIGHTUSERDATA: {
        if (Permanent())
            return;
        // The format keeps 32 bits of a pointer; a wider one would come back as another value.
        uintptr_t uValue = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
        if (uValue > UINT32_MAX) {
            // Written as nil: a placeholder would take a reference number the writer never gave.
            RecordError("lightuserdata does not fit in 32 bits");
            Byte(kByteNil);
            return;
        }
        Int(int32_t(uint32_t(uValue)), pkLightUserdata);
        return;
    }
    default:
        break;
    }

    lua_pushvalue(L, -1);
    lua_rawget(L, 2);
    if (!lua_isnil(L, -1)) {
        Int(int32_t(reinterpret_cast<intptr_t>(lua_touserdata(L, -1))), pkReference);
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);
    ++m_nCounter;
    lua_pushvalue(L, -1);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(intptr_t(m_nCounter)));
    lua_rawset(L, 2);

    // Scripts never hold prototypes or upvalues, so neither can be a permanent.
    if (nType != LUA_TPROTO && nType != LUA_TUPVAL && Permanent())
        return;

    const TValue* v = L->top - 1;
    switch (nType) {
    case LUA_TSTRING: {
        size_t uLen = 0;
        const char* sz = lua_tolstring(L, -1, &uLen);
        Int(int32_t(uLen), pkString);
        Bytes(sz, uint32_t(uLen));
        break;
    }
    case LUA_TTABLE:
        Table();
        break;
    case LUA_TFUNCTION:
        FunctionOrStandIn(pkFunction);
        break;
    case LUA_TUSERDATA:
        Userdata();
        break;
    case LUA_TTHREAD:
        Thread();
        break;
    case LUA_TPROTO:
        Proto(static_cast<::Proto*>(static_cast<void*>(gcvalue(v))));
        break;
    case LUA_TUPVAL:
        Upvalue(gco2uv(gcvalue(v)));
        break;
    default:
        Byte(kByteNil);
        break;
    }
}

void CWriter::Table()
{
    if (lua_getmetatable(L, -1)) {
        lua_pushstring(L, "__persist");
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            const char* szError = nullptr;
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, -3);
                lua_call(L, 1, 1);
                if (lua_isfunction(L, -1)) {
                    FunctionOrStandIn(pkTablePersist);
                    lua_pop(L, 2);
                    return;
                }
                szError = "__persist meta-method did not return a function";
            } else {
                szError = "__persist meta-method of a table is not a function";
            }
            RecordError(szError);
            Byte(kBytePlaceholder);
            lua_pop(L, 2);
            return;
        }
        lua_pop(L, 2);
    }
    int nLength = int(lua_objlen(L, -1));
    Int(nLength, pkTable);
    if (!lua_getmetatable(L, -1))
        lua_pushnil(L);
    Value();
    lua_pop(L, 1);
    for (int i = 1; i <= nLength; ++i) {
        lua_rawgeti(L, -1, i);
        Value();
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TNUMBER) {
            lua_Integer n = lua_tointeger(L, -2);
            if (n >= 1 && n <= nLength) {
                lua_pop(L, 1);
                continue;
            }
        }
        lua_pushvalue(L, -2);
        Value();
        lua_pop(L, 1);
        Value();
        lua_pop(L, 1);
    }
    Byte(kByteNil);
}

// Writes the Lua function on top in the Functions layout under uKind.
void CWriter::Function(uint8_t uKind)
{
    LClosure* cl = &clvalue(L->top - 1)->l;
    Int(cl->nupvalues, uKind);
    PushInternal(L, obj2gco(cl->p), LUA_TPROTO);
    Value();
    lua_pop(L, 1);
    for (int i = 0; i < cl->nupvalues; ++i) {
        PushInternal(L, obj2gco(cl->upvals[i]), LUA_TUPVAL);
        Value();
        lua_pop(L, 1);
    }
    lua_getfenv(L, -1);
    if (lua_rawequal(L, -1, LUA_GLOBALSINDEX))
        Byte(kByteNil);
    else
        Value();
    lua_pop(L, 1);
}

void CWriter::FunctionOrStandIn(uint8_t uKind)
{
    if (!lua_iscfunction(L, -1)) {
        Function(uKind);
        return;
    }
    RecordError("Attempt to persist a C function");
    lua_getglobal(L, "__empty_function__");
    if (lua_isfunction(L, -1) && !lua_iscfunction(L, -1))
        Function(uKind);
    else
        Byte(kBytePlaceholder);
    lua_pop(L, 1);
}

void CWriter::Userdata()
{
    if (!lua_getmetatable(L, -1)) {
        RecordError("userdata without a metatable cannot be persisted");
        Byte(kBytePlaceholder);
        return;
    }
    lua_pushstring(L, "__persist");
    lua_rawget(L, -2);
    // Stack: userdata, metatable, __persist.
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, -3);
        lua_call(L, 1, 1);
        if (lua_isfunction(L, -1)) {
            FunctionOrStandIn(pkUserdataPersist);
        } else {
            RecordError("__persist meta-method did not return a function");
            Byte(kBytePlaceholder);
        }
    } else if ((lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) &&
               strcmp(lua_tostring(L, -1), "custom") == 0) {
        Byte(kByteCustom);
        lua_pushvalue(L, -2);
        Value();
        lua_pop(L, 1);
        Flush();
        lua_getfield(L, -2, "__write");
        lua_pushvalue(L, -4);
        lua_pushlightuserdata(L, m_pStream);
        lua_call(L, 2, 0);
    } else if (lua_toboolean(L, -1) && lua_type(L, -1) == LUA_TBOOLEAN) {
        uint32_t uSize = uint32_t(lua_objlen(L, -3));
        Int(int32_t(uSize), pkUserdataBytes);
        Bytes(lua_touserdata(L, -3), uSize);
        lua_pushvalue(L, -2);
        Value();
        lua_pop(L, 1);
    } else {
        RecordError("userdata __persist meta-method can be a function or true");
        Byte(kBytePlaceholder);
    }
    lua_pop(L, 2);
}

void CWriter::Thread()
{
    lua_State* L1 = lua_tothread(L, -1);
    if (L1 == L)
        luaL_error(L, "Can't persist currently running thread");
    int nSlots = int(L1->top - L1->stack);
    Int(nSlots, pkThread);
    // Scripts called while writing may change the thread: positions are taken afresh each time.
    for (int i = 0; i < nSlots && L1->stack + i < L1->top; ++i)
        PushAndWrite(L1->stack + i);

    int nFrames = int(L1->ci - L1->base_ci) + 1;
    Int(nFrames);
    for (CallInfo* ci = L1->base_ci; ci <= L1->ci; ++ci) {
        Int(int32_t(ci->base - L1->stack));
        Int(int32_t(ci->func - L1->stack));
        Int(int32_t(ci->top - L1->stack));
        // The outermost frame never had a call: its count was never set.
        Int(ci == L1->base_ci ? 0 : ci->nresults);
        int32_t nPc = 0;
        if (ci != L1->base_ci && ttisfunction(ci->func) && !clvalue(ci->func)->c.isC) {
            const Instruction* pc = ci == L1->ci ? L1->savedpc : ci->savedpc;
            nPc = int32_t(pc - clvalue(ci->func)->l.p->code);
        }
        Int(nPc);
    }
    Int(L1->status);
    Int(int32_t(L1->base - L1->stack));
    Int(int32_t(L1->top - L1->stack));
    Int(int32_t(L1->errfunc / ptrdiff_t(sizeof(TValue)) * kStoredSlotSize));
    for (GCObject* o = L1->openupval; o; o = o->gch.next) {
        UpVal* uv = gco2uv(o);
        int32_t nSlot = int32_t(uv->v - L1->stack);
        PushInternal(L, o, LUA_TUPVAL);
        Value();
        lua_pop(L, 1);
        Int(nSlot);
    }
    Byte(kByteNil);
}

void CWriter::Proto(::Proto* p)
{
    Int(p->sizek, pkProto);
    for (int i = 0; i < p->sizek; ++i)
        PushAndWrite(&p->k[i]);
    Int(p->sizep);
    for (int i = 0; i < p->sizep; ++i) {
        PushInternal(L, obj2gco(p->p[i]), LUA_TPROTO);
        Value();
        lua_pop(L, 1);
    }
    Int(p->sizecode);
    static_assert(sizeof(Instruction) == 4, "instructions are stored as 4-byte words");
    Bytes(p->code, uint32_t(p->sizecode) * 4);
    Int(p->nups);
    Int(p->numparams);
    Int(p->is_vararg);
    Int(p->maxstacksize);
    if (p->source)
        Text(getstr(p->source), uint32_t(strlen(getstr(p->source))));
    else
        Int(0);
    Int(p->sizelineinfo);
    for (int i = 0; i < p->sizelineinfo; ++i)
        Int(p->lineinfo[i]);
    Int(p->sizeupvalues);
    for (int i = 0; i < p->sizeupvalues; ++i) {
        if (p->upvalues[i])
            Text(getstr(p->upvalues[i]), uint32_t(p->upvalues[i]->tsv.len));
        else
            Int(0);
    }
    Int(p->sizelocvars);
    for (int i = 0; i < p->sizelocvars; ++i) {
        const LocVar& lv = p->locvars[i];
        if (lv.varname)
            Text(getstr(lv.varname), uint32_t(lv.varname->tsv.len));
        else
            Int(0);
        Int(lv.startpc);
        Int(lv.endpc);
    }
}

void CWriter::Upvalue(UpVal* uv)
{
    Byte(kByteUpvalue);
    PushAndWrite(uv->v);
}

// Restores what a save or load changed, also when a script error ends it.
void FinishPersist(lua_State* L)
{
    lua_gc(L, LUA_GCRESTART, 0);
    ClearTable(L, 2);
}

// The writer and reader run inside a protected call of their own, so that a script error
// (raised by a __persist, __write or __read function, or for a bad permanent key) first lets
// the collector run again and the reference table be emptied, and is then raised again.
struct PersistCall
{
    TAV::IPersistStream* m_pStream;
    const char* m_szResult;
};

// Arguments: permanents, reference table, root, call record.
int WriteBody(lua_State* L)
{
    auto* pCall = static_cast<PersistCall*>(lua_touserdata(L, 4));
    lua_settop(L, 3);
    CWriter writer(L, pCall->m_pStream);
    writer.Value();
    return 0;
}

// Arguments: permanents, reference table, call record. Returns the value read, or nil.
int ReadBody(lua_State* L)
{
    auto* pCall = static_cast<PersistCall*>(lua_touserdata(L, 3));
    lua_settop(L, 2);
    pCall->m_szResult = ReadPersistedValue(pCall->m_pStream, L);
    if (pCall->m_szResult)
        lua_pushnil(L);
    return 1;
}

// Runs fnBody over the stack's permanents and reference table (and nExtra values above them);
// on a script error cleans up and raises it again.
void RunProtected(lua_State* L, lua_CFunction fnBody, int nExtra, PersistCall* pCall, int nResults)
{
    // Restored on every way out, the raised script error included.
    struct ActiveStream {
        TAV::IPersistStream* m_pBefore = s_pActiveStream;
        explicit ActiveStream(TAV::IPersistStream* p) { s_pActiveStream = p; }
        ~ActiveStream() { s_pActiveStream = m_pBefore; }
    } active(pCall->m_pStream);
    lua_gc(L, LUA_GCSTOP, 0);
    lua_pushcfunction(L, fnBody);
    for (int i = 1; i <= 2 + nExtra; ++i)
        lua_pushvalue(L, i);
    lua_pushlightuserdata(L, pCall);
    int nStatus = lua_pcall(L, 3 + nExtra, nResults, 0);
    FinishPersist(L);
    if (nStatus != 0)
        lua_error(L);
}

// Arguments: permanents, root.
int PersistBody(lua_State* L)
{
    auto* pStream = static_cast<TAV::IPersistStream*>(lua_touserdata(L, 3));
    lua_settop(L, 2);
    LuaPersist(pStream, L);
    return 0;
}

// Arguments: permanents, call record. Returns the value read, or nil.
int UnpersistBody(lua_State* L)
{
    auto* pCall = static_cast<PersistCall*>(lua_touserdata(L, 2));
    lua_settop(L, 1);
    TakeRefTable(L);
    RunProtected(L, ReadBody, 0, pCall, 1);
    return 1;
}

} // namespace

uint32_t PackInteger(uint8_t* pOut, uint8_t uKind, int32_t n)
{
    uint8_t uHigh = uint8_t(uKind << 4);
    switch (n) {
    case 0: pOut[0] = uHigh | 1; return 1;
    case 1: pOut[0] = uHigh | 2; return 1;
    case 2: pOut[0] = uHigh | 4; return 1;
    case -1: pOut[0] = uHigh | 3; return 1;
    default: break;
    }
    uint32_t u = uint32_t(n);
    if (n >= 3 && n <= 255) {
        pOut[0] = uHigh | 5;
        pOut[1] = uint8_t(u);
        return 2;
    }
    if (n >= -256 && n <= -2) {
        pOut[0] = uHigh | 6;
        pOut[1] = uint8_t(u);
        return 2;
    }
    if (n >= -32768 && n <= 32767) {
        pOut[0] = uHigh | 7;
        pOut[1] = uint8_t(u);
        pOut[2] = uint8_t(u >> 8);
        return 3;
    }
    pOut[0] = uHigh | 8;
    for (int i = 0; i < 4; ++i)
        pOut[1 + i] = uint8_t(u >> (8 * i));
    return 5;
}

void TakeRefTable(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kRefTableKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
    }
    int nTable = lua_gettop(L);
    ClearTable(L, nTable);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, nTable);
    lua_insert(L, 2);
}

void ClearTable(lua_State* L, int nIndex)
{
    lua_pushnil(L);
    while (lua_next(L, nIndex)) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, nIndex);
    }
}

bool IsScriptPersistStream(const void* p)
{
    return p && p == s_pActiveStream;
}

bool LuaPersist(TAV::IPersistStream* pStream, lua_State* L)
{
    const char* szBefore = s_szWriteError;
    s_szWriteError = nullptr;
    TakeRefTable(L);
    PersistCall call{pStream, nullptr};
    RunProtected(L, WriteBody, 1, &call, 0);
    lua_remove(L, 2);
    bool bOk = s_szWriteError == nullptr;
    if (!s_szWriteError)
        s_szWriteError = szBefore;
    return bOk;
}

bool LuaUnpersist(TAV::IPersistStream* pStream, lua_State* L)
{
    lua_settop(L, 1);
    TakeRefTable(L);
    PersistCall call{pStream, nullptr};
    RunProtected(L, ReadBody, 0, &call, 1);
    lua_replace(L, 2);
    return call.m_szResult == nullptr;
}

const char* SaveLuaGameData(TAV::IPersistStream* pStream)
{
    lua_State* L = g_pLuaState;
    s_pSaveStream = pStream;
    uint8_t tag[4];
    memcpy(tag, kTag, 4);
    if (const char* szErr = pStream->PersistRaw(tag, 4)) {
        s_pSaveStream = nullptr;
        return szErr;
    }
    lua_settop(L, 0);
    if (!CallScript(L, "GetLuaSaveGameData", 0, 2)) {
        lua_settop(L, 0);
        s_pSaveStream = nullptr;
        return TAV::g_szErrFailed;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    s_szWriteError = nullptr;
    lua_createtable(L, 0, kRefTableSize);
    lua_setfield(L, LUA_REGISTRYINDEX, kRefTableKey);

    // A script error inside the writer (a __persist or __write function, a bad permanent key)
    // fails the save instead of unwinding into the caller.
    lua_pushcfunction(L, PersistBody);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushlightuserdata(L, pStream);
    bool bScriptOk = ProtectedCall(L, 3, 0, "saving script values");

    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kRefTableKey);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_settop(L, 0);
    s_pSaveStream = nullptr;
    if (s_szWriteError)
        return s_szWriteError;
    return bScriptOk ? nullptr : TAV::g_szErrFailed;
}

const char* LoadLuaGameData(TAV::IPersistStream* pStream)
{
    lua_State* L = g_pLuaState;
    s_pLoadStream = pStream;
    uint8_t tag[4];
    if (const char* szErr = pStream->PersistRaw(tag, 4)) {
        s_pLoadStream = nullptr;
        return szErr;
    }
    if (memcmp(tag, kTag, 4) != 0) {
        s_pLoadStream = nullptr;
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "saved script data lacks its tag");
    }
    lua_settop(L, 0);
    if (!CallScript(L, "GetLuaLoadGamePermanents", 0, 1)) {
        lua_settop(L, 0);
        s_pLoadStream = nullptr;
        return TAV::g_szErrFailed;
    }
    // Every value read takes at least one byte of the stream, so a short stream cannot fill the
    // designed 0x3FFFF entries: sizing the table for them cost more than reading a small save.
    lua_createtable(L, 0, int(std::min<uint32_t>(kRefTableSize, pStream->GetBytesLeft())));
    lua_setfield(L, LUA_REGISTRYINDEX, kRefTableKey);
    lua_gc(L, LUA_GCCOLLECT, 0);

    PersistCall call{pStream, nullptr};
    lua_pushcfunction(L, UnpersistBody);
    lua_pushvalue(L, 1);
    lua_pushlightuserdata(L, &call);
    bool bScriptOk = ProtectedCall(L, 2, 1, "loading script values");
    s_pLoadStream = nullptr;

    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kRefTableKey);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // A value that was not read completely never reaches the scripts.
    if (!bScriptOk || call.m_szResult) {
        lua_settop(L, 0);
        return bScriptOk ? call.m_szResult : TAV::g_szErrFailed;
    }
    bool bOk = CallScript(L, "LuaLoadGameData", 2, 0);
    lua_settop(L, 0);
    return bOk ? nullptr : TAV::g_szErrFailed;
}

namespace {

int l_indexSavePermanents(lua_State* L)
{
    if (lua_type(L, 2) != LUA_TLIGHTUSERDATA || !s_pSaveStream)
        return 0;
    int nIndex = s_pSaveStream->FindObject(lua_touserdata(L, 2));
    if (nIndex == -1)
        return 0;
    lua_pushinteger(L, nIndex);
    return 1;
}

int l_indexLoadPermanents(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TNUMBER) {
        if (!s_pLoadStream)
            return 0;
        lua_pushlightuserdata(L, s_pLoadStream->GetObject(uint32_t(lua_tointeger(L, 2))));
        return 1;
    }
    if (lua_type(L, 2) == LUA_TSTRING && strncmp(lua_tostring(L, 2), "class:", 6) == 0) {
        lua_pushstring(L, "class:UnpersistedMissingClass");
        lua_rawget(L, 1);
        return 1;
    }
    return 0;
}

const luaL_Reg s_PermanentsLib[] = {
    {"__indexSavePermanents", l_indexSavePermanents},
    {"__indexLoadPermanents", l_indexLoadPermanents},
    {nullptr, nullptr}};

} // namespace

void OpenPermanentsLib(lua_State* L)
{
    LuaRegisterGlobals(L, s_PermanentsLib);
}

} // namespace ORB
