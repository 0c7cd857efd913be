// The engine's script io library: file handles over blocks of the global file system, line, byte and number reading, writing, seeking and the file queries.
#include "Orb/ScriptLib/luaIoLib.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaAsyncFile.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaFileHandle.h"
#include "Orb/ScriptLib/luaOsLib.h"
#include "Platform/PlatformProcess.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {


namespace {

using TAV::IBlock;
using TAV::RefPtr;

// The largest step ReadBytes takes, so its scratch vector stays this small even when "*a" asks for
// 0xFFFFFFFF bytes.
constexpr uint32_t kReadChunk = 32768;
// The window ReadNumber looks at from the position: blanks, sign and digits all count towards it,
// and whatever lies beyond is left unread.
constexpr uint32_t kNumberBytes = 128;
// Positions are kept in the handle's int32 field and come back to scripts as numbers, so they
// stay within 0..2^31 - 1: a position past it would read as negative.
constexpr uint64_t kMaxPosition = INT32_MAX;

const char* const s_szTerminators[4] = {"\r\n", "\n\r", "\n", "\r"};
// Parallel to s_szTerminators: both are indexed by the same kind k, so an entry moved in one must
// move in the other.
const uint32_t s_uTerminatorLength[4] = {2, 2, 1, 1};

uint32_t Position(const TFileHandle* h)
{
    return uint32_t(h->m_nPosition);
}

// Does no range check of its own; WriteValues and l_f_seek test against kMaxPosition before they
// call it.
void SetPosition(TFileHandle* h, uint32_t uPos)
{
    h->m_nPosition = int32_t(uPos);
}

// A closed handle passes here. luaL_argerror does not return, so the result is never null.
TFileHandle* CheckHandle(lua_State* L, int nArg)
{
    TFileHandle* h = LuaToFileHandle(L, nArg);
    if (!h)
        luaL_argerror(L, nArg, "bad file");
    return h;
}

// A handle is open exactly while its m_pBlock is set, so callers may use the block without testing
// it again.
TFileHandle* CheckOpenHandle(lua_State* L, int nArg)
{
    TFileHandle* h = CheckHandle(L, nArg);
    if (!h->m_pBlock)
        luaL_argerror(L, nArg, "attempt to use a closed file");
    return h;
}

// The two-value answer scripts test for, nil and then the text. OpenFile's callers recognise a
// failure by this count of 2.
int PushFailure(lua_State* L, const char* szError)
{
    lua_pushnil(L);
    lua_pushstring(L, szError);
    return 2;
}

// A null szError means success and answers true, which lets a file system call be passed in
// directly.
int PushResult(lua_State* L, const char* szError)
{
    if (szError)
        return PushFailure(L, szError);
    lua_pushboolean(L, 1);
    return 1;
}

// Opens szPath with an fopen-style mode and pushes a new handle, or nil and the error text.
int OpenFile(lua_State* L, const char* szPath, const char* szMode)
{
    RefPtr<IBlock> pBlock;
    const uint32_t uMode = TAV::FS::ParseOpenMode(szMode);
    // Asked before Open, so a path that may not be changed is refused without being opened in that
    // mode.
    if (const char* szErr = TAV::CheckOpenForChange(szPath, uMode))
        return PushFailure(L, szErr);
    if (const char* szErr = TAV::FS::Open(pBlock, szPath, uMode))
        return PushFailure(L, szErr);
    // Open can report no error and still leave no block; that case gets a general file system
    // error.
    if (!pBlock)
        return PushFailure(L, TAV::g_szErrFileSystem);
    // An append handle starts at the current end, so its first write follows the existing bytes;
    // other modes start at 0.
    uint32_t uPos = std::strchr(szMode, 'a') ? pBlock->GetSize() : 0;
    LuaPushFileHandle(L, pBlock.Get(), int32_t(uPos), std::strchr(szMode, 't') != nullptr, szPath);
    return 1;
}

// Reads up to uCount bytes from the position; nil when none could be read.
void ReadBytes(lua_State* L, TFileHandle* h, uint32_t uCount, bool bNilWhenEmpty)
{
    IBlock* pBlock = h->m_pBlock;
    uint32_t uSize = pBlock->GetSize();
    uint32_t uPos = Position(h);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    size_t uRead = 0;
    std::vector<char> chunk;
    // Works in steps bounded by the count, the chunk and the bytes left. With 100000 bytes left,
    // "*a" takes three steps of 32768 and one of 1696.
    while (uRead < uCount && uPos < uSize) {
        uint32_t uStep = uCount - uint32_t(uRead);
        if (uStep > kReadChunk)
            uStep = kReadChunk;
        if (uStep > uSize - uPos)
            uStep = uSize - uPos;
        chunk.resize(uStep);
        // A failed step ends the loop but keeps what earlier steps gave; the position then stands
        // after the last good step.
        if (pBlock->Read(uPos, chunk.data(), uStep))
            break;
        luaL_addlstring(&b, chunk.data(), uStep);
        uPos += uStep;
        uRead += uStep;
    }
    SetPosition(h, uPos);
    luaL_pushresult(&b);
    // The buffer's result is pushed even when empty. Counted reads swap that "" for nil, while
    // "*a" passes false and so answers "" at the end of the file.
    if (bNilWhenEmpty && uRead == 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// The leading integer as atol converts it (blanks, sign, digits); the position moves past all
// of it. No digit: nil with the position kept.
bool ReadNumber(lua_State* L, TFileHandle* h)
{
    IBlock* pBlock = h->m_pBlock;
    uint32_t uSize = pBlock->GetSize();
    uint32_t uPos = Position(h);
    // On every false return nothing has been pushed and the position is unchanged; ReadFormats
    // pushes the nil.
    if (uPos >= uSize)
        return false;
    char sz[kNumberBytes + 1];
    uint32_t uCount = uSize - uPos < kNumberBytes ? uSize - uPos : kNumberBytes;
    if (pBlock->Read(uPos, sz, uCount))
        return false;
    sz[uCount] = 0;
    uint32_t i = 0;
    // The cast matters: isspace is undefined for negative values, which a plain char above 127 can
    // have.
    while (i < uCount && std::isspace(static_cast<unsigned char>(sz[i])))
        ++i;
    bool bNegative = false;
    if (i < uCount && (sz[i] == '+' || sz[i] == '-'))
        bNegative = sz[i++] == '-';
    uint32_t uDigits = i;
    uint32_t uValue = 0;
    // Unsigned arithmetic wraps instead of overflowing, so a long run of digits is reduced modulo
    // 2^32: 4294967297 reads as 1.
    while (i < uCount && sz[i] >= '0' && sz[i] <= '9')
        uValue = uValue * 10u + uint32_t(sz[i++] - '0');
    if (i == uDigits)
        return false;
    // Counts blanks and sign as well as digits. With "  -12abc" at position 10, i ends at 5, the
    // position becomes 15 and -12 is pushed.
    SetPosition(h, uPos + i);
    lua_pushinteger(L, lua_Integer(int32_t(bNegative ? 0u - uValue : uValue)));
    return true;
}

// Reads one value per format from nFirst on; stops at the first nil, which is returned last.
int ReadFormats(lua_State* L, TFileHandle* h, int nFirst, LuaLineReader& lines)
{
    int nArgs = lua_gettop(L) - nFirst + 1;
    // Without formats one line is read. At the end of the file the answer is nil and the position
    // is left alone.
    if (nArgs <= 0) {
        std::string& sLine = lines.LineScratch();
        uint32_t uPos = Position(h);
        if (lines.ReadLine(h->m_pBlock, uPos, sLine)) {
            SetPosition(h, uPos);
            lua_pushlstring(L, sLine.data(), sLine.size());
        } else {
            lua_pushnil(L);
        }
        return 1;
    }
    // Each format leaves one value on the stack, beyond the slots a C function is guaranteed.
    luaL_checkstack(L, nArgs + LUA_MINSTACK, "too many arguments");
    int n = nFirst;
    bool bOk = true;
    // The step ++n still runs after a failing format, so n - nFirst counts the values pushed, the
    // last nil included. With nFirst 2 and the second of three formats failing, n stops at 4 and 2
    // values are returned.
    for (; nArgs-- && bOk; ++n) {
        if (lua_type(L, n) == LUA_TNUMBER) {
            int32_t nCount = int32_t(lua_tointeger(L, n));
            // A count of 0 tests for the end of the file: it gives "" while bytes remain, and at
            // the end the "" is replaced by nil after the loop.
            if (nCount == 0) {
                bOk = Position(h) < h->m_pBlock->GetSize();
                lua_pushliteral(L, "");
            } else {
                // A negative count reads nothing and so yields nil, which ends the loop.
                ReadBytes(L, h, nCount < 0 ? 0 : uint32_t(nCount), true);
                bOk = !lua_isnil(L, -1);
            }
            continue;
        }
        const char* szFormat = lua_tostring(L, n);
        // lua_tostring gives null for values that are neither string nor number, so this check
        // must come before szFormat[1] is looked at.
        luaL_argcheck(L, szFormat && szFormat[0] == '*', n, "invalid option");
        switch (szFormat[1]) {
        case 'n':
            bOk = ReadNumber(L, h);
            if (!bOk)
                lua_pushnil(L);
            break;
        case 'l': {
            std::string& sLine = lines.LineScratch();
            uint32_t uPos = Position(h);
            bOk = lines.ReadLine(h->m_pBlock, uPos, sLine);
            SetPosition(h, uPos);
            if (bOk)
                lua_pushlstring(L, sLine.data(), sLine.size());
            else
                lua_pushnil(L);
            break;
        }
        case 'a':
            // Leaves bOk true: reading the rest succeeds even when nothing is left, and later
            // formats still run.
            ReadBytes(L, h, 0xFFFFFFFFu, false);
            break;
        case 'w':
            return luaL_error(L, "obsolete option `*w' to `read'");
        default:
            return luaL_argerror(L, n, "invalid format");
        }
    }
    // The failing format has pushed exactly one value, a nil or the "" of a zero count; it is
    // replaced so that the last result is nil in either case.
    if (!bOk) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return n - nFirst;
}

// A slot still holding a number is written through lua_tointeger and %d, so no fraction or
// exponent appears. Strings are appended by length, which keeps embedded zero bytes.
void AppendValue(lua_State* L, int nIndex, std::string& sOut)
{
    if (lua_type(L, nIndex) == LUA_TNUMBER) {
        sOut += TAV::StrFormat("%d", int(lua_tointeger(L, nIndex)));
        return;
    }
    size_t uLen = 0;
    const char* p = lua_tolstring(L, nIndex, &uLen);
    sOut.append(p, uLen);
}

// Writes the arguments one after another, each advancing the position. If a later one fails, the
// earlier ones stay written and the position stands behind them.
int WriteValues(lua_State* L, TFileHandle* h, int nFirst)
{
    int nTop = lua_gettop(L);
    std::string sBytes;
    for (int n = nFirst; n <= nTop; ++n) {
        sBytes.clear();
        // A table's array part is joined and written in one go; elements that are neither number
        // nor string are skipped without an error.
        if (lua_istable(L, n)) {
            int nCount = int(lua_objlen(L, n));
            for (int i = 1; i <= nCount; ++i) {
                lua_rawgeti(L, n, i);
                int nType = lua_type(L, -1);
                if (nType == LUA_TNUMBER || nType == LUA_TSTRING)
                    AppendValue(L, -1, sBytes);
                lua_pop(L, 1);
            }
        } else {
            luaL_checklstring(L, n, nullptr);
            AppendValue(L, n, sBytes);
        }
        IBlock* pBlock = h->m_pBlock;
        uint32_t uPos = Position(h);
        // Summed in 64 bits so that the limit test cannot wrap. At position 2147483000, 1000 bytes
        // would end at 2147484000, above 2147483647, and are refused before the block is touched.
        uint64_t uEnd = uint64_t(uPos) + sBytes.size();
        // The handle keeps a 32-bit position: a write ending past it cannot be addressed.
        if (uEnd > kMaxPosition)
            return PushFailure(L, TAV::g_szErrInvalidParameter);
        // Tells every LuaLineReader that its kept bytes may be stale, since ReadLine compares this
        // counter. It is raised before the block changes, so a write that fails halfway also
        // invalidates them.
        ++g_uLuaIoWriteGeneration;
        // The block only ever grows here; bytes behind the written range are kept. After a seek
        // past the end, even an empty string extends the block up to the position.
        if (pBlock->GetSize() < uEnd) {
            if (const char* szErr = pBlock->SetSize(uint32_t(uEnd)))
                return PushFailure(L, szErr);
        }
        if (!sBytes.empty()) {
            if (const char* szErr = pBlock->Write(uPos, sBytes.data(), uint32_t(sBytes.size())))
                return PushFailure(L, szErr);
        }
        SetPosition(h, uint32_t(uEnd));
    }
    lua_pushboolean(L, 1);
    return 1;
}

// The iterator of lines(): upvalue 1 the handle, upvalue 2 the line reader, upvalue 3 whether
// the iterator closes the file at its end, upvalue 4 the handles' metatable, so that checking the
// handle's type for every line compares two tables instead of looking the type up by name.
int l_LinesIterator(lua_State* L)
{
    TFileHandle* h = nullptr;
    // An upvalue cannot be checked by LuaToFileHandle's argument route at the same cost, so the
    // metatable is compared directly; lua_getmetatable pushes only when it succeeds, hence the pop
    // inside the branch.
    if (void* p = lua_touserdata(L, lua_upvalueindex(1)); p && lua_getmetatable(L, lua_upvalueindex(1))) {
        if (lua_rawequal(L, -1, lua_upvalueindex(4)))
            h = static_cast<TFileHandle*>(p);
        lua_pop(L, 1);
    }
    // The script may close the file between two lines, so this is tested on every call, and again
    // after the iterator closed it itself.
    if (!h || !h->m_pBlock)
        return luaL_error(L, "file is already closed");
    LuaLineReader* pLines = static_cast<LuaLineReader*>(lua_touserdata(L, lua_upvalueindex(2)));
    std::string& sLine = pLines->LineScratch();
    // The position lives in the handle, not in the iterator: a read() inside the loop continues
    // after the current line, and the next line follows what it read.
    uint32_t uPos = Position(h);
    if (pLines->ReadLine(h->m_pBlock, uPos, sLine)) {
        SetPosition(h, uPos);
        lua_pushlstring(L, sLine.data(), sLine.size());
        return 1;
    }
    if (lua_toboolean(L, lua_upvalueindex(3))) {
        // The reader lets go of the block before the handle's own reference is released, so the
        // iterator does not keep an ended file alive until it is collected.
        pLines->Reset();
        h->m_pBlock->Release();
        h->m_pBlock = nullptr;
    }
    // No result counts as nil, which ends a generic for loop.
    return 0;
}

// Lua frees the userdata's memory itself, so only the destructor runs here, matching the placement
// new in PushLineReader.
int l_CollectLineReader(lua_State* L)
{
    static_cast<LuaLineReader*>(lua_touserdata(L, 1))->~LuaLineReader();
    return 0;
}

// Pushes a new line reader userdata (its collector runs the destructor).
LuaLineReader* PushLineReader(lua_State* L)
{
    void* p = lua_newuserdata(L, sizeof(LuaLineReader));
    LuaLineReader* pLines = new (p) LuaLineReader();
    lua_newtable(L);
    lua_pushcfunction(L, l_CollectLineReader);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    return pLines;
}

// Pushes the iterator over the handle at nIndex.
void PushLinesIterator(lua_State* L, int nIndex, bool bClose)
{
    // The order of these four pushes is the order of the upvalues that l_LinesIterator reads.
    lua_pushvalue(L, nIndex);
    PushLineReader(L);
    lua_pushboolean(L, bClose);
    luaL_getmetatable(L, g_szFileHandleType);
    lua_pushcclosure(L, l_LinesIterator, 4);
}

// The line reader that read() calls share, kept in the io functions' environment: lines read
// one call at a time reuse the bytes of the previous call.
LuaLineReader& SharedLineReader(lua_State* L)
{
    // Works only inside functions carrying the environment OpenOsIoLib set up. The reference
    // outlives the pop because that table still holds the userdata.
    lua_getfield(L, LUA_ENVIRONINDEX, "_lines");
    LuaLineReader* p = static_cast<LuaLineReader*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *p;
}

int l_f_read(lua_State* L)
{
    TFileHandle* h = CheckOpenHandle(L, 1);
    return ReadFormats(L, h, 2, SharedLineReader(L));
}

// Each iterator gets a line reader of its own and leaves the file open at its end.
int l_f_lines(lua_State* L)
{
    CheckOpenHandle(L, 1);
    PushLinesIterator(L, 1, false);
    return 1;
}

int l_f_write(lua_State* L)
{
    TFileHandle* h = CheckOpenHandle(L, 1);
    return WriteValues(L, h, 2);
}

// Answers the new position, so a call without arguments just tells the current one. In a file of
// 100 bytes, seek("end", -10) gives 90.
int l_f_seek(lua_State* L)
{
    static const char* const s_szModes[] = {"set", "cur", "end", nullptr};
    TFileHandle* h = CheckOpenHandle(L, 1);
    int nMode = luaL_checkoption(L, 2, "cur", s_szModes);
    int64_t nOffset = int64_t(luaL_optinteger(L, 3, 0));
    int64_t nBase = nMode == 0 ? 0 : nMode == 1 ? int64_t(Position(h)) : int64_t(h->m_pBlock->GetSize());
    int64_t nNew = nBase + nOffset;
    // Going past the end is allowed up to kMaxPosition; a refused offset leaves the position where
    // it was.
    if (nNew < 0 || nNew > int64_t(kMaxPosition))
        return PushFailure(L, TAV::g_szErrInvalidParameter);
    SetPosition(h, uint32_t(nNew));
    lua_pushinteger(L, lua_Integer(nNew));
    return 1;
}

// The handle is only checked for being open; the flush itself applies to the file system as a
// whole.
int l_f_flush(lua_State* L)
{
    CheckOpenHandle(L, 1);
    return PushResult(L, TAV::FS::Flush());
}

// Requires an open handle. The shared reader is reset first if it keeps this block, as it would
// otherwise hold on to it after the close; clearing m_pBlock is what marks the handle closed.
void CloseHandle(lua_State* L, TFileHandle* h)
{
    LuaLineReader& lines = SharedLineReader(L);
    if (lines.Holds(h->m_pBlock))
        lines.Reset();
    h->m_pBlock->Release();
    h->m_pBlock = nullptr;
}

int l_f_close(lua_State* L)
{
    CloseHandle(L, CheckOpenHandle(L, 1));
    lua_pushboolean(L, 1);
    return 1;
}

// Unlike the other methods it raises nothing, so a closed or foreign value can still be printed.
int l_f_tostring(lua_State* L)
{
    TFileHandle* h = LuaToFileHandle(L, 1);
    lua_pushstring(L, !h ? "FILE: invalid handle" : h->m_pBlock ? "FILE: open" : "FILE: closed");
    return 1;
}

// Returning no function makes the persistence of script values refuse the handle.
int l_f_persist(lua_State*)
{
    return 0;
}

// Registered in the metatable itself, which OpenOsIoLib also makes its own __index, so h:read()
// and the metamethods come from one table.
const luaL_Reg s_FileMethods[] = {
    {"read", l_f_read},
    {"lines", l_f_lines},
    {"write", l_f_write},
    {"seek", l_f_seek},
    {"flush", l_f_flush},
    {"close", l_f_close},
    {"__gc", LuaCollectFileHandle},
    {"__tostring", l_f_tostring},
    {"__persist", l_f_persist},
    {nullptr, nullptr},
};

// The default files live in the io functions' shared environment.
const char s_szInput[] = "_input";
const char s_szOutput[] = "_output";

// No default is set when the library opens, so using io.read or io.write before io.input or
// io.output raises "bad file". The handle survives the pop because the environment still refers to
// it.
TFileHandle* DefaultFile(lua_State* L, const char* szKey)
{
    lua_getfield(L, LUA_ENVIRONINDEX, szKey);
    TFileHandle* h = LuaToFileHandle(L, -1);
    lua_pop(L, 1);
    if (!h)
        luaL_argerror(L, 1, "bad file");
    if (!h->m_pBlock)
        luaL_argerror(L, 1, "attempt to use a closed file");
    return h;
}

// Takes a path to open, a handle, or nothing, and answers the current default in each case, which
// is nil if none was set. A handle that is replaced is not closed here.
int SetDefaultFile(lua_State* L, const char* szKey, const char* szMode)
{
    if (!lua_isnoneornil(L, 1)) {
        // Tests the exact type, so a number is not converted into a path but fails in CheckHandle.
        if (const char* szPath = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr) {
            if (OpenFile(L, szPath, szMode) != 1) {
                // OpenFile left nil and the error text on top; the text gets the path in front and
                // is raised, where io.open would return it.
                lua_pushfstring(L, "%s: %s", szPath, lua_tostring(L, -1));
                luaL_argerror(L, 1, lua_tostring(L, -1));
            }
        } else {
            // A closed handle is accepted as a default; DefaultFile rejects it when it is used.
            CheckHandle(L, 1);
            lua_pushvalue(L, 1);
        }
        lua_setfield(L, LUA_ENVIRONINDEX, szKey);
    }
    lua_getfield(L, LUA_ENVIRONINDEX, szKey);
    return 1;
}

int l_io_open(lua_State* L)
{
    const char* szPath = luaL_checkstring(L, 1);
    const char* szMode = luaL_optstring(L, 2, "r");
    return OpenFile(L, szPath, szMode);
}

int l_io_input(lua_State* L)
{
    return SetDefaultFile(L, s_szInput, "r");
}

int l_io_output(lua_State* L)
{
    return SetDefaultFile(L, s_szOutput, "w");
}

int l_io_read(lua_State* L)
{
    TFileHandle* h = DefaultFile(L, s_szInput);
    return ReadFormats(L, h, 1, SharedLineReader(L));
}

int l_io_write(lua_State* L)
{
    return WriteValues(L, DefaultFile(L, s_szOutput), 1);
}

int l_io_lines(lua_State* L)
{
    if (lua_isnoneornil(L, 1)) {
        // Called only for its checks; the handle value itself is then pushed for the iterator to
        // hold.
        DefaultFile(L, s_szInput);
        lua_getfield(L, LUA_ENVIRONINDEX, s_szInput);
        PushLinesIterator(L, lua_gettop(L), false);
        return 1;
    }
    const char* szPath = luaL_checkstring(L, 1);
    if (OpenFile(L, szPath, "r") != 1)
        luaL_argerror(L, 1, lua_tostring(L, -1));
    // The script never sees this handle, so the iterator is told to close it after the last line.
    PushLinesIterator(L, lua_gettop(L), true);
    return 1;
}

int l_io_close(lua_State* L)
{
    // Only a missing argument means the default output. An explicit nil goes to l_f_close and
    // raises, and the closed default stays set, so the next io.write raises too.
    if (lua_isnone(L, 1)) {
        CloseHandle(L, DefaultFile(L, s_szOutput));
        lua_pushboolean(L, 1);
        return 1;
    }
    return l_f_close(L);
}

int l_io_flush(lua_State* L)
{
    return PushResult(L, TAV::FS::Flush());
}

// Never raises for a wrong type: anything but a handle answers nil. Only a call without arguments
// is an error.
int l_io_type(lua_State* L)
{
    luaL_checkany(L, 1);
    TFileHandle* h = LuaToFileHandle(L, 1);
    if (!h)
        lua_pushnil(L);
    else
        lua_pushstring(L, h->m_pBlock ? "file" : "closed file");
    return 1;
}

int l_io_popen(lua_State* L)
{
    return luaL_error(L, "`popen' not supported");
}

int l_io_tmpfile(lua_State* L)
{
    return luaL_error(L, "`tmpfile' not supported");
}

int l_io_gettmpfilename(lua_State* L)
{
    const char* szFolder = luaL_optstring(L, 1, ".");
    const char* szPrefix = luaL_optstring(L, 2, "orb");
    std::string sPath;
    int nErr = 0;
    // Failures here carry a system error number, which strerror turns into the text scripts get.
    if (!PLAT::MakeTempFile(szFolder, szPrefix, sPath, nErr))
        return PushFailure(L, std::strerror(nErr));
    lua_pushlstring(L, sPath.data(), sPath.size());
    return 1;
}

int l_io_listfiles(lua_State* L)
{
    // These defaults stand when the arguments are left out. Mode "recursive" lists files at every
    // depth, "folders" lists the folder's direct subfolders, and any other text lists its direct
    // files.
    std::string sFolder, sMask = "*", sMode = "recursive";
    LuaArgs args = ReadLuaArgsOpt<std::string, std::string, std::string>(L, 1, sFolder, sMask, sMode);
    if (args.m_szError)
        return LuaFail(L, "ORB::io_listfiles", args.m_szError, LuaNeutral::Nil);
    const bool bFolders = sMode == "folders";
    std::vector<std::string> paths;
    const char* szErr = nullptr;
    {
        // The paths are collected under the lock, and the scope ends before any Lua table is
        // built, so the lock is not held across Lua calls that can raise.
        TAV::FS::LockGuard lock;
        RefPtr<TAV::FS::IEnum> pEnum;
        szErr = TAV::FS::EnumFolder(pEnum, sFolder.c_str(), sMode == "recursive");
        if (!szErr && pEnum) {
            while (pEnum->IsValid()) {
                bool bFolder = (pEnum->GetAttributes() & TAV::FS::faDirectory) != 0;
                // The mask is matched against the bare name, while the result receives the entry's
                // path.
                if (bFolder == bFolders && TAV::WildcardMatch(pEnum->GetName(), sMask.c_str()))
                    paths.emplace_back(pEnum->GetPath());
                if (pEnum->Next())
                    break;
            }
        }
    }
    lua_createtable(L, int(paths.size()), 0);
    for (size_t i = 0; i < paths.size(); ++i) {
        lua_pushlstring(L, paths[i].data(), paths[i].size());
        lua_rawseti(L, -2, int(i + 1));
    }
    // A folder that does not exist counts as empty and gives just the empty table. The other
    // errors return the table together with the text. Errors are compared by pointer, not by
    // content.
    if (szErr && szErr != TAV::g_szErrFileNotFound) {
        lua_pushstring(L, szErr);
        return 2;
    }
    return 1;
}

int l_io_exists(lua_State* L)
{
    lua_pushboolean(L, TAV::FS::Exists(luaL_checkstring(L, 1)));
    return 1;
}

int l_io_createpath(lua_State* L)
{
    const char* szPath = luaL_checkstring(L, 1);
    if (const char* szErr = TAV::CheckChangeablePath(szPath))
        return PushResult(L, szErr);
    return PushResult(L, TAV::FS::CreateFolder(szPath));
}

int l_io_getmetadata(lua_State* L)
{
    std::string sPath, sKey;
    LuaArgs args = ReadLuaArgs<std::string, std::string>(L, sPath, sKey);
    if (args.m_szError)
        return LuaFail(L, "ORB::io_getmetadata", args.m_szError, LuaNeutral::Nil);
    if (sKey == "os_path") {
        std::string sFull;
        if (const char* szErr = TAV::FS::GetFullPath(sPath.c_str(), sFull))
            return PushFailure(L, szErr);
        lua_pushlstring(L, sFull.data(), sFull.size());
        return 1;
    }
    const bool bCreation = sKey == "creation_time";
    // An unknown key answers a lone nil without an error text, unlike a failed query.
    if (!bCreation && sKey != "modification_time") {
        lua_pushnil(L);
        return 1;
    }
    uint32_t uTime = 0;
    const char* szErr = bCreation ? TAV::FS::GetCreationTimestamp(sPath.c_str(), uTime)
                                  : TAV::FS::GetModificationTimestamp(sPath.c_str(), uTime);
    if (szErr)
        return PushFailure(L, szErr);
    lua_pushinteger(L, lua_Integer(int32_t(uTime)));
    return 1;
}

int l_io_getsize(lua_State* L)
{
    const char* szPath = luaL_checkstring(L, 1);
    lua_pushinteger(L, lua_Integer(int32_t(TAV::FS::GetFileSize(szPath, lua_toboolean(L, 2) != 0))));
    return 1;
}

const luaL_Reg s_IoLib[] = {
    {"open", l_io_open},
    {"input", l_io_input},
    {"output", l_io_output},
    {"read", l_io_read},
    {"write", l_io_write},
    {"lines", l_io_lines},
    {"close", l_io_close},
    {"flush", l_io_flush},
    {"type", l_io_type},
    {"popen", l_io_popen},
    {"tmpfile", l_io_tmpfile},
    {"gettmpfilename", l_io_gettmpfilename},
    {"listfiles", l_io_listfiles},
    {"exists", l_io_exists},
    {"createpath", l_io_createpath},
    {"getmetadata", l_io_getmetadata},
    {"getsize", l_io_getsize},
    {nullptr, nullptr},
};

}  // namespace

// Forgets the kept bytes and searches but not the buffer, so the next file reuses its capacity.
// Clearing the block makes the next ReadLine start afresh.
void LuaLineReader::Reset()
{
    m_pBlock = nullptr;
    m_uBlockSize = 0;
    m_uLength = 0;
    m_uStart = 0;
    for (Scan& s : m_scan)
        s = Scan();
}

// Makes the bytes from uPos to uEnd available in the buffer, which holds m_uLength bytes of the
// file starting at position m_uStart. Needs uPos <= uEnd <= uSize. False means the read failed.
bool LuaLineReader::Cover(IBlock* pBlock, uint32_t uPos, uint32_t uEnd, uint32_t uSize)
{
    uint32_t uHave = m_uStart + m_uLength;
    // A position exactly at uHave still continues the kept bytes; one before or beyond them would
    // leave a gap, so everything is dropped and reading restarts there.
    if (uPos < m_uStart || uPos > uHave) {
        m_uLength = 0;
        m_uStart = uPos;
        uHave = uPos;
        for (Scan& s : m_scan)
            s = Scan();
    }
    if (uEnd <= uHave)
        return true;
    // Small requests are widened to kReadAhead, or to the end of the file if that is nearer, so
    // that many short lines share one read.
    if (uEnd - uHave < kReadAhead)
        uEnd = uSize - uHave > kReadAhead ? uHave + kReadAhead : uSize;
    // Bytes before the position are never looked at again: when the new bytes would not fit,
    // the kept ones from the position move to the front. The buffer holds several chunks, so
    // that this copies a small part of what was read.
    if (uEnd - m_uStart > m_uCapacity && uPos > m_uStart) {
        // The two ranges can overlap, hence memmove. The searches in m_scan hold file positions,
        // not buffer offsets, and stay valid after the move.
        std::memmove(m_pBuffer.get(), m_pBuffer.get() + (uPos - m_uStart), uHave - uPos);
        m_uLength = uHave - uPos;
        m_uStart = uPos;
    }
    if (uEnd - m_uStart > m_uCapacity) {
        const uint32_t uCapacity = std::max(uEnd - m_uStart, 8 * kLineChunk);
        std::unique_ptr<char[]> pBigger(new char[uCapacity]);
        if (m_uLength)
            std::memcpy(pBigger.get(), m_pBuffer.get(), m_uLength);
        m_pBuffer = std::move(pBigger);
        m_uCapacity = uCapacity;
    }
    if (pBlock->Read(uHave, m_pBuffer.get() + m_uLength, uEnd - uHave))
        return false;
    m_uLength += uEnd - uHave;
    return true;
}

// Finds the first terminator of kind k lying wholly within uPos..uEnd, or gives UINT32_MAX. Each
// kind remembers its searched range and hit, so successive lines do not search the same bytes
// again. If "\r\n" was searched up to 100 without a hit, the search resumes at 99, as a '\r' there
// may pair with a new '\n'.
uint32_t LuaLineReader::Find(int k, uint32_t uPos, uint32_t uEnd)
{
    Scan& s = m_scan[k];
    const uint32_t uLen = s_uTerminatorLength[k];
    if (s.m_uFrom > uPos || s.m_uTo < uPos)
        s = Scan{uPos, uPos, UINT32_MAX};
    // A remembered hit is still the first one at or after uPos. If it ends past uEnd it does not
    // count for this chunk, but it stays remembered for the next.
    if (s.m_uHit != UINT32_MAX && s.m_uHit >= uPos)
        return s.m_uHit + uLen <= uEnd ? s.m_uHit : UINT32_MAX;
    // No hit at or after uPos in [m_uFrom, m_uTo): go on where a match could still start.
    uint32_t uFrom = s.m_uTo >= uPos + uLen - 1 ? s.m_uTo - (uLen - 1) : uPos;
    if (uFrom < uPos)
        uFrom = uPos;
    s.m_uFrom = uPos;
    s.m_uHit = UINT32_MAX;
    // Shifted so that pBase + i addresses the byte at file position i, which keeps the loop in
    // file positions throughout.
    const char* pBase = m_pBuffer.get() - m_uStart;
    const char* szTerm = s_szTerminators[k];
    for (uint32_t i = uFrom; i + uLen <= uEnd; ++i) {
        const char* p = static_cast<const char*>(std::memchr(pBase + i, szTerm[0], uEnd - i));
        if (!p)
            break;
        i = uint32_t(p - pBase);
        if (i + uLen > uEnd)
            break;
        // Reading p[1] is within bounds because the test above made sure the whole terminator fits
        // before uEnd.
        if (uLen == 1 || p[1] == szTerm[1]) {
            s.m_uHit = i;
            break;
        }
    }
    s.m_uTo = s.m_uHit != UINT32_MAX ? s.m_uHit + uLen : uEnd;
    return s.m_uHit;
}

bool LuaLineReader::ReadLine(IBlock* pBlock, uint32_t& uPos, std::string& sLine)
{
    const uint64_t uGeneration = g_uLuaIoWriteGeneration.load(std::memory_order_acquire);
    // The kept bytes count only for the same block and if no script write through this library has
    // happened since they were read, to whichever file.
    const bool bKept = pBlock == m_pBlock.Get() && m_uGeneration == uGeneration;
    const uint32_t uKeptEnd = m_uStart + m_uLength;
    // A line whose whole chunk lies in the kept bytes needs no size: the chunk ends at its
    // full length before the size the bytes were read under, and asking a file for its size is
    // a system call. Only a line that may run past the kept bytes asks.
    uint32_t uSize = m_uBlockSize;
    if (!bKept || uPos < m_uStart || uPos >= uKeptEnd || uKeptEnd - uPos < kLineChunk) {
        uSize = pBlock->GetSize();
        // A changed size also discards the kept bytes, which catches a file that grew or shrank
        // without the write counter moving.
        if (!bKept || uSize != m_uBlockSize) {
            Reset();
            m_pBlock = pBlock;
            m_uBlockSize = uSize;
            m_uGeneration = uGeneration;
        }
    }
    sLine.clear();
    // The only false return, meaning the end of the file. A file ending in "\n" therefore gives no
    // extra empty line after it.
    if (uPos >= uSize)
        return false;
    while (uPos < uSize) {
        uint32_t uEnd = uSize - uPos > kLineChunk ? uPos + kLineChunk : uSize;
        if (!Cover(pBlock, uPos, uEnd, uSize)) {
            Reset();
            return true;
        }
        // Three of the four kinds hold a '\r': a chunk without one (most text files) needs a
        // search for "\n" only, not three searches a line.
        const bool bNoCarriageReturn = Find(3, uPos, uEnd) == UINT32_MAX;
        // Kinds are tried in table order, and the first kind found anywhere in the chunk ends the
        // line. In "a\nb\r\n" the "\r\n" at 3 wins over the "\n" at 1, so the line is "a\nb".
        for (int k = 0; k < 4; ++k) {
            if (bNoCarriageReturn && k != 2)
                continue;
            uint32_t uHit = Find(k, uPos, uEnd);
            if (uHit != UINT32_MAX) {
                sLine.append(m_pBuffer.get() + (uPos - m_uStart), uHit - uPos);
                // The line excludes its terminator while the position skips it: "ab\r\ncd" read
                // from 0 gives "ab" and position 4, and the next call gives "cd" and position 6.
                uPos = uHit + s_uTerminatorLength[k];
                return true;
            }
        }
        sLine.append(m_pBuffer.get() + (uPos - m_uStart), uEnd - uPos);
        // A full chunk without a terminator means the line goes on in the next one; a shorter
        // chunk was the file's last.
        bool bFull = uEnd - uPos == kLineChunk;
        uPos = uEnd;
        if (!bFull)
            break;
    }
    return true;
}

void OpenOsIoLib(lua_State* L)
{
    // The io functions and the handle methods share one environment, which keeps the default
    // files and the shared line reader.
    lua_newtable(L);
    PushLineReader(L);
    lua_setfield(L, -2, "_lines");
    // Must precede the registrations below, because in Lua 5.1 a new C function inherits the
    // environment of the running one. For the same reason this has to run inside a C function
    // called by Lua.
    lua_replace(L, LUA_ENVIRONINDEX);

    luaL_newmetatable(L, g_szFileHandleType);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, s_FileMethods);
    // The metatable stays in the registry under g_szFileHandleType, where PushLinesIterator
    // fetches it.
    lua_pop(L, 1);

    lua_newtable(L);
    RegisterOsFunctions(L);
    lua_setglobal(L, "os");

    lua_newtable(L);
    luaL_register(L, nullptr, s_IoLib);
    lua_setglobal(L, "io");
}

}  // namespace ORB
