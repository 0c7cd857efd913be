// The pack file system: folders and files stored as blocks of a block pool (".qpk" packs).
#pragma once

#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPool.h"

#include <memory>
#include <string>
#include <vector>

namespace TAV {

// Directory blocks are packed entries {u32 handle, u32 attributes, u16 name length, name}.
// Lookups and changes run under the facade lock of the callers; the open-file list is guarded by
// g_csRefCount. Looked-up folders stay cached (512 by default) and reach the pool when they leave
// the cache, on Flush and at destruction.
class CPackFS : public virtual IFileSystem
{
public:
    class CDir;
    class CBlock;
    class CEnum;

    explicit CPackFS(RefPtr<IPool> pPool);
    ~CPackFS() override;
    virtual void SetDirCacheSize(uint32_t uCount);

    const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode) override;
    const char* FindFirst(RefPtr<FS::IEnum>& out, const char* szFolder) override;
    bool Exists(const char* szPath) override;
    uint32_t GetSize(const char*) override { return 0; }
    const char* Delete(const char* szPath) override;
    const char* Move(const char* szFrom, const char* szTo) override;
    const char* GetAttributes(uint32_t& uAttributes, const char* szPath) override;
    const char* SetAttributes(const char* szPath, uint32_t uSet, uint32_t uClear) override;
    const char* CreateFolder(const char* szPath) override;
    const char* GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize) override;
    const char* Flush() override;
    void GetInnerFS(RefPtr<IFileSystem>& out) override { out.Reset(); }

    IPool* GetPool() const { return m_pPool.Get(); }
    void Unlink(CBlock* pBlock);
    void Unlink(CEnum* pEnum);

private:
    using DirPtr = std::shared_ptr<CDir>;
    const char* Lookup(const std::string& sPath, bool bCreate, DirPtr& out);
    const char* LoadDir(uint32_t uHandle, const std::string& sPath, DirPtr& out);
    void CacheInsert(const DirPtr& pDir);
    // Splits at the last '/' that is not the final character and looks up the parent.
    const char* FindParent(const char* szPath, DirPtr& parent, std::string& sName);
    // FindParent for an existing entry, with the entry's index in the parent; "file not found" for
    // none.
    const char* FindEntry(const char* szPath, DirPtr& parent, std::string& sName, int64_t& nAt);

    RefPtr<IPool> m_pPool;
    std::vector<CBlock*> m_OpenFiles;
    std::vector<CEnum*> m_Enums;
    std::vector<DirPtr> m_Cache;  // most recently used first
    uint32_t m_uCacheLimit = 512;
};

void CreatePackFS(RefPtr<IFileSystem>& out, RefPtr<IPool> pPool);

// Walks every folder of a pack from its root and refuses names that could leave their mount
// ("..", ".", a '/' or '\' inside a name), malformed folder blocks, missing handles and cycles.
const char* CheckPackTree(IPool* pPool);

} // namespace TAV
