// The folder file system: naming rules, case-insensitive lookup, file blocks with sharing rules, and folder listing.
#include "Tav/FS/fsWinFS.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Platform/PlatformFile.h"
#include "Tav/Core/crCaseFold.h"

namespace TAV {

// Serves a folder of the host system under Windows rules. A path goes through ToNativePath, which
// checks the names and turns the slashes, and then through Resolve, which adds the root and
// replaces parts not found as written by the spelling on disk; the result goes to the platform
// calls, whose error numbers MapErrno turns into error categories. Opens are entered in one list
// shared by all instances, which Open, Delete and Move consult and each block leaves when it is
// destroyed. Folder listings used for the lookup are kept per instance and answer only while the
// folder's stamp is unchanged.
const char g_szErrReservedWinName[] = "Reserved Win Name";
const char g_szErrEndsWithDot[] = "Ends With Dot";
const char g_szErrBeginsWithSpace[] = "Begins With Space";
const char g_szErrInvalidChar[] = "Invalid Char";

namespace {

constexpr uint32_t kPieceSize = 2 * 1024 * 1024;
// Limits how much of the path a block copies for its error messages.
constexpr size_t kMaxMessagePath = 260;

// The category of a failed system call. A missing file whose folder is missing too is a missing
// path, as the Windows build reports it.
const char* MapErrno(int nErr, const std::string& sNative = std::string())
{
    switch (nErr) {
    case 0:
        return nullptr;
    case ENOENT: {
        // For "a/b.txt" the folder asked about is "a". A slash at position 0 is skipped, as the
        // folder would be the system root. Without sNative no folder can be checked, and the
        // answer is a missing file.
        size_t uSlash = sNative.find_last_of('/');
        if (uSlash != std::string::npos && uSlash > 0) {
            PLAT::FileInfo info;
            if (PLAT::PathGetInfo(sNative.substr(0, uSlash).c_str(), info) != 0)
                return g_szErrPathNotFound;
        }
        return g_szErrFileNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
        return g_szErrPathNotFound;
    case EMFILE:
    case ENFILE:
        return g_szErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return g_szErrAccessDenied;
    case ENODEV:
    case ENXIO:
        return g_szErrVolumeNotFound;
    case EROFS:
        return g_szErrWriteProtect;
    case ENOMEDIUM:
        return g_szErrNotReady;
    case EBUSY:
    case ETXTBSY:
        return g_szErrSharingViolation;
    case ENOSPC:
    case EDQUOT:
        return g_szErrDiskFull;
    case EILSEQ:
        return g_szErrNoUnicodeTranslation;
    default:
        return g_szErrFileSystem;
    }
}

// Only the part before the first dot counts, so "con.txt" and "Com1.log" are reserved, while
// "COM0", "COM10" and "console" are not.
bool IsReservedName(const char* pName, size_t uLength)
{
    size_t uStem = 0;
    while (uStem < uLength && pName[uStem] != '.')
        ++uStem;
    static const char* const s_aWords[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* szWord : s_aWords)
        if (EqualNoCaseAscii(pName, uStem, szWord, strlen(szWord)))
            return true;
    return uStem == 4 && pName[3] >= '1' && pName[3] <= '9' &&
           (EqualNoCaseAscii(pName, 3, "COM", 3) || EqualNoCaseAscii(pName, 3, "LPT", 3));
}

// The size test comes first so that s[n] is a character of the string; "game:" alone is enough to
// match.
bool StartsWithWordColon(const std::string& s, const char* szWord)
{
    size_t n = strlen(szWord);
    return s.size() > n && s[n] == ':' && EqualNoCaseAscii(s.data(), n, szWord, n);
}

// The engine's own opens of each file, so that the sharing bits mean what they mean on Windows.
struct OpenRecord {
    PLAT::FileId id;
    uint32_t uMode;
};
std::mutex g_sharingLock;
std::vector<OpenRecord> g_openFiles;

// The test runs both ways: each open must share the access that the other one uses. With an
// existing omRead | omShareRead, a new omRead | omShareRead passes, a new omWrite fails because
// writing is not shared, and a new omRead alone fails because it does not share the reading
// already going on.
bool SharingAllows(uint32_t uExisting, uint32_t uNew)
{
    auto Allows = [](uint32_t uAccess, uint32_t uShare) {
        return (!(uAccess & FS::omRead) || (uShare & FS::omShareRead)) &&
               (!(uAccess & FS::omWrite) || (uShare & FS::omShareWrite));
    };
    return Allows(uNew, uExisting) && Allows(uExisting, uNew);
}

// The list is searched by file id, and getting one takes a descriptor, so the file is opened for a
// moment. That open is not entered in the list. A file that cannot be opened or identified counts
// as not open.
bool IsOpenInEngine(const std::string& sNative)
{
    PLAT::FileOpenFlags flags;
    int fd = -1;
    if (PLAT::FileOpen(sNative.c_str(), flags, fd) != 0)
        return false;
    PLAT::FileId id;
    bool bOpen = false;
    if (PLAT::FileGetId(fd, id) == 0) {
        std::lock_guard<std::mutex> lock(g_sharingLock);
        bOpen = std::any_of(g_openFiles.begin(), g_openFiles.end(), [&](const OpenRecord& r) { return r.id == id; });
    }
    PLAT::FileClose(fd);
    return bOpen;
}

// Leaves the facade lock for a blocking system call when this thread holds it.
class FacadeUnlock {
public:
    // Remembers whether the lock was really held, so that a thread that came without it does not
    // leave with it.
    FacadeUnlock() : m_bLeft(FS::LeaveLockIfHeld()) {}
    ~FacadeUnlock()
    {
        if (m_bLeft)
            FS::EnterLock();
    }

private:
    bool m_bLeft;
};

// Owns the descriptor and one entry in g_openFiles. Whoever creates a block must already have
// added the entry with the same id and mode, because the destructor looks for exactly that pair.
class CWinBlock : public IBlock {
public:
    CWinBlock(int fd, uint32_t uMode, const char* szPath, const PLAT::FileId& id)
        : m_fd(fd), m_uMode(uMode), m_sPath(szPath, strnlen(szPath, kMaxMessagePath)), m_id(id)
    {
    }

    ~CWinBlock() override
    {
        {
            std::lock_guard<std::mutex> lock(g_sharingLock);
            for (auto it = g_openFiles.begin(); it != g_openFiles.end(); ++it)
                if (it->id == m_id && it->uMode == m_uMode) {
                    // Exactly one entry goes: two opens with the same mode have equal entries, and
                    // the other one must stay for the block still alive. The loop must also end
                    // here, since erase invalidates the iterator.
                    g_openFiles.erase(it);
                    break;
                }
        }
        PLAT::FileClose(m_fd);
    }

    const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) override
    {
        auto* p = static_cast<char*>(pBuffer);
        // True when no bit besides omRead and omShareRead is set; one more bit sends the read down
        // the checked path below. A read of 0 bytes goes there too, so its offset is still
        // checked.
        bool bPlainShared = (m_uMode & ~(FS::omRead | FS::omShareRead)) == 0;
        if (bPlainShared && uCount > 0) {
            // Pieces of at most 2 MB keep one loader from holding the disk for long stretches;
            // positioned reads need no lock, so parallel readers of one file never serialise.
            // The range is checked against the size only when a read comes back short: a read
            // inside the file, the common case, costs the one system call.
            while (uCount > 0) {
                // A read of 5 MB is done as pieces of 2, 2 and 1 MB.
                uint32_t uPiece = std::min(uCount, kPieceSize);
                uint32_t uDone = 0;
                int nErr = PLAT::FileReadAt(m_fd, uOffset, p, uPiece, uDone);
                if (uDone < uPiece) {
                    // Offset and count have moved on with the finished pieces, so this checks what
                    // is left. A range past the end gets the bounds error; only a range inside the
                    // file is reported as a failed read. Pieces read before stay in the buffer
                    // either way.
                    if (const char* szErr = CheckRange(uOffset, uCount))
                        return szErr;
                    const char* szCat = nErr ? MapErrno(nErr) : g_szErrFileSystem;
                    return FormatError(szCat, "trying to read %d bytes from %s, readed %d bytes", int(uPiece),
                                       m_sPath.c_str(), int(uDone));
                }
                uOffset += uPiece;
                p += uPiece;
                uCount -= uPiece;
            }
            return nullptr;
        }
        // Here the range is checked first, so a read that reaches past the end fails without
        // touching the buffer.
        if (const char* szErr = CheckRange(uOffset, uCount))
            return szErr;
        uint32_t uDone = 0;
        if (int nErr = PLAT::FileReadAt(m_fd, uOffset, p, uCount, uDone))
            return FormatError(MapErrno(nErr), "ReadFile failed on %s", m_sPath.c_str());
        if (uDone < uCount)
            return FormatError(g_szErrFileSystem, "trying to read %d bytes from %s, read %d bytes", int(uCount),
                               m_sPath.c_str(), int(uDone));
        return nullptr;
    }

    const char* Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount) override
    {
        // A write must lie inside the present size and cannot make the file grow; SetSize has to
        // enlarge it first. This check comes before the one for write protection, so a range error
        // is the one reported when both apply.
        if (const char* szErr = CheckRange(uOffset, uCount))
            return szErr;
        if (!(m_uMode & (FS::omWrite | FS::omShareWrite)))
            return FormatError(g_szErrWriteProtect, "%s is write protected", m_sPath.c_str());
        uint32_t uDone = 0;
        if (int nErr = PLAT::FileWriteAt(m_fd, uOffset, pBuffer, uCount, uDone))
            return FormatError(MapErrno(nErr), "WriteFile failed on %s", m_sPath.c_str());
        if (uDone < uCount)
            return FormatError(g_szErrFileSystem, "trying to write %d bytes in %s, written %d bytes", int(uCount),
                               m_sPath.c_str(), int(uDone));
        return nullptr;
    }

    uint32_t GetSize() override
    {
        uint64_t uSize = 0;
        // A failed query gives 0, which a caller cannot tell from an empty file.
        return PLAT::FileGetSize(m_fd, uSize) == 0 ? uint32_t(uSize) : 0;
    }

    const char* SetSize(uint32_t uSize) override
    {
        if (!(m_uMode & (FS::omWrite | FS::omShareWrite)))
            return FormatError(g_szErrWriteProtect, "%s is write protected", m_sPath.c_str());
        if (int nErr = PLAT::FileTruncate(m_fd, uSize))
            return FormatError(MapErrno(nErr), "SetEndOfFile failed on %s", m_sPath.c_str());
        return nullptr;
    }

    const char* Flush() override
    {
        // A block opened without either write bit has nothing to bring to disk, so this succeeds
        // without a system call.
        if (!(m_uMode & (FS::omWrite | FS::omShareWrite)))
            return nullptr;
        if (int nErr = PLAT::FileSync(m_fd))
            return FormatError(MapErrno(nErr), "Flush failed on %s", m_sPath.c_str());
        return nullptr;
    }

private:
    // Asks the system for the size at each call, as the file may have changed since it was opened.
    const char* CheckRange(uint32_t uOffset, uint32_t uCount)
    {
        uint64_t uSize64 = 0;
        if (int nErr = PLAT::FileGetSize(m_fd, uSize64))
            return FormatError(g_szErrFileSystem, "GetFileSize failed on %s (%d)", m_sPath.c_str(), nErr);
        uint32_t uSize = uint32_t(uSize64);
        // Subtracting instead of adding offset and count avoids an overflow of 32 bits, and the
        // first test keeps the subtraction from going below zero. With a size of 100, offset 90
        // and count 20 fail because 90 > 80, while offset 80 passes. Count 0 is allowed up to
        // offset 100.
        if (uCount > uSize || uOffset > uSize - uCount)
            return FormatError(g_szErrFileSystem, "Bounding check error on %s", m_sPath.c_str());
        return nullptr;
    }

    int m_fd;
    uint32_t m_uMode;
    std::string m_sPath;
    PLAT::FileId m_id;
};

// The read-only flag is reported for files only. Hidden is derived from a leading dot in szName,
// so the caller must pass the bare name and not a path.
uint32_t ToAttributes(const PLAT::FileInfo& info, const char* szName)
{
    uint32_t uAttr = 0;
    if (info.bFolder)
        uAttr |= FS::faDirectory;
    if (info.bReadOnly && !info.bFolder)
        uAttr |= FS::faReadOnly;
    if (szName[0] == '.' && strcmp(szName, ".") != 0 && strcmp(szName, "..") != 0)
        uAttr |= FS::faHidden;
    return uAttr;
}

// A snapshot of one folder, sorted the way NTFS lists names (upper-cased bytes), so that every
// listing - and everything loaded in listing order - comes out the same on every machine.
class CWinEnum : public FS::IEnum {
public:
    struct Entry {
        std::string sName;
        PLAT::FileInfo info;
    };

    // m_uPrefix reads the size of m_sPath after the move into it. That works because m_sPath is
    // declared before m_uPrefix; members are initialised in the order of their declaration.
    CWinEnum(std::string sPath, std::vector<Entry> entries)
        : m_sPath(std::move(sPath)), m_uPrefix(m_sPath.size()), m_entries(std::move(entries))
    {
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            size_t n = std::min(a.sName.size(), b.sName.size());
            for (size_t i = 0; i < n; ++i) {
                // Unsigned bytes put the bytes of non-ASCII UTF-8 names after all ASCII ones.
                unsigned char ca = a.sName[i], cb = b.sName[i];
                // Upper case matters for the characters between 'Z' and 'a': "aB" comes before
                // "a_b" because 'B' is below '_', while lower case would turn the two round.
                if (ca >= 'a' && ca <= 'z')
                    ca -= 32;
                if (cb >= 'a' && cb <= 'z')
                    cb -= 32;
                if (ca != cb)
                    return ca < cb;
            }
            // When one name is the beginning of the other, the shorter one comes first.
            return a.sName.size() < b.sName.size();
        });
    }

    bool IsValid() override { return m_uIndex < m_entries.size(); }

    const char* Next() override
    {
        // Stepping past the last entry succeeds and makes the listing invalid; only a further step
        // is an error.
        if (!IsValid())
            return FormatError(g_szErrFileSystem, "enum is not valid");
        ++m_uIndex;
        return nullptr;
    }

    const char* GetName() override { return IsValid() ? m_entries[m_uIndex].sName.c_str() : ""; }

    const char* GetPath() override
    {
        if (!IsValid())
            return nullptr;
        // Cuts off the name added by the call before and appends the current one. The pointer
        // returned is therefore good only until the next GetPath on this listing.
        m_sPath.resize(m_uPrefix);
        m_sPath += m_entries[m_uIndex].sName;
        return m_sPath.c_str();
    }

    uint32_t GetSize() override { return IsValid() ? uint32_t(m_entries[m_uIndex].info.uSize) : 0; }

    uint32_t GetAttributes() override
    {
        return IsValid() ? ToAttributes(m_entries[m_uIndex].info, m_entries[m_uIndex].sName.c_str()) : 0;
    }

    uint32_t GetCreationTimestamp() override { return IsValid() ? uint32_t(m_entries[m_uIndex].info.nCreated) : 0; }
    uint32_t GetModificationTimestamp() override
    {
        return IsValid() ? uint32_t(m_entries[m_uIndex].info.nModified) : 0;
    }

private:
    std::string m_sPath;
    size_t m_uPrefix;
    std::vector<Entry> m_entries;
    size_t m_uIndex = 0;
};

// A listing is kept only when its folder had settled this long before: the file system stamps a
// change with a coarse clock, so a change in the same tick as the last one could leave the stamp
// as it was.
constexpr int64_t kSettledNs = 2000000000;
// Folders whose listings are kept at most; past that the kept ones are dropped.
constexpr size_t kMaxListings = 64;

}  // namespace

// Folder listings for the lookups ignoring case, each with the folder's stamp when it was
// listed: a listing answers while the folder's stamp is unchanged, in place of a new listing
// (an open, a read of the entries and a close) for every path that lives only in a pack.
struct CWinFS::FoldedListings {
    // The stamp is the one read before the names were listed, so a later change of the folder
    // makes the two stamps differ.
    struct Listing {
        PLAT::FolderStamp m_stamp;
        std::vector<std::string> m_names;  // in the order the system lists them
    };
    // Guards m_listings. It is not held during system calls, so lookups in other folders need not
    // wait for the disk.
    std::mutex m_lock;
    // The key is the folder as Resolve has built it so far; an empty key stands for the current
    // folder.
    std::unordered_map<std::string, Listing> m_listings;
};

CWinFS::CWinFS(const char* szRoot) : m_sRoot(szRoot ? szRoot : ""), m_pListings(new FoldedListings)
{
    // Paths are joined and compared with '/' alone. Resolve puts root and path together without
    // adding a separator, so a folder root has to end with one: "data" and "a" would give "dataa".
    std::replace(m_sRoot.begin(), m_sRoot.end(), '\\', '/');
}

CWinFS::~CWinFS() = default;

// True means that a kept listing gave the answer, and an empty sFound then says that the folder
// has no such name. False means that nothing valid is kept and the caller must ask the system.
bool CWinFS::FindKept(const std::string& sFolder, const std::string& sName, std::string& sFound)
{
    {
        std::lock_guard<std::mutex> lock(m_pListings->m_lock);
        // Checked before the stamp is read, so a folder without a kept listing costs no system
        // call here.
        if (m_pListings->m_listings.find(sFolder) == m_pListings->m_listings.end())
            return false;
    }
    PLAT::FolderStamp stamp;
    if (PLAT::PathGetFolderStamp(sFolder.empty() ? "." : sFolder.c_str(), stamp) != 0)
        return false;
    std::lock_guard<std::mutex> lock(m_pListings->m_lock);
    // The lock was free while the stamp was read, and another thread may have cleared or replaced
    // the listing, so it is looked up afresh.
    auto it = m_pListings->m_listings.find(sFolder);
    if (it == m_pListings->m_listings.end() || !(it->second.m_stamp == stamp))
        return false;
    // The name as written first, as a query of the path would find it; else the first entry
    // equal to it ignoring case.
    sFound.clear();
    for (const std::string& s : it->second.m_names) {
        if (s == sName) {
            sFound = s;
            break;
        }
        if (sFound.empty() && Utf8EqualFolded(s.c_str(), sName.c_str()))
            sFound = s;
    }
    return true;
}

// Returns the name as the folder spells it, or an empty string when nothing matches or the folder
// cannot be read. Resolve calls it after the name as written was not found, so the first match
// ignoring case is taken.
std::string CWinFS::FindFolded(const std::string& sFolder, const std::string& sName)
{
    const char* szFolder = sFolder.empty() ? "." : sFolder.c_str();
    // The stamp must be read before the names. If the folder changes while it is being listed, the
    // kept stamp is then the older one and the listing is not used again; read afterwards, it
    // would vouch for names already out of date.
    PLAT::FolderStamp stamp;
    if (PLAT::PathGetFolderStamp(szFolder, stamp) != 0)
        return std::string();
    auto find = [&](const std::vector<std::string>& names) {
        for (const std::string& s : names)
            if (Utf8EqualFolded(s.c_str(), sName.c_str()))
                return s;
        return std::string();
    };
    {
        // Another thread may have stored this listing since FindKept failed.
        std::lock_guard<std::mutex> lock(m_pListings->m_lock);
        auto it = m_pListings->m_listings.find(sFolder);
        if (it != m_pListings->m_listings.end() && it->second.m_stamp == stamp)
            return find(it->second.m_names);
    }
    PLAT::FolderReader reader;
    if (reader.Open(szFolder) != 0)
        return std::string();
    FoldedListings::Listing listing{stamp, {}};
    const char* szEntry;
    while (reader.NextName(szEntry))
        listing.m_names.emplace_back(szEntry);
    // Has to come before the listing is moved into the map below.
    std::string sFound = find(listing.m_names);
    // Only a listing read to its end without an error is kept, since a partial one would report
    // present files as missing. A folder changed 1.5 seconds ago still gets its answer but is
    // listed again next time; one changed 3 seconds ago is kept.
    if (reader.Error() == 0 &&
        PLAT::RealTimeNs() - std::max(stamp.nModifiedNs, stamp.nChangedNs) > kSettledNs) {
        std::lock_guard<std::mutex> lock(m_pListings->m_lock);
        if (m_pListings->m_listings.size() >= kMaxListings)
            m_pListings->m_listings.clear();
        m_pListings->m_listings[sFolder] = std::move(listing);
    }
    return sFound;
}

// Checks each name and returns the path with '/' as separator; a prefix stays in the result. An
// empty return is no sign of failure, as an empty path gives it too: szErr tells.
std::string CWinFS::ToNativePath(const char* szPath, const char*& szErr)
{
    szErr = nullptr;
    std::string s(szPath ? szPath : "");
    if (s.empty())
        return s;
    // Number of leading characters exempt from the name checks, since the ':' of a prefix would be
    // refused there. "C:\x" skips 3, "game:/x" skips 6, "game:x" skips 5 and "./x" skips 2.
    size_t uSkip = 0;
    auto IsSep = [](char c) { return c == '/' || c == '\\'; };
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        uSkip = 2;
    } else if (s.size() >= 2 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':') {
        uSkip = 2;
        if (s.size() > 2 && IsSep(s[2]))
            uSkip = 3;
    } else if (StartsWithWordColon(s, "game") || StartsWithWordColon(s, "update") || StartsWithWordColon(s, "cache")) {
        uSkip = s.find(':') + 1;
        if (uSkip < s.size() && IsSep(s[uSkip]))
            ++uSkip;
    } else if (IsSep(s[0])) {
        uSkip = 1;
    } else if (s.size() >= 2 && s[0] == '.' && IsSep(s[1])) {
        uSkip = 2;
    } else if (s.size() >= 3 && s[0] == '.' && s[1] == '.' && IsSep(s[2])) {
        uSkip = 3;
    }
    for (char& c : s)
        if (c == '\\')
            c = '/';
    size_t i = uSkip;
    while (i < s.size()) {
        // Repeated slashes are passed over, so each name below has at least one character and
        // pName[uLength - 1] is valid.
        while (i < s.size() && s[i] == '/')
            ++i;
        if (i >= s.size())
            break;
        size_t uStart = i;
        while (i < s.size() && s[i] != '/')
            ++i;
        const char* pName = s.data() + uStart;
        size_t uLength = i - uStart;
        bool bLast = i >= s.size();
        for (size_t k = 0; k < uLength; ++k) {
            unsigned char c = pName[k];
            if (c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|') {
                szErr = FormatError(g_szErrInvalidChar, "file %s, char %c", szPath, c);
                return std::string();
            }
        }
        // "." and ".." are steps between folders, not names that end with a dot.
        bool bDots = (uLength == 1 && pName[0] == '.') || (uLength == 2 && pName[0] == '.' && pName[1] == '.');
        // Only the last part is held to this rule: "a/b." is refused, "a./b" is not.
        if (bLast && !bDots && pName[uLength - 1] == '.') {
            szErr = FormatError(g_szErrEndsWithDot, "file %s", szPath);
            return std::string();
        }
        // A space at either end of any part is refused under the one category.
        if (pName[0] == ' ' || pName[uLength - 1] == ' ') {
            szErr = FormatError(g_szErrBeginsWithSpace, "file %s", szPath);
            return std::string();
        }
        if (IsReservedName(pName, uLength)) {
            szErr = FormatError(g_szErrReservedWinName, "file %s", szPath);
            return std::string();
        }
    }
    return s;
}

// Gives the path to use with the system. A missing file is not an error: the path then holds the
// disk's spelling as far as it exists and the caller's from there on, which is what creating a
// file needs. With the root "data/" and a folder "tex" on disk, "Tex/New.dds" becomes
// "data/tex/New.dds" and sets *pbMissing.
const char* CWinFS::Resolve(const char* szPath, std::string& out, bool* pbMissing)
{
    if (pbMissing)
        *pbMissing = false;
    const char* szErr = nullptr;
    std::string sNative = ToNativePath(szPath, szErr);
    if (szErr)
        return szErr;
    // A drive letter names nothing on this system; taken as a name it would reach a folder "C:"
    // in the process's current folder, outside the mounted root.
    if (sNative.size() >= 2 && sNative[1] == ':')
        return FormatError(g_szErrPathNotFound, "drive-letter path %s", szPath);
    std::string sFull = m_sRoot;
    sFull += sNative;
    // A path that exists as written is done after one query and needs no walk.
    if (sFull.empty() || PLAT::PathCheck(sFull.c_str()) == 0) {
        out = std::move(sFull);
        return nullptr;
    }
    // Walk the components: each one that does not exist as written is looked up ignoring case in
    // the folder found so far. Data authored on Windows names files in any case.
    std::string sDone;
    size_t i = 0;
    // The leading '/' is carried over by hand, as the empty part in front of it would be skipped
    // and the path would become relative.
    if (sFull[0] == '/') {
        sDone.push_back('/');
        i = 1;
    }
    bool bMissing = false;
    while (i < sFull.size()) {
        size_t uEnd = sFull.find('/', i);
        if (uEnd == std::string::npos)
            uEnd = sFull.size();
        std::string sName = sFull.substr(i, uEnd - i);
        i = uEnd + 1;
        // Repeated and closing slashes give empty parts, which are dropped.
        if (sName.empty())
            continue;
        std::string sCandidate = sDone.empty() || sDone.back() == '/' ? sDone + sName : sDone + "/" + sName;
        // "." and ".." are taken over without a lookup, and after a missing part the rest is
        // appended as written.
        if (!bMissing && sName != "." && sName != "..") {
            // A kept listing of the folder answers with one query of the folder, found or not;
            // else the name as written, else a listing.
            std::string sFound;
            if (!FindKept(sDone, sName, sFound))
                sFound = PLAT::PathCheck(sCandidate.c_str()) == 0 ? sName : FindFolded(sDone, sName);
            if (sFound.empty())
                bMissing = true;  // nothing below a missing folder can be found either
            else if (sFound != sName)
                sCandidate = sDone.empty() || sDone.back() == '/' ? sDone + sFound : sDone + "/" + sFound;
        }
        sDone = std::move(sCandidate);
    }
    // The walk drops a closing '/', so it is put back when the path had one.
    if (!sFull.empty() && sFull.back() == '/' && (sDone.empty() || sDone.back() != '/'))
        sDone += '/';
    out = std::move(sDone);
    if (pbMissing)
        *pbMissing = bMissing;
    return nullptr;
}

// The order is fixed: resolve, open, read the file id, check sharing and record the open, wrap the
// descriptor in a block, truncate. Each failure before the block exists has to close the
// descriptor itself.
const char* CWinFS::Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode)
{
    // Declared first and so destroyed last: the facade lock is taken again only after the other
    // locals are gone.
    FacadeUnlock unlock;
    std::string sNative;
    if (const char* szErr = Resolve(szPath, sNative)) {
        out.Reset();
        return szErr;
    }
    PLAT::FileOpenFlags flags;
    flags.bRead = uMode & FS::omRead;
    flags.bWrite = uMode & FS::omWrite;
    flags.bCreate = uMode & FS::omCreate;
    int fd = -1;
    std::string sBelow;
    // An open that can change the disk goes through the root and the path below it when the path
    // starts with the root. Plain reads and paths outside the root use the full path.
    int nErr = (uMode & (FS::omWrite | FS::omCreate | FS::omTruncate)) && Beneath(sNative, sBelow)
                   ? PLAT::FileOpenBeneath(m_sRoot.c_str(), sBelow.c_str(), flags, fd)
                   : PLAT::FileOpen(sNative.c_str(), flags, fd);
    PLAT::FileId id;
    if (nErr == 0)
        nErr = PLAT::FileGetId(fd, id);
    if (nErr) {
        PLAT::FileClose(fd);
        out.Reset();
        return FormatError(MapErrno(nErr, sNative), "CreateFile failed with file %s", szPath);
    }
    bool bShared = true;
    {
        // Check and entry happen under one lock; otherwise two opens that exclude each other could
        // both pass the check before either was recorded.
        std::lock_guard<std::mutex> lock(g_sharingLock);
        for (const OpenRecord& r : g_openFiles)
            bShared = bShared && !(r.id == id && !SharingAllows(r.uMode, uMode));
        if (bShared)
            g_openFiles.push_back({id, uMode});
    }
    // Released outside the lock: the block out still holds may be an open of this very file,
    // whose release takes the lock too.
    if (!bShared) {
        PLAT::FileClose(fd);
        out.Reset();
        return FormatError(g_szErrSharingViolation, "CreateFile failed with file %s", szPath);
    }
    // Truncation waits for the sharing check so that a refused open destroys nothing.
    RefPtr<IBlock> block = new CWinBlock(fd, uMode, szPath, id);
    if (uMode & FS::omTruncate) {
        if ((nErr = PLAT::FileTruncate(fd, 0))) {
            out.Reset();
            return FormatError(MapErrno(nErr), "CreateFile failed with file %s", szPath);
        }
    }
    // Set only after every step has succeeded.
    out = block;
    return nullptr;
}

// A listing is always handed out, and after an error it is an empty one, so IsValid can be asked
// in either case. The names are read completely here; later changes in the folder do not show in
// it.
const char* CWinFS::FindFirst(RefPtr<FS::IEnum>& out, const char* szFolder)
{
    std::string sPath(szFolder ? szFolder : "");
    // The closing '/' also makes sPath the prefix of the entry paths. It is the caller's spelling
    // without the root, so the folder "tex" yields "tex/a.dds". An empty folder stays empty and
    // lists the root.
    if (!sPath.empty() && sPath.back() != '/')
        sPath += '/';
    std::vector<CWinEnum::Entry> entries;
    std::string sNative;
    const char* szErr = Resolve(sPath.c_str(), sNative);
    if (!szErr) {
        PLAT::FolderReader reader;
        if (int nErr = reader.Open(sNative.empty() ? "." : sNative.c_str())) {
            szErr = FormatError(MapErrno(nErr, sNative), "FindFirstFileW failed for %s", sPath.c_str());
        } else {
            const char* szName;
            PLAT::FileInfo info;
            while (reader.Next(szName, info))
                if (szName[0] != '.')  // every dot name is hidden, not only "." and ".."
                    entries.push_back({szName, info});
        }
    }
    out = new CWinEnum(std::move(sPath), std::move(entries));
    return szErr;
}

bool CWinFS::Exists(const char* szPath)
{
    std::string sNative;
    bool bMissing = false;
    // A component found in no case: no need to ask the system again (the multi file system asks
    // the folders first for every path, most of which live in packs).
    if (Resolve(szPath, sNative, &bMissing) || bMissing)
        return false;
    // Resolve can have taken its answer from a kept listing, so the system has the last word. An
    // empty path means the current folder.
    return PLAT::PathCheck(sNative.empty() ? "." : sNative.c_str()) == 0;
}

uint32_t CWinFS::GetSize(const char* szPath)
{
    return uint32_t(GetSize64(szPath));
}

// The full size, of which GetSize keeps the low 32 bits. 0 also stands for a path that is refused
// or cannot be queried.
uint64_t CWinFS::GetSize64(const char* szPath)
{
    std::string sNative;
    if (Resolve(szPath, sNative))
        return 0;
    PLAT::FileInfo info;
    if (PLAT::PathGetInfo(sNative.c_str(), info) != 0)
        return 0;
    return info.uSize;
}

// The attributes come first: they report a missing path and decide between removing a folder and
// removing a file. The read-only and open-file rules apply to files alone.
const char* CWinFS::Delete(const char* szPath)
{
    uint32_t uAttr = 0;
    if (const char* szErr = GetAttributes(uAttr, szPath))
        return szErr;
    std::string sNative;
    if (const char* szErr = Resolve(szPath, sNative))
        return szErr;
    std::string sBelow;
    const bool bBeneath = Beneath(sNative, sBelow);
    if (uAttr & FS::faDirectory) {
        if (int nErr = bBeneath ? PLAT::PathRemoveFolderBeneath(m_sRoot.c_str(), sBelow.c_str())
                                : PLAT::PathRemoveFolder(sNative.c_str()))
            return FormatError(MapErrno(nErr, sNative), "RemoveDirectory failed for %s", szPath);
        return nullptr;
    }
    // Windows refuses to delete read-only files and files someone holds open; data and tools
    // rely on both.
    if (uAttr & FS::faReadOnly)
        return FormatError(g_szErrAccessDenied, "DeleteFile failed for %s", szPath);
    if (IsOpenInEngine(sNative))
        return FormatError(g_szErrSharingViolation, "DeleteFile failed for %s", szPath);
    if (int nErr = bBeneath ? PLAT::PathRemoveFileBeneath(m_sRoot.c_str(), sBelow.c_str())
                            : PLAT::PathRemoveFile(sNative.c_str()))
        return FormatError(MapErrno(nErr, sNative), "DeleteFile failed for %s", szPath);
    return nullptr;
}

// The target is resolved as well, so existing folders in it are found in any case. It comes first,
// so its error is the one reported when both paths are bad.
const char* CWinFS::Move(const char* szFrom, const char* szTo)
{
    std::string sTo, sFrom;
    if (const char* szErr = Resolve(szTo, sTo))
        return szErr;
    if (const char* szErr = Resolve(szFrom, sFrom))
        return szErr;
    // Only the source is checked for being open in the engine.
    if (IsOpenInEngine(sFrom))
        return FormatError(g_szErrSharingViolation, "MoveFile failed to move %s to %s", szFrom, szTo);
    std::string sFromBelow, sToBelow;
    // The rename relative to the root needs both ends below it; one path outside makes it a plain
    // rename of the full paths.
    int nErr = Beneath(sFrom, sFromBelow) && Beneath(sTo, sToBelow)
                   ? PLAT::PathRenameBeneath(m_sRoot.c_str(), sFromBelow.c_str(), sToBelow.c_str())
                   : PLAT::PathRename(sFrom.c_str(), sTo.c_str());
    if (nErr)
        return FormatError(MapErrno(nErr, sFrom), "MoveFile failed to move %s to %s", szFrom, szTo);
    return nullptr;
}

const char* CWinFS::GetAttributes(uint32_t& uAttributes, const char* szPath)
{
    uAttributes = 0;
    std::string sNative;
    if (const char* szErr = Resolve(szPath, sNative))
        return szErr;
    PLAT::FileInfo info;
    if (int nErr = PLAT::PathGetInfo(sNative.empty() ? "." : sNative.c_str(), info))
        return FormatError(MapErrno(nErr, sNative), "GetFileAttributes failed for %s", szPath);
    // Finds where the last name starts, leaving out a closing '/'. In "data/tex/" (9 characters)
    // the search goes back from position 7 and finds the slash at 4, so the name starts at "tex";
    // a search from the end would leave an empty name and lose a leading dot.
    size_t uSlash = sNative.find_last_of('/', sNative.size() > 1 ? sNative.size() - 2 : 0);
    const char* szName = sNative.c_str() + (uSlash == std::string::npos ? 0 : uSlash + 1);
    uAttributes = ToAttributes(info, szName);
    return nullptr;
}

const char* CWinFS::SetAttributes(const char* szPath, uint32_t uSet, uint32_t uClear)
{
    constexpr uint32_t uAllowed = FS::faReadOnly | FS::faHidden;
    // Any other bit, in either mask, is refused before the file is looked at.
    if ((uSet | uClear) & ~uAllowed)
        return FormatError(g_szErrFileSystem, "not supported attribs on %s", szPath);
    uint32_t uAttr = 0;
    if (const char* szErr = GetAttributes(uAttr, szPath))
        return FormatError(szErr, "GetFileAttributes failed for %s", szPath);
    // A bit given in both masks ends up cleared.
    uint32_t uNew = (uAttr | uSet) & ~uClear;
    // Hidden is the leading dot of the name on this platform; it cannot be set or cleared here.
    if ((uNew & FS::faReadOnly) == (uAttr & FS::faReadOnly))
        return nullptr;
    std::string sNative;
    if (const char* szErr = Resolve(szPath, sNative))
        return szErr;
    if (int nErr = PLAT::PathSetReadOnly(sNative.c_str(), uNew & FS::faReadOnly))
        return FormatError(MapErrno(nErr, sNative), "SetFileAttributes failed for %s", szPath);
    return nullptr;
}

// Tries the folder itself first, so the usual case of an existing parent costs one attempt. For
// "a/b/c" with only "a" present, the first attempt gives ENOENT, the call for "a/b" creates that
// level, and the second attempt creates "c". A folder that is already there counts as success.
const char* CWinFS::CreateFolder(const char* szPath)
{
    std::string sNative;
    if (const char* szErr = Resolve(szPath, sNative))
        return szErr;
    int nErr = MakeFolder(sNative);
    if (nErr == 0 || nErr == EEXIST)
        return nullptr;
    if (nErr != ENOENT)
        return FormatError(MapErrno(nErr, sNative), "CreateDirectory failed for %s", szPath);
    // Only '/' separates levels here, as in the Windows build.
    std::string sPath(szPath);
    // With a closing '/' left on, the parent of "a/b/" would come out as "a/b" again.
    while (!sPath.empty() && sPath.back() == '/')
        sPath.pop_back();
    size_t uSlash = sPath.find_last_of('/');
    // The recursion ends when no '/' is left or only a leading one; each level passes on a shorter
    // path.
    if (uSlash != std::string::npos && uSlash > 0) {
        if (const char* szErr = CreateFolder(sPath.substr(0, uSlash).c_str()))
            return szErr;
    }
    // Resolved again because the parents exist only now, and their spelling on disk may differ
    // from what the first walk assumed.
    if (const char* szErr = Resolve(szPath, sNative))
        return szErr;
    nErr = MakeFolder(sNative);
    if (nErr == 0 || nErr == EEXIST)
        return nullptr;
    return FormatError(MapErrno(nErr, sNative), "CreateDirectory failed for %s", szPath);
}

// Splits off the root for the platform calls that take root and remainder separately: with the
// root "data/", "data/a/b" gives "a/b". The comparison is exact. False, for an empty root or
// another beginning, tells the caller to use the full path, and sBelow is then left alone.
bool CWinFS::Beneath(const std::string& sNative, std::string& sBelow) const
{
    if (m_sRoot.empty() || sNative.compare(0, m_sRoot.size(), m_sRoot) != 0)
        return false;
    sBelow = sNative.substr(m_sRoot.size());
    return true;
}

// Returns the system's error number and not a category, because CreateFolder must tell EEXIST and
// ENOENT from the rest.
int CWinFS::MakeFolder(const std::string& sNative) const
{
    std::string sBelow;
    return Beneath(sNative, sBelow) ? PLAT::PathMakeFolderBeneath(m_sRoot.c_str(), sBelow.c_str())
                                    : PLAT::PathMakeFolder(sNative.c_str());
}

// Fails for every path with both outputs cleared; contents are reached through Open and the
// block's Read.
const char* CWinFS::GetMemoryView(const char*, const void*& pData, uint32_t& uSize)
{
    pData = nullptr;
    uSize = 0;
    return FormatError(g_szErrFileSystem, "Not Implemented");
}

// Works from the resolved path, so parts that exist are passed on in their spelling on disk.
const char* CWinFS::GetFullPath(const char* szPath, std::string& out)
{
    std::string sNative;
    if (const char* szErr = Resolve(szPath, sNative))
        return szErr;
    if (int nErr = PLAT::PathAbsolute(sNative.c_str(), out))
        return FormatError(MapErrno(nErr), "GetFullPathNameW failed for %s", szPath);
    return nullptr;
}

namespace {

// Reads one time stamp of the file's status; szWhat names the operation in the detail text.
const char* ReadTimestamp(const std::string& sNative, const char* szPath, const char* szWhat, bool bCreated,
                          uint32_t& uOut)
{
    PLAT::FileInfo info;
    if (int nErr = PLAT::PathGetInfo(sNative.c_str(), info))
        return FormatError(MapErrno(nErr, sNative), "%s failed for %s", szWhat, szPath);
    // Written only on success; both callers set uOut to 0 beforehand, so a failure leaves 0.
    uOut = uint32_t(bCreated ? info.nCreated : info.nModified);
    return nullptr;
}

}  // namespace

const char* CWinFS::GetCreationTimestamp(const char* szPath, uint32_t& uOut)
{
    uOut = 0;
    std::string sNative;
    if (const char* szErr = Resolve(szPath, sNative))
        return szErr;
    return ReadTimestamp(sNative, szPath, "GetCreationTimestamp", true, uOut);
}

const char* CWinFS::GetModificationTimestamp(const char* szPath, uint32_t& uOut)
{
    uOut = 0;
    std::string sNative;
    if (const char* szErr = Resolve(szPath, sNative))
        return szErr;
    return ReadTimestamp(sNative, szPath, "GetModificationTimestamp", false, uOut);
}

const char* CWinFS::SetModificationTimestamp(const char* szPath, uint32_t uTime)
{
    std::string sNative;
    if (const char* szErr = Resolve(szPath, sNative))
        return szErr;
    // The unsigned time is widened, so a value above 2147483647 stays positive.
    if (int nErr = PLAT::PathSetModified(sNative.c_str(), int64_t(uTime)))
        return FormatError(MapErrno(nErr, sNative), "SetModificationTimestamp failed for %s", szPath);
    return nullptr;
}

// Nothing is buffered at this level: blocks write straight to their descriptors, and each has a
// Flush of its own.
const char* CWinFS::Flush()
{
    return nullptr;
}

// This file system wraps no other, so an empty pointer ends a walk along the inner file systems.
void CWinFS::GetInnerFS(RefPtr<IFileSystem>& out)
{
    out.Reset();
}

// Does not look at the folder: a root that is missing shows only in the calls made later, and the
// result here is always success.
const char* CreateWinFS(const char* szRoot, RefPtr<IFileSystem>& out)
{
    out = new CWinFS(szRoot);
    return nullptr;
}

}  // namespace TAV
