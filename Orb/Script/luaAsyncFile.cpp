// File operations for scripts run as "IO Task" work: reading, writing, copying, listing, packing and attributes.
#include "Orb/Script/luaAsyncFile.h"

#include <cstring>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaFileHandle.h"
#include "Orb/Script/luaMarshal.h"
#include "Platform/PlatformFile.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crHash.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsCodecLZIS.h"
#include "Tav/FS/fsCodecLZSS.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"
#include "Tav/FS/fsPack.h"
#include "Tav/FS/fsPool.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

using TAV::RefPtr;
using TAV::IBlock;

// CountWriteOnExit raises this count with release ordering, so code that loads it with acquire
// ordering and sees a new value also sees the writes made before the raise.
std::atomic<uint64_t> g_uLuaIoWriteGeneration{0};

namespace {

// Raises the write count when the operation that writes files ends, however it ends.
struct CountWriteOnExit {
    // A destructor covers the early error returns too. A failed operation may already have grown
    // or partly written a file, so it has to count as a write as well.
    ~CountWriteOnExit() { g_uLuaIoWriteGeneration.fetch_add(1, std::memory_order_release); }
};

// The position of a name is the value luaL_checkoption returns and PushData compares with: 0
// string, 1 lines, 2 hash. Reordering the names changes what scripts get back; the null ends the
// list.
const char* const g_formats[] = {"string", "lines", "hash", nullptr};
// AsyncStringToFile::Main tests these positions directly: 1 zlib, 2 lzss, 3 lzis. Position 0
// leaves the file block unwrapped.
const char* const g_compressions[] = {"none", "zlib", "lzss", "lzis", nullptr};
// Position 1 is the size; both attribute operations treat the other value as the timestamp.
const char* const g_attributes[] = {"timestamp", "size", nullptr};

// A number argument given as a number or numeric text; false when absent or not a number.
bool ReadNumber(lua_State* L, int i, int32_t& out)
{
    if (lua_type(L, i) != LUA_TNUMBER && lua_type(L, i) != LUA_TSTRING)
        return false;
    // Text such as "12" passes and "abc" does not. On failure out is left untouched, which lets
    // callers keep a default by ignoring the result.
    if (!lua_isnumber(L, i))
        return false;
    out = static_cast<int32_t>(lua_tointeger(L, i));
    return true;
}

// A string, or an array of string values joined in order.
bool ReadData(lua_State* L, int i, std::vector<char>& out)
{
    // The exact type test keeps numbers out, so a number is refused here although Lua could
    // convert it. The copy goes by length, so zero bytes inside the string survive.
    if (lua_type(L, i) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        out.assign(s, s + n);
        return true;
    }
    if (!lua_istable(L, i))
        return false;
    // An empty table gives empty data and succeeds, which makes it a valid way to write nothing.
    int nCount = static_cast<int>(lua_objlen(L, i));
    for (int k = 1; k <= nCount; ++k) {
        lua_rawgeti(L, i, k);
        // The element is popped before the early return to keep the stack balanced, and the parts
        // joined so far are dropped so that a refused array leaves no partial data.
        if (lua_type(L, -1) != LUA_TSTRING) {
            lua_pop(L, 1);
            out.clear();
            return false;
        }
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        // The bytes are copied before the pop, while the stack still holds the string that s
        // points into.
        out.insert(out.end(), s, s + n);
        lua_pop(L, 1);
    }
    return true;
}

// Judges the text of a pack entry's path alone: empty paths, a leading slash or backslash, a colon
// as second character and a ".." component are refused. "a/../b" is refused, while "a..b/c" passes
// because only whole components are compared.
bool IsUnsafeEntry(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))
        return true;
    size_t uStart = 0;
    // The bound includes path.size() so that a path ending in a separator gets one last, empty
    // component; compare accepts a start equal to the length.
    while (uStart <= path.size()) {
        size_t uEnd = path.find_first_of("/\\", uStart);
        if (uEnd == std::string::npos)
            uEnd = path.size();
        if (path.compare(uStart, uEnd - uStart, "..") == 0 && uEnd - uStart == 2)
            return true;
        uStart = uEnd + 1;
    }
    return false;
}

// True when the destination already holds a symbolic link at the entry's place or at one of
// its folders: writing there would land wherever the link points.
bool PassesALink(const std::string& prefix, const std::string& path)
{
    // Tests each leading part in turn: "a/b/c" is tried as "a", "a/b" and "a/b/c". On the last
    // round uEnd is npos, so substr returns the whole path and the loop ends after testing it.
    for (size_t uEnd = path.find('/');; uEnd = path.find('/', uEnd + 1)) {
        std::string part = path.substr(0, uEnd);
        std::string full;
        bool bLink = false;
        if (!part.empty() && part != "/" && !TAV::FS::GetFullPath((prefix + part).c_str(), full) &&
            PLAT::PathIsLink(full.c_str(), bLink) == 0 && bLink)
            return true;
        if (uEnd == std::string::npos)
            return false;
    }
}

// Null when uSize bytes at uOffset end at or before uLimit: a handle's position (a script
// number) or a block's size. Otherwise the error of an operation that would wrap it.
const char* CheckEnd(uint64_t uOffset, uint64_t uSize, uint64_t uLimit)
{
    // The offset is compared first so that uLimit - uOffset cannot wrap, and the sum is never
    // formed. With a limit of 2147483647 and an offset of 2147483600 there is room for 47 bytes,
    // so a size of 100 is refused.
    if (uOffset <= uLimit && uSize <= uLimit - uOffset)
        return nullptr;
    return TAV::FormatError(TAV::g_szErrInvalidParameter, "%llu bytes at %llu pass the largest file position %llu",
                            static_cast<unsigned long long>(uSize), static_cast<unsigned long long>(uOffset),
                            static_cast<unsigned long long>(uLimit));
}

// The argument count check, then the file name at index 1 into name; the number of pushed values
// when either fails, else 0.
int ReadFileNameArg(lua_State* L, const char* szName, int nRequired, std::string& name)
{
    if (int n = LuaAsyncCheckArgCount(L, szName, nRequired))
        return n;
    // lua_isstring also accepts a number, which then serves as the file name in its text form.
    if (!lua_isstring(L, 1))
        return LuaAsyncReject(L, szName, "name", "filename expected");
    name = lua_tostring(L, 1);
    return 0;
}

// The reads' size (-2 when none is given), offset and result format at indices 2 to 4; the number
// of pushed values for a negative size, else 0.
int ReadSizeOffsetFormat(lua_State* L, const char* szName, int32_t& nSize, int32_t& nOffset, int& nFormat)
{
    if (ReadNumber(L, 2, nSize) && nSize < 0)
        return LuaAsyncReject(L, szName, "nSize >= 0", "negative data size");
    // ReadPart takes a negative size as "up to the end of the block". Negative sizes given by the
    // script were refused just above, so this marker can only come from a missing argument.
    if (lua_isnoneornil(L, 2))
        nSize = -2;
    ReadNumber(L, 3, nOffset);
    // A missing or nil format selects "string"; an unknown name raises a Lua error instead of
    // returning a count of pushed values.
    nFormat = luaL_checkoption(L, 4, "string", g_formats);
    return 0;
}

}  // namespace

// Breaks at "\n", "\r" or a pair of the two in either order. "a\r\nb\n\nc" gives "a", "b", "" and
// "c": the differing pair is one break, the two equal characters are two.
std::vector<std::string> SplitLines(const char* pData, size_t uSize)
{
    std::vector<std::string> lines;
    size_t uStart = 0;
    for (size_t i = 0; i < uSize; ++i) {
        char c = pData[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.emplace_back(pData + uStart, i - uStart);
        if (i + 1 < uSize && (pData[i + 1] == '\n' || pData[i + 1] == '\r') && pData[i + 1] != c)
            ++i;
        uStart = i + 1;
    }
    // Only text after the last break is added, so "a\n" yields the single line "a" and empty input
    // yields no lines.
    if (uStart < uSize)
        lines.emplace_back(pData + uStart, uSize - uStart);
    return lines;
}

// Success pushes nothing and failure pushes the message. Operations with values of their own push
// nil first, so a script finds the error, or nil, as the first result.
int AsyncFileOp::PushResults(lua_State* L)
{
    if (m_szError) {
        lua_pushstring(L, m_szError);
        return 1;
    }
    return 0;
}

// Clamps the request to the block and stores the count back in m_nSize, which AsyncFileRead::Main
// later adds to the position. For a block of 10 bytes, an offset of 6 and a size of 100 give a
// count of 4. A negative offset counts as 0.
const char* AsyncFileOp::ReadPart(IBlock* pBlock, int32_t nOffset)
{
    uint32_t uSize = pBlock->GetSize();
    uint32_t uOffset = nOffset < 0 ? 0 : static_cast<uint32_t>(nOffset);
    m_data.clear();
    // Reading at or past the end is not an error: it gives empty data and a size of 0. The early
    // return also keeps the subtraction below from wrapping.
    if (uOffset >= uSize) {
        m_nSize = 0;
        return nullptr;
    }
    uint32_t uCount = uSize - uOffset;
    if (m_nSize >= 0 && static_cast<uint32_t>(m_nSize) < uCount)
        uCount = static_cast<uint32_t>(m_nSize);
    // Scripts count bytes in 32-bit numbers.
    if (uCount > uint32_t(INT32_MAX))
        return TAV::FormatError(TAV::g_szErrAllocation, "a read of %u bytes", uCount);
    m_nSize = static_cast<int32_t>(uCount);
    return TAV::ReadBlockGrowing(pBlock, uOffset, uCount, m_data);
}

// Pushes nil for "no error" and then the data, so the result count is 2, or 3 for the hash format,
// which adds the byte count.
int AsyncFileOp::PushReadResults(lua_State* L, int nFormat)
{
    if (m_szError)
        return AsyncFileOp::PushResults(L);
    lua_pushnil(L);
    return 1 + PushData(L, nFormat);
}

int AsyncFileOp::PushData(lua_State* L, int nFormat)
{
    if (nFormat == 2) {
        // Empty data is given the hash 0 without calling the hash function, since data() of an
        // empty vector may be null.
        uint32_t uHash = m_data.empty() ? 0 : TAV::HashXX32(m_data.data(), m_data.size());
        // The hash is passed through a signed 32-bit number, so values above 0x7FFFFFFF reach
        // scripts as negatives: 0xFFFFFFFF arrives as -1.
        lua_pushinteger(L, static_cast<int32_t>(uHash));
        lua_pushinteger(L, static_cast<int32_t>(m_data.size()));
        return 2;
    }
    if (nFormat == 1) {
        std::vector<std::string> lines = SplitLines(m_data.data(), m_data.size());
        LuaPushStringVector(L, lines);
        return 1;
    }
    lua_pushlstring(L, m_data.empty() ? "" : m_data.data(), m_data.size());
    return 1;
}

// m_nId is meaningful only after TakeHandle succeeded, so an operation refused during ReadParams
// has nothing to release.
AsyncHandleOp::~AsyncHandleOp()
{
    if (m_bKept)
        ReleaseAsyncOpValue(m_nId);
}

// Fills m_pHandle and m_block for Main. Returns 0 on success, else the number of values pushed by
// the rejection, which ReadParams must hand on unchanged.
int AsyncHandleOp::TakeHandle(lua_State* L, const char* szName, bool bNeedOpen)
{
    m_pHandle = lua_gettop(L) >= 1 ? LuaToFileHandle(L, 1) : nullptr;
    if (!m_pHandle)
        return LuaAsyncReject(L, szName, "m_file", "file expected");
    if (bNeedOpen && !m_pHandle->m_pBlock)
        return LuaAsyncReject(L, szName, "m_file->m_pBlock", "File Closed");
    // m_pHandle is a plain pointer that Main uses after ReadParams has returned. The Lua value
    // behind it is therefore kept until the destructor releases it.
    KeepAsyncOpValue(L, 1, m_nId);
    m_bKept = true;
    // Main works on the block the handle had at this moment, even if a close has cleared
    // m_pHandle->m_pBlock in between. It is null for a closed handle when bNeedOpen is false.
    m_block = m_pHandle->m_pBlock;
    return 0;
}

int AsyncFileRead::ReadParams(lua_State* L)
{
    const char* szName = "ORB::AsyncFileRead::ReadParams";
    if (int n = TakeHandle(L, szName, true))
        return n;
    if (int n = ReadSizeOffsetFormat(L, szName, m_nSize, m_nOffset, m_nFormat))
        return n;
    return 0;
}

void AsyncFileRead::Main()
{
    if (!m_block) {
        m_szError = TAV::g_szErrFileClosed;
        return;
    }
    // -2 stands for the handle's own position. Only such reads move the position; a read at an
    // explicit offset leaves it alone.
    int32_t nOffset = m_nOffset == -2 ? m_pHandle->m_nPosition : m_nOffset;
    if ((m_szError = ReadPart(m_block.Get(), nOffset)))
        return;
    if (m_nOffset == -2) {
        // Clamps a negative position to 0 just as ReadPart did, so the new position matches the
        // bytes really read: from position 100, a read of 50 bytes ends at 150.
        const uint64_t uStart = nOffset < 0 ? 0 : uint64_t(nOffset);
        // The position is a signed 32-bit number. A read that would end beyond that range fails as
        // a whole: its data is dropped and the position stays where it was.
        if ((m_szError = CheckEnd(uStart, uint64_t(m_nSize), INT32_MAX))) {
            m_data.clear();
            return;
        }
        m_pHandle->m_nPosition = static_cast<int32_t>(uStart + uint64_t(m_nSize));
    }
}

int AsyncFileRead::PushResults(lua_State* L)
{
    return PushReadResults(L, m_nFormat);
}

int AsyncFileWrite::ReadParams(lua_State* L)
{
    const char* szName = "ORB::AsyncFileWrite::ReadParams";
    if (int n = LuaAsyncCheckArgCount(L, szName, 2))
        return n;
    if (int n = TakeHandle(L, szName, true))
        return n;
    if (!ReadData(L, 2, m_data))
        return LuaAsyncReject(L, szName, "!m_error", "string or string table expected");
    m_nSize = static_cast<int32_t>(m_data.size());
    ReadNumber(L, 3, m_nOffset);
    // Lua truth applies: a missing argument or nil means no flush, while the number 0 counts as
    // true.
    m_bFlush = lua_toboolean(L, 4);
    return 0;
}

void AsyncFileWrite::Main()
{
    CountWriteOnExit counted;
    if (!m_block) {
        m_szError = TAV::g_szErrFileClosed;
        return;
    }
    const int32_t nPosition = m_nOffset == -2 ? m_pHandle->m_nPosition : m_nOffset;
    // -1 appends at the current end, -2 writes at the handle's position, and other negative values
    // start at 0.
    const uint64_t uStart = m_nOffset == -1 ? m_block->GetSize() : nPosition < 0 ? 0 : uint64_t(nPosition);
    // The limit depends on where the end is stored: a write at the handle's position must end
    // within int32_t, other writes within the block's 32-bit size. The unsigned sums of offset and
    // size below rely on this check not to wrap.
    if ((m_szError = CheckEnd(uStart, m_data.size(), m_nOffset == -2 ? INT32_MAX : UINT32_MAX)))
        return;
    uint32_t uOffset = static_cast<uint32_t>(uStart);
    uint32_t uSize = static_cast<uint32_t>(m_data.size());
    // The block is only ever grown: writing 5 bytes at offset 2 of a 10-byte block keeps its size
    // and the bytes after the written part.
    if (m_block->GetSize() < uOffset + uSize && (m_szError = m_block->SetSize(uOffset + uSize)))
        return;
    if (uSize && (m_szError = m_block->Write(uOffset, m_data.data(), uSize)))
        return;
    // Reached only after a successful write, so a failed one leaves the position unchanged.
    // Appends and writes at explicit offsets do not move it.
    if (m_nOffset == -2)
        m_pHandle->m_nPosition = static_cast<int32_t>(uOffset + uSize);
    if (m_bFlush)
        m_block->Flush();
}

int AsyncFileOpen::ReadParams(lua_State* L)
{
    const char* szName = "ORB::AsyncFileOpen::ReadParams";
    if (int n = ReadFileNameArg(L, szName, 1, m_name))
        return n;
    if (lua_type(L, 2) == LUA_TSTRING)
        m_mode = lua_tostring(L, 2);
    m_bCreatePath = lua_toboolean(L, 3);
    return 0;
}

void AsyncFileOpen::Main()
{
    // Checked before any folder is created, so a refused name leaves no new folders behind.
    if ((m_szError = TAV::CheckOpenForChange(m_name.c_str(), TAV::FS::ParseOpenMode(m_mode.c_str()))))
        return;
    if (m_bCreatePath) {
        std::string folder, name, ext;
        TAV::SplitPath(m_name.c_str(), folder, name, ext);
        // A bare file name has no folder part, and there is nothing to create.
        if (!folder.empty() && (m_szError = TAV::FS::CreateFolder(folder.c_str())))
            return;
    }
    m_szError = TAV::FS::Open(m_block, m_name.c_str(), TAV::FS::ParseOpenMode(m_mode.c_str()));
    // An appending handle starts at the end, which must be a position it can hold.
    if (!m_szError && m_block && m_mode.find('a') != std::string::npos &&
        (m_szError = CheckEnd(m_block->GetSize(), 0, INT32_MAX)))
        m_block = nullptr;
}

int AsyncFileOpen::PushResults(lua_State* L)
{
    if (m_szError)
        return AsyncFileOp::PushResults(L);
    // An open that reported no error but gave no block is logged and returned to the script as an
    // error instead of a handle without a file.
    if (!m_block) {
        LuaReportError(1, L, "ORB::AsyncFileOpen::PushResults: block");
        lua_pushstring(L, TAV::g_szErrFileClosed);
        return 1;
    }
    bool bAppend = m_mode.find('a') != std::string::npos;
    lua_pushnil(L);
    // An appending handle starts at the file's size, which Main has checked against INT32_MAX;
    // other modes start at 0. The 'a' and 't' are looked for anywhere in the mode text.
    LuaPushFileHandle(L, m_block.Get(), bAppend ? static_cast<int32_t>(m_block->GetSize()) : 0,
        m_mode.find('t') != std::string::npos, m_name.c_str());
    return 2;
}

int AsyncFileClose::ReadParams(lua_State* L)
{
    if (int n = LuaAsyncCheckArgCount(L, "ORB::AsyncFileClose::ReadParams", 1))
        return n;
    // An already closed handle is accepted, so closing twice is not an error: Main finds no block
    // and does nothing.
    return TakeHandle(L, "ORB::AsyncFileClose::ReadParams", false);
}

void AsyncFileClose::Main()
{
    // The handle's fields are cleared before its reference is released, so the handle never points
    // at a block it no longer holds. Later operations that need an open file are then refused by
    // TakeHandle.
    if (TAV::IBlock* p = m_pHandle->m_pBlock) {
        m_pHandle->m_pBlock = nullptr;
        m_pHandle->m_nPosition = 0;
        p->Release();
    }
}

int AsyncFileFlush::ReadParams(lua_State* L)
{
    if (int n = LuaAsyncCheckArgCount(L, "ORB::AsyncFileFlush::ReadParams", 1))
        return n;
    return TakeHandle(L, "ORB::AsyncFileFlush::ReadParams", false);
}

void AsyncFileFlush::Main()
{
    // Flushing a closed handle does nothing and succeeds.
    if (m_block)
        m_szError = m_block->Flush();
}

int AsyncStringToFile::ReadParams(lua_State* L)
{
    const char* szName = "ORB::AsyncStringToFile::ReadParams";
    if (int n = ReadFileNameArg(L, szName, 2, m_name))
        return n;
    if (!ReadData(L, 2, m_data))
        return LuaAsyncReject(L, szName, "!m_error", "string or string table expected");
    m_nSize = static_cast<int32_t>(m_data.size());
    ReadNumber(L, 3, m_nOffset);
    int32_t nTime = 0;
    // A missing or zero timestamp leaves m_uTimestamp without effect, as Main sets the time only
    // for a nonzero value.
    if (ReadNumber(L, 4, nTime))
        m_uTimestamp = static_cast<uint32_t>(nTime);
    m_nCompression = luaL_checkoption(L, 5, "none", g_compressions);
    return 0;
}

void AsyncStringToFile::Main()
{
    CountWriteOnExit counted;
    if (m_nOffset != -2)
        m_nCompression = 0;  // only whole files are written compressed
    RefPtr<IBlock> block;
    if ((m_szError = TAV::CheckChangeablePath(m_name.c_str())))
        return;
    if ((m_szError = TAV::FS::Open(block, m_name.c_str(), m_nOffset == -2 ? 0x3F : 0x37)))
        return;
    // inner keeps the file block while the codec constructors replace block with a wrapper around
    // it.
    RefPtr<IBlock> inner = block;
    if (m_nCompression == 1)
        m_szError = TAV::CreateZlibBlock(block, inner, 0x8000, -1);
    else if (m_nCompression == 2)
        m_szError = TAV::CreateLZSSBlock(block, inner);
    else if (m_nCompression == 3)
        m_szError = TAV::CreateLZISBlock(block, inner);
    // Drops the extra reference so that block is the only one this function holds. Otherwise
    // resetting block further down would not let go of the file before the timestamp is set.
    inner = nullptr;
    if (m_szError)
        return;
    uint32_t uOffset = m_nOffset == -2 ? 0 : m_nOffset == -1 ? block->GetSize() : static_cast<uint32_t>(m_nOffset);
    // Corrects the cast above, which would turn -5 into 4294967291. Values below -2 start at the
    // beginning, as in AsyncFileWrite.
    if (m_nOffset < -2)
        uOffset = 0;
    // Must precede the uOffset + uSize sums below, which are 32-bit and would wrap otherwise.
    if ((m_szError = CheckEnd(uOffset, m_data.size(), UINT32_MAX)))
        return;
    uint32_t uSize = static_cast<uint32_t>(m_data.size());
    if (block->GetSize() < uOffset + uSize && (m_szError = block->SetSize(uOffset + uSize)))
        return;
    if (uSize && (m_szError = block->Write(uOffset, m_data.data(), uSize)))
        return;
    // The order matters for the timestamp too: bytes written after it was set would give the file
    // a new modification time.
    block = nullptr;  // completes a compressed stream
    if (m_uTimestamp)
        m_szError = TAV::FS::SetModificationTimestamp(m_name.c_str(), m_uTimestamp);
}

int AsyncFileToString::ReadParams(lua_State* L)
{
    const char* szName = "ORB::AsyncFileToString::ReadParams";
    if (int n = ReadFileNameArg(L, szName, 1, m_name))
        return n;
    if (int n = ReadSizeOffsetFormat(L, szName, m_nSize, m_nOffset, m_nFormat))
        return n;
    m_bRaw = lua_toboolean(L, 5);
    return 0;
}

void AsyncFileToString::Main()
{
    RefPtr<IBlock> block;
    if ((m_szError = TAV::FS::Open(block, m_name.c_str(), m_bRaw ? 0x71 : 0x31)))
        return;
    // There is no handle here, so -2, which means the handle's position in AsyncFileRead, is
    // clamped to 0 like any negative offset.
    m_szError = ReadPart(block.Get(), m_nOffset);
}

int AsyncFileToString::PushResults(lua_State* L)
{
    return PushReadResults(L, m_nFormat);
}

int AsyncCopyFile::ReadParams(lua_State* L)
{
    std::string mode;
    // The third argument may be absent, which leaves mode empty. Any text other than "raw" or
    // "zlib" sets neither flag and is not refused.
    if (ReadLuaArgsOpt<std::string, std::string, std::string>(L, 2, m_source, m_dest, mode).m_szError)
        return LuaAsyncReject(L, "ORB::AsyncCopyFile::ReadParams", "", "bad params");
    m_bRaw = mode == "raw";
    m_bZlib = mode == "zlib";
    return 0;
}

void AsyncCopyFile::Main()
{
    CountWriteOnExit counted;
    // Only the destination is checked, since the source is just read.
    if ((m_szError = TAV::CheckChangeablePath(m_dest.c_str())))
        return;
    m_szError = TAV::FS::CopyFile(m_source.c_str(), m_dest.c_str(), m_bRaw, m_bZlib);
}

int AsyncMountPack::ReadParams(lua_State* L)
{
    // The mount point and pack are required. Absent options or memory size leave the members at
    // their initial values, but a nil in their place is refused as a wrong type.
    if (ReadLuaArgsOpt<std::string, std::string, std::string, int>(L, 2, m_mount, m_pack, m_options, m_nMemSize)
            .m_szError)
        return LuaAsyncReject(L, "ORB::AsyncMountPack::ReadParams", "", "bad params");
    return 0;
}

void AsyncMountPack::Main()
{
    m_szError = TAV::FS::MountPack(m_mount.c_str(), m_pack.c_str(), m_options.c_str(), m_nMemSize);
}

int AsyncPathOp::ReadParams(lua_State* L)
{
    // Takes exactly one argument, so a surplus one is refused here, unlike in the operations read
    // by ReadLuaArgsOpt.
    if (ReadLuaArgs<std::string>(L, m_path).m_szError)
        return LuaAsyncReject(L, Name(), "", "bad params");
    return 0;
}

void AsyncUnmount::Main()
{
    m_szError = TAV::FS::Unmount(m_path.c_str());
}

void AsyncCreatePath::Main()
{
    if ((m_szError = TAV::CheckChangeablePath(m_path.c_str())))
        return;
    m_szError = TAV::FS::CreateFolder(m_path.c_str());
}

void AsyncFileDelete::Main()
{
    CountWriteOnExit counted;
    if ((m_szError = TAV::CheckChangeablePath(m_path.c_str())))
        return;
    m_szError = TAV::FS::Delete(m_path.c_str());
}

// Arguments that are missing or not strings are skipped without an error, leaving the member's
// initial value in force.
int AsyncListFiles::ReadParams(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING)
        m_folder = lua_tostring(L, 1);
    if (lua_type(L, 2) == LUA_TSTRING)
        m_mask = lua_tostring(L, 2);
    if (lua_type(L, 3) == LUA_TSTRING)
        m_options = lua_tostring(L, 3);
    return 0;
}

void AsyncListFiles::Main()
{
    // Options are found as substrings, so they may be combined in one text with any separator,
    // such as "recursive,size".
    auto Has = [this](const char* sz) { return m_options.find(sz) != std::string::npos; };
    bool bFolders = Has("folders"), bAttr = Has("attributes"), bSize = Has("size"), bTime = Has("modified");
    TAV::FS::LockGuard lock;
    RefPtr<TAV::FS::IEnum> e;
    if ((m_szError = TAV::FS::EnumFolder(e, m_folder.c_str(), Has("recursive"))))
        return;
    size_t uPrefix = 0;
    // Length to cut from the front of each path. Both "data" and "data/" give 5, so "data/a/b.txt"
    // becomes "a/b.txt". For the root nothing is cut.
    if (Has("relative") && !m_folder.empty() && m_folder != "/" && m_folder != "\\")
        uPrefix = m_folder.size() + (m_folder.back() == '/' || m_folder.back() == '\\' ? 0 : 1);
    while (e->IsValid()) {
        bool bIsFolder = (e->GetAttributes() & TAV::FS::faDirectory) != 0;
        // "folders" switches the listing from files to folders; one call never returns both.
        if (bIsFolder == bFolders && TAV::WildcardMatch(e->GetName(), m_mask.c_str())) {
            const char* szPath = e->GetPath();
            // The length test keeps the pointer from moving past the end of a path shorter than
            // the prefix; such a path is listed whole.
            m_names.push_back(strlen(szPath) >= uPrefix ? szPath + uPrefix : szPath);
            // The optional values are added in the same step as the name, so entry k of each
            // filled list belongs to name k.
            if (bAttr)
                m_attributes.push_back(static_cast<int32_t>(e->GetAttributes()));
            if (bSize)
                m_sizes.push_back(static_cast<int32_t>(e->GetSize()));
            if (bTime)
                m_modified.push_back(static_cast<int32_t>(e->GetModificationTimestamp()));
        }
        // If the walk fails midway, PushResults returns only the error and the names gathered so
        // far are not passed on.
        if ((m_szError = e->Next()))
            return;
    }
}

int AsyncListFiles::PushResults(lua_State* L)
{
    if (m_szError)
        return AsyncFileOp::PushResults(L);
    lua_pushnil(L);
    LuaPushStringVector(L, m_names);
    const std::pair<const char*, std::vector<int32_t>*> fields[] = {
        {"attributes", &m_attributes}, {"size", &m_sizes}, {"modified", &m_modified}};
    // The lists become named fields of the table of names, which lies at -2 once the array is
    // pushed. An empty list sets no field, so a script that asked for sizes finds nil when nothing
    // matched.
    for (const auto& [szField, pValues] : fields)
        if (!pValues->empty()) {
            LuaPushIntArray(L, pValues->data(), static_cast<int>(pValues->size()));
            lua_setfield(L, -2, szField);
        }
    return 2;
}

int AsyncPack::ReadParams(lua_State* L)
{
    if (ReadLuaArgsOpt<std::string, std::vector<std::string>, bool>(L, 2, m_pack, m_files, m_bFlat).m_szError)
        return LuaAsyncReject(L, "ORB::AsyncPack::ReadParams", "", "bad params");
    return 0;
}

void AsyncPack::Main()
{
    CountWriteOnExit counted;
    std::vector<std::string> names;
    // path is a reference, so the slashes are changed in m_files itself, and WritePack gets the
    // same spelling on both sides.
    for (std::string& path : m_files) {
        for (char& c : path)
            if (c == '\\')
                c = '/';
        size_t uSlash = path.rfind('/');
        // names stays parallel to m_files: entry k is the name in the pack for file k. With
        // m_bFlat "a/b/c.txt" is stored as "c.txt", so files of the same name in different folders
        // share an entry name.
        names.push_back(m_bFlat && uSlash != std::string::npos ? path.substr(uSlash + 1) : path);
    }
    if ((m_szError = TAV::CheckChangeablePath(m_pack.c_str())))
        return;
    m_szError = TAV::FS::WritePack(m_pack.c_str(), m_files, names);
}

int AsyncUnpack::ReadParams(lua_State* L)
{
    if (ReadLuaArgsOpt<std::string, std::string>(L, 1, m_pack, m_dest).m_szError)
        return LuaAsyncReject(L, "ORB::AsyncUnpack::ReadParams", "", "bad params");
    return 0;
}

void AsyncUnpack::Main()
{
    CountWriteOnExit counted;
    RefPtr<IBlock> file;
    RefPtr<TAV::IPool> pool;
    RefPtr<TAV::IFileSystem> pack;
    if ((m_szError = TAV::FS::Open(file, m_pack.c_str(), 0x31)))
        return;
    if ((m_szError = TAV::OpenBlockPool(pool, file)))
        return;
    TAV::CreatePackFS(pack, pool);
    std::string prefix;
    if (!m_dest.empty() && (m_szError = TAV::CheckChangeablePath(m_dest.c_str())))
        return;
    // prefix is either empty or ends in '/', so an entry's path can be appended directly: "out\x"
    // becomes "out/x/".
    if (!m_dest.empty()) {
        prefix = m_dest;
        for (char& c : prefix)
            if (c == '\\')
                c = '/';
        if (prefix.back() != '/')
            prefix += '/';
        if ((m_szError = TAV::FS::CreateFolder(prefix.c_str())))
            return;
    }
    RefPtr<TAV::FS::IEnum> e;
    if ((m_szError = TAV::FS::EnumSpecificFS(e, pack)))
        return;
    // Entries are first collected and checked, then written. One refused entry therefore ends the
    // operation before any entry of the pack is created.
    std::vector<std::string> folders, files;
    while (e->IsValid()) {
        std::string path = e->GetPath();
        bool bFolder = (e->GetAttributes() & TAV::FS::faDirectory) != 0;
        if (!(bFolder && strcmp(e->GetName(), "..!") == 0)) {
            // A crafted pack must not reach outside the destination.
            if (IsUnsafeEntry(path) || PassesALink(prefix, path)) {
                m_szError = TAV::FormatError(TAV::g_szErrInvalidParameter,
                    "pack \"%s\": entry \"%s\" leaves the destination", m_pack.c_str(), path.c_str());
                return;
            }
            (bFolder ? folders : files).push_back(path);
        }
        if ((m_szError = e->Next()))
            return;
    }
    // Folders come before files so that the targets' parent folders exist when the files are
    // opened.
    for (const std::string& folder : folders) {
        std::string target = (prefix + folder).substr(0, 1023);
        if ((m_szError = TAV::FS::CreateFolder(target.c_str())))
            return;
    }
    for (const std::string& path : files) {
        // Declared inside the loop so that the blocks of one file are released before the next is
        // opened.
        RefPtr<IBlock> src, plain, dst;
        if ((m_szError = pack->Open(src, path.c_str(), 0x31)))
            return;
        if ((m_szError = TAV::FS::UnwrapCodec(src, plain)))
            return;
        std::string target = prefix + path;
        if ((m_szError = TAV::FS::Open(dst, target.c_str(), 0x0E)))
            return;
        if ((m_szError = TAV::CopyBlock(plain, dst)))
            return;
        // Recorded only after the copy succeeded. After a later failure the files already written
        // stay on disk, but the script receives the error without this list.
        m_written.push_back(target);
    }
    m_szError = TAV::FS::Flush();
}

int AsyncUnpack::PushResults(lua_State* L)
{
    if (m_szError)
        return AsyncFileOp::PushResults(L);
    lua_pushnil(L);
    LuaPushStringVector(L, m_written);
    return 2;
}

// Shared by the set and get operations. The value at index 3 is optional, and the get operation
// overwrites m_uValue with what it finds.
int AsyncSetFileAttribute::ReadAttributeParams(lua_State* L, const char* szName)
{
    if (int n = ReadFileNameArg(L, szName, 2, m_name))
        return n;
    m_nAttribute = luaL_checkoption(L, 2, "timestamp", g_attributes);
    int32_t nValue = 0;
    if (ReadNumber(L, 3, nValue))
        m_uValue = static_cast<uint32_t>(nValue);
    return 0;
}

int AsyncSetFileAttribute::ReadParams(lua_State* L)
{
    return ReadAttributeParams(L, "ORB::AsyncSetFileAttribute::ReadParams");
}

void AsyncSetFileAttribute::Main()
{
    if (m_nAttribute == 1)
        m_szError = "Set size not supported, yet";
    else if (m_uValue)
        m_szError = TAV::FS::SetModificationTimestamp(m_name.c_str(), m_uValue);
}

// Pushes an explicit nil on success, where the base version pushes nothing.
int AsyncSetFileAttribute::PushResults(lua_State* L)
{
    if (m_szError)
        return AsyncFileOp::PushResults(L);
    lua_pushnil(L);
    return 1;
}

int AsyncGetFileAttribute::ReadParams(lua_State* L)
{
    return ReadAttributeParams(L, "ORB::AsyncGetFileAttribute::ReadParams");
}

void AsyncGetFileAttribute::Main()
{
    if (m_nAttribute == 1) {
        m_uValue = TAV::FS::GetFileSize(m_name.c_str(), false);
        // A size of 0 can mean an empty file or a missing one, so only then is existence asked for
        // separately.
        if (m_uValue == 0 && !TAV::FS::Exists(m_name.c_str()))
            m_szError = TAV::g_szErrFileNotFound;
    } else {
        m_szError = TAV::FS::GetModificationTimestamp(m_name.c_str(), m_uValue);
    }
}

int AsyncGetFileAttribute::PushResults(lua_State* L)
{
    if (m_szError)
        return AsyncFileOp::PushResults(L);
    lua_pushnil(L);
    // Values above 2147483647 reach the script as negatives: 3000000000 arrives as -1294967296.
    // Passing that number back to the set operation restores the same unsigned value.
    lua_pushinteger(L, static_cast<int32_t>(m_uValue));
    return 2;
}

}  // namespace ORB
