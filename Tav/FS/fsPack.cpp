// The pack file system: folder blocks, the folder cache, open files, enumerators and the pack check.
#include "Tav/FS/fsPack.h"

#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace TAV {

namespace {

// Stores a folder tree in the blocks of an IPool. A folder is a block of packed entries, each a
// ten-byte little-endian header (handle 4, attributes 4, name length 2) followed by the name; the
// handle leads to the block of the file or subfolder. Path calls split off the last name in
// FindParent, reach the parent through Lookup and its cache of CDir objects, and edit the entry
// bytes there. Edits reach the pool only when a CDir is written back, by Flush or on its
// destruction. CBlock and CEnum objects are tracked in lists for sharing checks and renames.
const uint32_t kEntryHeader = 10;

// sPrefix is sPath or sPath's leading folders ("" is the root and prefixes everything).
bool IsPathPrefix(const std::string& sPrefix, const std::string& sPath)
{
    if (sPrefix.empty())
        return true;
    if (sPrefix.size() > sPath.size() || !EqualNoCaseAscii(sPrefix.data(), sPrefix.size(), sPath.data(), sPrefix.size()))
        return false;
    // The match must end at a component boundary: "data/a" is a prefix of "data/a/b" but not of
    // "data/ab".
    return sPrefix.size() == sPath.size() || sPath[sPrefix.size()] == '/';
}

// Checks that a folder block is a whole number of well-formed entries.
const char* CheckEntries(const std::vector<uint8_t>& bytes, uint32_t uHandle)
{
    size_t uAt = 0;
    while (uAt < bytes.size()) {
        if (bytes.size() - uAt < kEntryHeader)
            return FormatError(g_szErrInvalidFormat, "folder block %u ends inside an entry", uHandle);
        uint16_t uLen = LoadLE16(&bytes[uAt + 8]);
        // The header is known to fit by now, so the subtraction cannot wrap. With 14 bytes left
        // and a name length of 5, only 4 remain after the header and the block is refused.
        // CDir::Find and the enumerator read names without such a check and depend on this one.
        if (!uLen || bytes.size() - uAt - kEntryHeader < uLen)
            return FormatError(g_szErrInvalidFormat, "folder block %u has a name of %u bytes past its end", uHandle,
                               uLen);
        uAt += kEntryHeader + uLen;
    }
    return nullptr;
}

} // namespace

// A folder held in memory: a copy of its block in m_Bytes, changed in place and marked dirty. It
// is shared through DirPtr, so one dropped from the cache lives on, and is written back, only when
// its last user lets go.
class CPackFS::CDir
{
public:
    CDir(RefPtr<IPool> pPool, uint32_t uHandle, std::string sPath)
        : m_pPool(std::move(pPool)), m_uHandle(uHandle), m_sPath(std::move(sPath))
    {
    }
    virtual ~CDir()
    {
        // A destructor cannot return the error, so it goes to the log. Call WriteBack directly, as
        // Flush does, where the result matters.
        if (const char* szErr = WriteBack())
            g_LogSystem.Printf("Tav/fsPack: writing folder '%s' back failed: %s %s", m_sPath.c_str(), szErr,
                               GetThreadErrorText() ? GetThreadErrorText() : "");
    }

    const char* WriteBack()
    {
        if (!m_bDirty)
            return nullptr;
        RefPtr<IBlock> block;
        if (const char* szErr = m_pPool->OpenBlock(block, m_uHandle))
            return szErr;
        // The size is set first so that a shrunken folder leaves no old entries behind its new
        // end. An emptied folder ends up with size 0, which Delete takes as the sign that it may
        // go.
        if (const char* szErr = block->SetSize(uint32_t(m_Bytes.size())))
            return szErr;
        if (!m_Bytes.empty())
            if (const char* szErr = block->Write(0, m_Bytes.data(), uint32_t(m_Bytes.size())))
                return szErr;
        // Cleared only after everything was written, so a failed write-back is tried again by the
        // next Flush or by the destructor.
        m_bDirty = false;
        return nullptr;
    }

    // Offset of the entry, or -1.
    int64_t Find(const char* pName, size_t uLen) const
    {
        size_t uAt = 0;
        // A linear walk from entry to entry, ignoring ASCII case. The offset it returns holds only
        // until the next Add or Remove on this folder.
        while (uAt + kEntryHeader <= m_Bytes.size()) {
            uint16_t uNameLen = LoadLE16(&m_Bytes[uAt + 8]);
            if (EqualNoCaseAscii(reinterpret_cast<const char*>(&m_Bytes[uAt + kEntryHeader]), uNameLen, pName, uLen))
                return int64_t(uAt);
            uAt += kEntryHeader + uNameLen;
        }
        return -1;
    }
    uint32_t HandleAt(int64_t nAt) const { return LoadLE32(&m_Bytes[size_t(nAt)]); }
    uint32_t AttributesAt(int64_t nAt) const { return LoadLE32(&m_Bytes[size_t(nAt) + 4]); }

    // Appends an entry without looking for a duplicate, so callers run Find first. A uHandle of 0
    // is replaced by a new one from the pool; any other value is kept, which is how Move and
    // SetAttributes put an existing block back under an entry.
    const char* Add(const char* pName, size_t uLen, uint32_t uAttributes, uint32_t& uHandle)
    {
        // The upper bound is what the 16-bit length field can hold, and an empty name would be
        // refused by CheckEntries on the next load.
        if (uLen < 1 || uLen > 65535)
            return FormatError(g_szErrFileSystem, "invalid name %.*s or name length %d", int(std::min<size_t>(uLen, 64)),
                               pName, int(uLen));
        if (!uHandle)
            if (const char* szErr = m_pPool->NewHandle(uHandle))
                return szErr;
        size_t uAt = m_Bytes.size();
        // Spare room grows with the folder so that adding many files does not copy it each time. A
        // first entry with a 6-byte name reserves 16 * (6 + 10) = 256 bytes, enough for 16 entries
        // of that size.
        if (m_Bytes.capacity() < uAt + kEntryHeader + uLen)
            m_Bytes.reserve(2 * uAt + 16 * (uLen + kEntryHeader));
        m_Bytes.resize(uAt + kEntryHeader + uLen);
        StoreLE32(&m_Bytes[uAt], uHandle);
        StoreLE32(&m_Bytes[uAt + 4], uAttributes);
        StoreLE16(&m_Bytes[uAt + 8], uint16_t(uLen));
        std::memcpy(&m_Bytes[uAt + kEntryHeader], pName, uLen);
        m_bDirty = true;
        return nullptr;
    }
    void Remove(int64_t nAt)
    {
        uint16_t uLen = LoadLE16(&m_Bytes[size_t(nAt) + 8]);
        // Later entries slide down by the size of this one, so offsets found before are no longer
        // valid.
        m_Bytes.erase(m_Bytes.begin() + nAt, m_Bytes.begin() + nAt + kEntryHeader + uLen);
        if (m_Bytes.empty())
            m_Bytes.shrink_to_fit();
        m_bDirty = true;
    }

    RefPtr<IPool> m_pPool;
    uint32_t m_uHandle;
    // Path from the root, spelled as the lookup that loaded the folder spelled it. Move rewrites
    // it when the folder or one above it is renamed.
    std::string m_sPath;
    std::vector<uint8_t> m_Bytes;
    bool m_bDirty = false;
};

// An open file. It passes its calls to the pool block, which it shares with other opens of the
// same file, and keeps the mode for the sharing test in CPackFS::Open. Its reference to the pack
// keeps the pack alive as long as a file is open.
class CPackFS::CBlock : public IBlock
{
public:
    CBlock(CPackFS* pFS, uint32_t uHandle, RefPtr<IBlock> pBlock, uint32_t uMode)
        : m_pFS(pFS), m_uHandle(uHandle), m_pBlock(std::move(pBlock)), m_uMode(uMode)
    {
    }
    const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) override
    {
        return m_pBlock->Read(uOffset, pBuffer, uCount);
    }
    const char* Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount) override
    {
        return m_pBlock->Write(uOffset, pBuffer, uCount);
    }
    uint32_t GetSize() override { return m_pBlock->GetSize(); }
    const char* SetSize(uint32_t uSize) override { return m_pBlock->SetSize(uSize); }
    const char* Flush() override { return m_pBlock->Flush(); }
    const char* Move(uint32_t uDest, uint32_t uSource, uint32_t uCount) override
    {
        return m_pBlock->Move(uDest, uSource, uCount);
    }
    void* GetData() override { return m_pBlock->GetData(); }
    // m_OpenFiles holds plain pointers without a reference, so the object must leave the list
    // before it goes away.
    void OnFinalRelease() override { m_pFS->Unlink(this); }

    RefPtr<CPackFS> m_pFS;
    uint32_t m_uHandle;
    RefPtr<IBlock> m_pBlock;
    uint32_t m_uMode;
};

// Lists a folder from its own copy of the entry bytes, so adding or deleting files while listing
// neither disturbs it nor shows up in it. Only the folder path is kept current, by Move.
class CPackFS::CEnum : public virtual FS::IEnum
{
public:
    CEnum(RefPtr<CPackFS> pFS, std::string sPath, std::vector<uint8_t> bytes)
        : m_sPath(std::move(sPath)), m_pFS(std::move(pFS)), m_Bytes(std::move(bytes))
    {
        Load();
    }
    bool IsValid() override { return m_bValid; }
    const char* Next() override
    {
        if (!m_bValid)
            return FormatError(g_szErrFileSystem, "enum is not valid");
        // m_sName has exactly the stored length, so this lands on the next header, or on the end
        // of the bytes, where Load marks the enumerator invalid.
        m_uAt += kEntryHeader + m_sName.size();
        Load();
        return nullptr;
    }
    const char* GetName() override { return m_bValid ? m_sName.c_str() : nullptr; }
    const char* GetPath() override
    {
        if (!m_bValid)
            m_sFull.clear();
        else
            m_sFull = m_sPath.empty() ? m_sName : m_sPath + "/" + m_sName;
        return m_sFull.c_str();
    }
    // Sizes are not part of an entry; the pool is asked, so this is the current size and not that
    // of the moment the listing began.
    uint32_t GetSize() override { return m_bValid ? m_pFS->GetPool()->GetBlockSize(m_uHandle) : 0; }
    uint32_t GetAttributes() override { return m_bValid ? m_uAttributes : 0; }
    void OnFinalRelease() override { m_pFS->Unlink(this); }

    std::string m_sPath;

private:
    void Load()
    {
        m_bValid = m_uAt + kEntryHeader <= m_Bytes.size();
        if (!m_bValid)
            return;
        m_uHandle = LoadLE32(&m_Bytes[m_uAt]);
        m_uAttributes = LoadLE32(&m_Bytes[m_uAt + 4]);
        uint16_t uLen = LoadLE16(&m_Bytes[m_uAt + 8]);
        m_sName.assign(reinterpret_cast<const char*>(&m_Bytes[m_uAt + kEntryHeader]), uLen);
    }

    RefPtr<CPackFS> m_pFS;
    std::vector<uint8_t> m_Bytes;
    size_t m_uAt = 0;
    bool m_bValid = false;
    uint32_t m_uHandle = 0;
    uint32_t m_uAttributes = 0;
    std::string m_sName;
    std::string m_sFull;
};

CPackFS::CPackFS(RefPtr<IPool> pPool) : m_pPool(std::move(pPool)) {}

CPackFS::~CPackFS()
{
    FS::LockGuard lock;
    // Emptied by hand while the lock is held: the folders write themselves back as they are
    // destroyed, and as a plain member the cache would go only after the lock was left.
    m_Cache.clear();
}

void CPackFS::SetDirCacheSize(uint32_t uCount)
{
    m_uCacheLimit = uCount;
    // The cache is ordered from most to least recently used, so cutting the tail drops the oldest
    // folders, which write themselves back if dirty. A limit of 0 turns caching off.
    if (m_Cache.size() > uCount)
        m_Cache.resize(uCount);
}

void CPackFS::Unlink(CBlock* pBlock)
{
    auto it = std::find(m_OpenFiles.begin(), m_OpenFiles.end(), pBlock);
    if (it != m_OpenFiles.end())
        m_OpenFiles.erase(it);
}

void CPackFS::Unlink(CEnum* pEnum)
{
    auto it = std::find(m_Enums.begin(), m_Enums.end(), pEnum);
    if (it != m_Enums.end())
        m_Enums.erase(it);
}

void CPackFS::CacheInsert(const DirPtr& pDir)
{
    if (!m_uCacheLimit)
        return;
    // Makes room for one before inserting: with a limit of 4 and 4 folders cached, the last is
    // dropped, 3 stay and the new one goes to the front.
    if (m_Cache.size() >= m_uCacheLimit)
        m_Cache.resize(m_uCacheLimit - 1);
    m_Cache.insert(m_Cache.begin(), pDir);
}

const char* CPackFS::LoadDir(uint32_t uHandle, const std::string& sPath, DirPtr& out)
{
    RefPtr<IBlock> block;
    if (const char* szErr = m_pPool->OpenBlock(block, uHandle))
        return szErr;
    auto pDir = std::make_shared<CDir>(m_pPool, uHandle, sPath);
    pDir->m_Bytes.resize(block->GetSize());
    if (!pDir->m_Bytes.empty())
        if (const char* szErr = block->Read(0, pDir->m_Bytes.data(), uint32_t(pDir->m_Bytes.size())))
            return szErr;
    // Checked before the folder is handed out, so no malformed block gets into the cache.
    if (const char* szErr = CheckEntries(pDir->m_Bytes, uHandle))
        return szErr;
    out = pDir;
    return nullptr;
}

// Finds the folder sPath, or creates it with all missing folders above it when bCreate is set. A
// missing folder is not an error: the result is null and out stays empty, so callers must test
// both.
const char* CPackFS::Lookup(const std::string& sPath, bool bCreate, DirPtr& out)
{
    out.reset();
    // An empty component matches nothing.
    if (!sPath.empty() && (sPath.front() == '/' || sPath.back() == '/' || sPath.find("//") != std::string::npos))
        return nullptr;
    DirPtr pBest;
    size_t uBestIndex = 0;
    for (size_t i = 0; i < m_Cache.size(); ++i) {
        const DirPtr& p = m_Cache[i];
        // Looks for the deepest cached folder on the way to sPath, so that only the folders below
        // it have to be loaded. The root, with its empty path, matches every path.
        if (IsPathPrefix(p->m_sPath, sPath) && (!pBest || p->m_sPath.size() > pBest->m_sPath.size())) {
            pBest = p;
            uBestIndex = i;
        }
    }
    // A prefix of the same length is the folder itself. It moves to the front, which keeps the
    // cache in order of use.
    if (pBest && pBest->m_sPath.size() == sPath.size()) {
        m_Cache.erase(m_Cache.begin() + uBestIndex);
        m_Cache.insert(m_Cache.begin(), pBest);
        out = pBest;
        return nullptr;
    }
    DirPtr pDir = pBest;
    if (!pDir) {
        uint32_t uRoot = m_pPool->GetRoot();
        // A pool without a root gets an empty one here, even on a plain lookup.
        if (!uRoot) {
            if (const char* szErr = m_pPool->NewHandle(uRoot))
                return szErr;
            m_pPool->SetRoot(uRoot);
            pDir = std::make_shared<CDir>(m_pPool, uRoot, std::string());
        } else if (const char* szErr = LoadDir(uRoot, std::string(), pDir))
            return szErr;
        CacheInsert(pDir);
    }
    // With "data" cached and "data/maps/x" wanted, uPos starts at 4 and skips the slash to 5; the
    // first round takes "maps" (uEnd 9, sSub "data/maps") and the second starts at 10 with "x".
    size_t uPos = pDir->m_sPath.size();
    if (uPos && uPos < sPath.size())
        ++uPos;  // the '/' after the cached part
    bool bCreating = false;
    while (uPos < sPath.size()) {
        size_t uEnd = sPath.find('/', uPos);
        if (uEnd == std::string::npos)
            uEnd = sPath.size();
        const char* pName = sPath.data() + uPos;
        size_t uLen = uEnd - uPos;
        std::string sSub = sPath.substr(0, uEnd);
        // Below a folder created just now there can be nothing to find, so the search is skipped
        // for the rest of the path.
        int64_t nAt = bCreating ? -1 : pDir->Find(pName, uLen);
        DirPtr pNext;
        if (nAt < 0) {
            if (!bCreate || !uLen)
                return nullptr;
            uint32_t uHandle = 0;
            if (const char* szErr = pDir->Add(pName, uLen, FS::faDirectory, uHandle))
                return szErr;
            bCreating = true;
            pNext = std::make_shared<CDir>(m_pPool, uHandle, sSub);
        } else {
            // A file in the middle of a path is an error, not a missing folder: its block holds
            // file data that must not be read as entries.
            if (!(pDir->AttributesAt(nAt) & FS::faDirectory))
                return FormatError(g_szErrAccessDenied, "the resolved entry must be directory");
            if (const char* szErr = LoadDir(pDir->HandleAt(nAt), sSub, pNext))
                return szErr;
        }
        CacheInsert(pNext);
        pDir = pNext;
        uPos = uEnd + 1;
    }
    out = pDir;
    return nullptr;
}

// Splits a path into its folder and last name: "a/b/c" gives "a/b" and "c", while "c", "/c" and
// "c/" all give the root and "c". Here a missing folder does become an error, so after success
// parent is set; the name itself has not been looked up.
const char* CPackFS::FindParent(const char* szPath, DirPtr& parent, std::string& sName)
{
    std::string sPath = szPath ? szPath : "";
    if (!sPath.empty() && sPath.back() == '/')
        sPath.pop_back();
    size_t uSlash = sPath.rfind('/');
    std::string sParent;
    if (uSlash == std::string::npos)
        sName = sPath;
    else if (uSlash == 0)
        sName = sPath.substr(1);
    else {
        sParent = sPath.substr(0, uSlash);
        sName = sPath.substr(uSlash + 1);
    }
    if (const char* szErr = Lookup(sParent, false, parent))
        return szErr;
    if (!parent)
        return FormatError(g_szErrPathNotFound, "%s", szPath ? szPath : "");
    return nullptr;
}

// The offset returned in nAt belongs to parent and is void once that folder changes.
const char* CPackFS::FindEntry(const char* szPath, DirPtr& parent, std::string& sName, int64_t& nAt)
{
    if (const char* szErr = FindParent(szPath, parent, sName))
        return szErr;
    nAt = parent->Find(sName.data(), sName.size());
    if (nAt < 0)
        return FormatError(g_szErrFileNotFound, "%s", szPath);
    return nullptr;
}

const char* CPackFS::Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode)
{
    out.Reset();
    if ((uMode & 0x0A) == 0x08)
        return FormatError(g_szErrAccessDenied, "cannot truncate a file without write permission %s", szPath);
    DirPtr parent;
    std::string sName;
    if (const char* szErr = FindParent(szPath, parent, sName))
        return szErr;
    int64_t nAt = parent->Find(sName.data(), sName.size());
    uint32_t uHandle = 0;
    RefPtr<IBlock> pPoolBlock;
    if (nAt >= 0) {
        if (parent->AttributesAt(nAt) & FS::faDirectory)
            return FormatError(g_szErrAccessDenied, "the file exists %s", szPath);
        uHandle = parent->HandleAt(nAt);
        // The list holds no references of its own, so the lock covers both the walk and the moment
        // out takes one.
        RefCountLock lock;
        // The union gathers what the present opens do, the intersection what all of them allow. It
        // starts with both sharing bits set and loses each one that some open lacks.
        uint32_t uUnion = 0, uIntersection = 0x30;
        for (CBlock* p : m_OpenFiles) {
            if (p->m_uHandle != uHandle)
                continue;
            // An open with exactly the same mode gets the existing object back, before the sharing
            // test and without reaching the truncation below.
            if (p->m_uMode == uMode) {
                out = p;
                return nullptr;
            }
            uUnion |= p->m_uMode;
            uIntersection &= p->m_uMode;
            pPoolBlock = p->m_pBlock;
        }
        // Works both ways: 0x02 needs 0x20 and 0x01 needs 0x10 from every other open, and the new
        // mode must grant the same to what they already do. If the file is open with 0x11, a
        // second open with 0x12 fails because 0x20 is missing, while 0x31 passes.
        if (pPoolBlock && (((uMode & 0x02) && !(uIntersection & 0x20)) || ((uMode & 0x01) && !(uIntersection & 0x10)) ||
                           ((uUnion & 0x02) && !(uMode & 0x20)) || ((uUnion & 0x01) && !(uMode & 0x10))))
            return FormatError(g_szErrSharingViolation, "%s", szPath);
    } else {
        if (!(uMode & 0x04))
            return FormatError(g_szErrFileNotFound, "%s", szPath);
        if (const char* szErr = parent->Add(sName.data(), sName.size(), 0, uHandle))
            return szErr;
    }
    // When the file is already open, its pool block was picked up in the loop, so all opens of a
    // file work on the same block.
    if (!pPoolBlock)
        if (const char* szErr = m_pPool->OpenBlock(pPoolBlock, uHandle))
            return szErr;
    // Comes after the sharing test, since the other opens use this very block and would see it
    // emptied.
    if (uMode & 0x08)
        if (const char* szErr = pPoolBlock->SetSize(0))
            return szErr;
    CBlock* pFile = new CBlock(this, uHandle, pPoolBlock, uMode);
    // Held until out has its reference, because the list takes a plain pointer.
    RefCountLock lock;
    m_OpenFiles.insert(m_OpenFiles.begin(), pFile);
    out = pFile;
    return nullptr;
}

const char* CPackFS::FindFirst(RefPtr<FS::IEnum>& out, const char* szFolder)
{
    out.Reset();
    std::string sPath = szFolder ? szFolder : "";
    if (!sPath.empty() && sPath.back() == '/')
        sPath.pop_back();
    DirPtr dir;
    if (const char* szErr = Lookup(sPath, false, dir))
        return szErr;
    if (!dir)
        return FormatError(g_szErrPathNotFound, "%s", szFolder ? szFolder : "");
    // An empty folder still succeeds, with an enumerator that is not valid from the start. It goes
    // into m_Enums so that Move can correct its path.
    CEnum* pEnum = new CEnum(this, sPath, dir->m_Bytes);
    RefCountLock lock;
    m_Enums.push_back(pEnum);
    out = pEnum;
    return nullptr;
}

bool CPackFS::Exists(const char* szPath)
{
    DirPtr parent;
    std::string sName;
    // Any failure on the way counts as absent. The root itself gives false as well, because its
    // name is empty and no entry matches that.
    if (FindParent(szPath, parent, sName))
        return false;
    return parent->Find(sName.data(), sName.size()) >= 0;
}

const char* CPackFS::Delete(const char* szPath)
{
    DirPtr parent;
    std::string sName;
    if (const char* szErr = FindParent(szPath, parent, sName))
        return szErr;
    int64_t nAt = parent->Find(sName.data(), sName.size());
    if (nAt < 0)
        return FormatError(g_szErrFileNotFound, "%s", sName.c_str());
    uint32_t uHandle = parent->HandleAt(nAt);
    {
        RefCountLock lock;
        // Compared by handle, so the spelling of the path does not matter.
        for (CBlock* p : m_OpenFiles)
            if (p->m_uHandle == uHandle)
                return FormatError(g_szErrAccessDenied, "the file is opened %s", szPath);
    }
    if (parent->AttributesAt(nAt) & FS::faDirectory) {
        // A cached folder may hold changes the pool has not seen, so its bytes decide whether it
        // is empty; the block size is asked only when it is not cached. The dirty mark is cleared
        // before the folder leaves the cache so that its destructor does not write to a block
        // about to be deleted.
        auto it = std::find_if(m_Cache.begin(), m_Cache.end(), [&](const DirPtr& p) { return p->m_uHandle == uHandle; });
        if (it != m_Cache.end()) {
            if (!(*it)->m_Bytes.empty())
                return FormatError(g_szErrAccessDenied, "directory is not empty %s", szPath);
            (*it)->m_bDirty = false;
            m_Cache.erase(it);
        } else if (m_pPool->GetBlockSize(uHandle))
            return FormatError(g_szErrAccessDenied, "directory is not empty %s", szPath);
    }
    // The block goes first: if that fails, the entry still stands and names it.
    if (const char* szErr = m_pPool->DeleteBlock(uHandle))
        return szErr;
    parent->Remove(nAt);
    return nullptr;
}

// Only the entry changes folders. The handle stays the same, so no data is copied, open files
// carry on, and the contents of a moved folder need no change.
const char* CPackFS::Move(const char* szFrom, const char* szTo)
{
    DirPtr from, to;
    std::string sFromName, sToName;
    if (const char* szErr = FindParent(szFrom, from, sFromName))
        return szErr;
    int64_t nAt = from->Find(sFromName.data(), sFromName.size());
    if (nAt < 0)
        return FormatError(g_szErrFileNotFound, "there is not such entry in the the directory %s", szFrom);
    if (const char* szErr = FindParent(szTo, to, sToName))
        return szErr;
    nAt = from->Find(sFromName.data(), sFromName.size());  // the lookup may have reloaded nothing, but be safe
    if (to->Find(sToName.data(), sToName.size()) >= 0)
        return FormatError(g_szErrAccessDenied, "entry with that name already exists %s", szTo);
    // Both values are read before Remove, which shifts the entries; from and to may also be the
    // same folder.
    uint32_t uHandle = from->HandleAt(nAt), uAttributes = from->AttributesAt(nAt);
    from->Remove(nAt);
    if (const char* szErr = to->Add(sToName.data(), sToName.size(), uAttributes, uHandle))
        return szErr;
    if (uAttributes & FS::faDirectory) {
        std::string sOld = from->m_sPath.empty() ? sFromName : from->m_sPath + "/" + sFromName;
        std::string sNew = to->m_sPath.empty() ? sToName : to->m_sPath + "/" + sToName;
        // Cached folders and running enumerators know their place by path text, so the old
        // beginning is replaced. Moving "a/b" to "c" turns "a/b/d" into "c" plus "/d", while
        // "a/bc" is left alone because IsPathPrefix stops at component boundaries.
        for (const DirPtr& p : m_Cache)
            if (IsPathPrefix(sOld, p->m_sPath))
                p->m_sPath = sNew + p->m_sPath.substr(sOld.size());
        RefCountLock lock;
        for (CEnum* p : m_Enums)
            if (IsPathPrefix(sOld, p->m_sPath))
                p->m_sPath = sNew + p->m_sPath.substr(sOld.size());
    }
    return nullptr;
}

const char* CPackFS::GetAttributes(uint32_t& uAttributes, const char* szPath)
{
    uAttributes = 0;
    DirPtr parent;
    std::string sName;
    int64_t nAt = -1;
    if (const char* szErr = FindEntry(szPath, parent, sName, nAt))
        return szErr;
    uAttributes = parent->AttributesAt(nAt);
    return nullptr;
}

const char* CPackFS::SetAttributes(const char* szPath, uint32_t uSet, uint32_t uClear)
{
    DirPtr parent;
    std::string sName;
    int64_t nAt = -1;
    if (const char* szErr = FindEntry(szPath, parent, sName, nAt))
        return szErr;
    // Clearing wins over setting: from 0, with uSet 3 and uClear 1, the result is 2.
    uint32_t uOld = parent->AttributesAt(nAt), uNew = (uOld | uSet) & ~uClear;
    if (uNew == uOld)
        return nullptr;
    // The flag says whether the block holds entries or file data, so it cannot change without the
    // contents.
    if ((uNew ^ uOld) & FS::faDirectory)
        return FormatError(g_szErrAccessDenied, "client can not change FS::faDirectory attribute %s", szPath);
    uint32_t uHandle = parent->HandleAt(nAt);
    // The stored spelling is kept, since sName may differ from it in case, and it has to be copied
    // before Remove erases it. The entry ends up last in the folder.
    std::string sStored(reinterpret_cast<const char*>(&parent->m_Bytes[size_t(nAt) + kEntryHeader]), sName.size());
    parent->Remove(nAt);
    return parent->Add(sStored.data(), sStored.size(), uNew, uHandle);
}

const char* CPackFS::CreateFolder(const char* szPath)
{
    DirPtr parent;
    std::string sPath = szPath ? szPath : "";
    if (!sPath.empty() && sPath.back() == '/')
        sPath.pop_back();
    if (!sPath.empty() && sPath[0] == '/')
        sPath.erase(0, 1);
    size_t uSlash = sPath.rfind('/');
    std::string sParent = uSlash == std::string::npos ? std::string() : sPath.substr(0, uSlash);
    std::string sName = uSlash == std::string::npos ? sPath : sPath.substr(uSlash + 1);
    // Missing parents are created on the way: for "a/b/c" in an empty pack, Lookup makes "a" and
    // "a/b", and the Add below makes "c".
    if (const char* szErr = Lookup(sParent, true, parent))
        return szErr;
    if (!parent)
        return FormatError(g_szErrPathNotFound, "%s", szPath);
    // An empty path or "/" means the root, which exists once Lookup has returned it.
    if (sName.empty())
        return nullptr;
    int64_t nAt = parent->Find(sName.data(), sName.size());
    // Creating a folder that is already there succeeds; a file of that name is an error.
    if (nAt >= 0)
        return parent->AttributesAt(nAt) & FS::faDirectory ? nullptr : FormatError(g_szErrAccessDenied, "%s", szPath);
    uint32_t uHandle = 0;
    return parent->Add(sName.data(), sName.size(), FS::faDirectory, uHandle);
}

const char* CPackFS::GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize)
{
    pData = nullptr;
    uSize = 0;
    RefPtr<IBlock> block;
    // Mode 0x11 passes beside other opens that carry 0x10 and lack 0x02. A file open with 0x02
    // gives no view, because this mode does not grant 0x20.
    if (const char* szErr = Open(block, szPath, 0x11))
        return szErr;
    void* p = block->GetData();
    if (!p)
        return FormatError(g_szErrFailed, nullptr);
    pData = p;
    uSize = block->GetSize();
    return nullptr;
}

const char* CPackFS::Flush()
{
    // Folders come first and the pool last, since write-backs go into pool blocks and the final
    // flush has to cover them.
    for (const DirPtr& p : m_Cache)
        if (const char* szErr = p->WriteBack())
            return szErr;
    std::vector<RefPtr<IBlock>> open;
    {
        RefCountLock lock;
        // The blocks are collected with references under the lock and flushed after it is left, so
        // a file closed in the meantime does no harm.
        for (CBlock* p : m_OpenFiles)
            open.push_back(p->m_pBlock);
    }
    for (auto& p : open)
        p->Flush();
    return m_pPool->Flush();
}

void CreatePackFS(RefPtr<IFileSystem>& out, RefPtr<IPool> pPool)
{
    out = new CPackFS(std::move(pPool));
}

// Walks every folder from the root with a list of its own instead of recursion, so a deep tree
// does not use up the stack. It reads the pool directly and does not see changes still waiting in
// a CDir.
const char* CheckPackTree(IPool* pPool)
{
    uint32_t uRoot = pPool->GetRoot();
    if (!uRoot)
        return nullptr;
    std::set<uint32_t> seen{uRoot};
    std::vector<uint32_t> todo{uRoot};
    while (!todo.empty()) {
        uint32_t uHandle = todo.back();
        todo.pop_back();
        RefPtr<IBlock> block;
        if (const char* szErr = pPool->OpenBlock(block, uHandle))
            return szErr;
        std::vector<uint8_t> bytes(block->GetSize());
        if (!bytes.empty())
            if (const char* szErr = block->Read(0, bytes.data(), uint32_t(bytes.size())))
                return szErr;
        if (const char* szErr = CheckEntries(bytes, uHandle))
            return szErr;
        for (size_t uAt = 0; uAt < bytes.size();) {
            uint32_t uChild = LoadLE32(&bytes[uAt]), uAttributes = LoadLE32(&bytes[uAt + 4]);
            uint16_t uLen = LoadLE16(&bytes[uAt + 8]);
            std::string sName(reinterpret_cast<const char*>(&bytes[uAt + kEntryHeader]), uLen);
            uAt += kEntryHeader + uLen;
            // Lookup splits paths at '/', so an entry with a slash in its name could not be
            // reached, and a zero byte would end the name early wherever it is used as a C string.
            if (sName == "." || sName == ".." || sName.find_first_of("/\\") != std::string::npos ||
                sName.find('\0') != std::string::npos)
                return FormatError(g_szErrInvalidFormat, "pack entry name '%s' is not allowed", sName.c_str());
            // A size of 0 may mean an empty file or no block at all, so only then is opening the
            // block tried to tell them apart. A folder's block is opened anyway when its turn
            // comes.
            if (!uChild || (!(uAttributes & FS::faDirectory) && pPool->GetBlockSize(uChild) == 0 &&
                            [&] {
                                RefPtr<IBlock> b;
                                return pPool->OpenBlock(b, uChild) != nullptr;
                            }()))
                return FormatError(g_szErrInvalidFormat, "pack entry '%s' names a missing block %u", sName.c_str(),
                                   uChild);
            if (uAttributes & FS::faDirectory) {
                // Each folder handle may appear once, which also guarantees that the walk ends. If
                // the root has handle 1 and a folder inside lists a subfolder with handle 1, the
                // insert fails and the pack is refused.
                if (!seen.insert(uChild).second)
                    return FormatError(g_szErrInvalidFormat, "pack folder '%s' appears twice (a cycle)", sName.c_str());
                todo.push_back(uChild);
            }
        }
    }
    return nullptr;
}

} // namespace TAV
