// The resource file system and the table of blobs linked into the executable.
#include "Tav/FS/fsResourceFS.h"

#include "Tav/Core/crCaseFold.h"

namespace TAV {

namespace {

// Identifies the table in a running build; tests read it back through the file system.
const char s_szBuildTag[] = "TAV resource table 1";

}  // namespace

const ResourceBlob g_aLinkedResources[] = {
    {"BUILDTAG", s_szBuildTag, sizeof(s_szBuildTag) - 1},
    {nullptr, nullptr, 0},
};

namespace {

// The program's read-only data: writing through the block would fault, so it is refused.
class CResourceBlock : public CStaticMemBlock {
public:
    explicit CResourceBlock(const ResourceBlob* pBlob)
        : CStaticMemBlock(const_cast<void*>(pBlob->pData), pBlob->uSize), m_szName(pBlob->szName)
    {
    }
    const char* Write(uint32_t, const void*, uint32_t) override
    {
        return FormatError(g_szErrWriteProtect, "%s is write protected", m_szName);
    }

private:
    const char* m_szName;
};

class CResourceFS : public IFileSystem {
public:
    explicit CResourceFS(const ResourceBlob* pTable) : m_pTable(pTable) {}

    const ResourceBlob* Find(const char* szName)
    {
        for (const ResourceBlob* p = m_pTable; p->szName; ++p)
            if (EqualNoCaseAscii(p->szName, szName))
                return p;
        return nullptr;
    }

    const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode) override
    {
        out.Reset();
        // The bytes are the program's read-only data: a block that may write would fault on them.
        if (!(uMode & FS::omRead) || (uMode & (FS::omWrite | FS::omTruncate)))
            return FormatError(g_szErrAccessDenied, "File Operation is not allowed in ResourceFS");
        const ResourceBlob* pBlob = Find(szPath);
        if (!pBlob)
            return FormatError(g_szErrFileNotFound, "%s", szPath);
        out = new CResourceBlock(pBlob);
        return nullptr;
    }

    const char* FindFirst(RefPtr<FS::IEnum>&, const char*) override { return NotImplemented(); }
    bool Exists(const char* szPath) override { return Find(szPath) != nullptr; }
    uint32_t GetSize(const char* szPath) override
    {
        const ResourceBlob* pBlob = Find(szPath);
        return pBlob ? pBlob->uSize : 0;
    }
    const char* Delete(const char*) override { return g_szErrWriteProtect; }
    const char* Move(const char*, const char*) override { return g_szErrWriteProtect; }
    const char* GetAttributes(uint32_t& uAttributes, const char*) override
    {
        uAttributes = 0;
        return NotImplemented();
    }
    const char* SetAttributes(const char*, uint32_t, uint32_t) override { return g_szErrWriteProtect; }
    const char* CreateFolder(const char*) override { return g_szErrWriteProtect; }
    const char* GetMemoryView(const char*, const void*& pData, uint32_t& uSize) override
    {
        pData = nullptr;
        uSize = 0;
        return NotImplemented();
    }
    const char* Flush() override { return NotImplemented(); }
    void GetInnerFS(RefPtr<IFileSystem>& out) override { out.Reset(); }

private:
    static const char* NotImplemented() { return FormatError(g_szErrFileSystem, "Not Implemented"); }

    const ResourceBlob* m_pTable;
};

}  // namespace

void CreateResourceFS(const ResourceBlob* pTable, RefPtr<IFileSystem>& out)
{
    out = new CResourceFS(pTable);
}

}  // namespace TAV
