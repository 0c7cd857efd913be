// Asynchronous file operations for scripts: whole-file reads and writes, copies, listings, packs, mounts and attributes.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Orb/Script/luaAsyncOp.h"
#include "Tav/FS/fsBlock.h"

namespace ORB {

// Counts the file writes scripts make, through the io library or the operations below (raised
// once the write is done, on whichever thread made it), so that line bytes the io library keeps
// are known to be stale.
extern std::atomic<uint64_t> g_uLuaIoWriteGeneration;

// The common part of every file operation: the work's error, the data and its digest.
class AsyncFileOp : public AsyncTaskOp {
public:
    // With an error: the error text alone; otherwise nothing.
    int PushResults(lua_State* L) override;

protected:
    // Reads min(nSize, size - nOffset) bytes of the block (all remaining for -2) into m_data.
    const char* ReadPart(TAV::IBlock* pBlock, int32_t nOffset);
    // Pushes m_data as format 0 "string", 1 "lines" or 2 "hash"; returns the count.
    int PushData(lua_State* L, int nFormat);
    // The results of a read: the error text alone, or nil followed by m_data in nFormat.
    int PushReadResults(lua_State* L, int nFormat);

    const char* m_szError = nullptr;
    std::vector<char> m_data;
    int32_t m_nSize = -2;
    uint32_t m_nHash = 0;
};

struct TFileHandle;

// An operation on a script file handle. The handle is kept alive while the operation exists, and
// the operation holds its own reference to the handle's block.
class AsyncHandleOp : public AsyncFileOp {
public:
    ~AsyncHandleOp() override;

protected:
    // Takes the handle at index 1; the number of pushed values (an error text) or 0.
    int TakeHandle(lua_State* L, const char* szName, bool bNeedOpen);

    TFileHandle* m_pHandle = nullptr;
    TAV::RefPtr<TAV::IBlock> m_block;
    bool m_bKept = false;
};

class AsyncFileRead : public AsyncHandleOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;
    int PushResults(lua_State* L) override;

private:
    int32_t m_nOffset = -2;
    int m_nFormat = 0;
};

class AsyncFileWrite : public AsyncHandleOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;

private:
    int32_t m_nOffset = -2;
    bool m_bFlush = false;
};

class AsyncFileOpen : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;
    int PushResults(lua_State* L) override;

private:
    std::string m_name;
    std::string m_mode = "r";
    bool m_bCreatePath = false;
    TAV::RefPtr<TAV::IBlock> m_block;
};

class AsyncFileClose : public AsyncHandleOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;
};

class AsyncFileFlush : public AsyncHandleOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;
};

class AsyncStringToFile : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;

private:
    std::string m_name;
    int32_t m_nOffset = -2;
    uint32_t m_uTimestamp = 0;
    int m_nCompression = 0;
};

class AsyncFileToString : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;
    int PushResults(lua_State* L) override;

private:
    std::string m_name;
    int32_t m_nOffset = 0;
    bool m_bRaw = false;
    int m_nFormat = 0;
};

class AsyncCopyFile : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;

private:
    std::string m_source, m_dest;
    bool m_bRaw = false, m_bZlib = false;
};

class AsyncMountPack : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;

private:
    std::string m_mount, m_pack, m_options;
    int32_t m_nMemSize = 0;
};

// One path argument and one facade call: AsyncUnmount, AsyncCreatePath, AsyncFileDelete.
class AsyncPathOp : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;

protected:
    virtual const char* Name() const = 0;
    std::string m_path;
};

class AsyncUnmount : public AsyncPathOp {
public:
    void Main() override;

private:
    const char* Name() const override { return "ORB::AsyncUnmount::ReadParams"; }
};

class AsyncCreatePath : public AsyncPathOp {
public:
    void Main() override;

private:
    const char* Name() const override { return "ORB::AsyncCreatePath::ReadParams"; }
};

class AsyncFileDelete : public AsyncPathOp {
public:
    void Main() override;

private:
    const char* Name() const override { return "ORB::AsyncFileDelete::ReadParams"; }
};

class AsyncListFiles : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;
    int PushResults(lua_State* L) override;

private:
    std::string m_folder, m_mask = "*", m_options;
    std::vector<std::string> m_names;
    std::vector<int32_t> m_attributes, m_sizes, m_modified;
};

class AsyncPack : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;

private:
    std::string m_pack;
    std::vector<std::string> m_files;
    bool m_bFlat = false;
};

// Refuses entries that would land outside the destination (".." components, absolute paths).
class AsyncUnpack : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;
    int PushResults(lua_State* L) override;

private:
    std::string m_pack, m_dest;
    std::vector<std::string> m_written;
};

class AsyncSetFileAttribute : public AsyncFileOp {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;
    int PushResults(lua_State* L) override;

protected:
    // Reads name, attribute and value; nullptr-free report names per class.
    int ReadAttributeParams(lua_State* L, const char* szName);
    std::string m_name;
    int m_nAttribute = 0;
    uint32_t m_uValue = 0;
};

class AsyncGetFileAttribute : public AsyncSetFileAttribute {
public:
    int ReadParams(lua_State* L) override;
    void Main() override;
    int PushResults(lua_State* L) override;
};

// Cuts data into lines at '\n' and '\r' ("\r\n" and "\n\r" are one break; a final break adds no
// empty line).
std::vector<std::string> SplitLines(const char* pData, size_t uSize);

}  // namespace ORB
