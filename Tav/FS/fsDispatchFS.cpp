// The dispatch file system: mount-table lookup, forwarding, and the enumerator that puts the mount name back in front.
#include "Tav/FS/fsDispatchFS.h"

#include <cstring>
#include <string>
#include <vector>

#include "Tav/Core/crCaseFold.h"

namespace TAV {

namespace {

// Forwards file operations to one of several mounted file systems, chosen by the start of the
// path. Lookup picks an entry of the mount table and cuts its name off the path; the calling
// method deals itself with an unknown path and with a path that is just the mount name, and hands
// the rest to the entry's file system. FindFirst also works in the other direction: it wraps the
// inner enumerator so that the paths it returns carry the mount name again. The table is searched
// in registration order, which decides between equal names.
class CDispatchEnum : public FS::IEnum {
public:
    CDispatchEnum(std::string sPrefix, RefPtr<FS::IEnum> pInner)
        : m_sPrefix(std::move(sPrefix)), m_uPrefix(m_sPrefix.size()), m_pInner(std::move(pInner))
    {
    }

    bool IsValid() override { return m_pInner->IsValid(); }
    const char* Next() override { return m_pInner->Next(); }
    const char* GetName() override { return m_pInner->GetName(); }
    const char* GetPath() override
    {
        const char* szInner = m_pInner->GetPath();
        // Checked before the append, because adding a null pointer to a std::string is undefined.
        if (!szInner)
            return nullptr;
        // Cuts off the path added by the last call and keeps the prefix: "data/" plus "a.txt"
        // gives "data/a.txt", and the next entry starts from "data/" again. The returned pointer
        // holds only until the next GetPath on this enumerator.
        m_sPrefix.resize(m_uPrefix);
        m_sPrefix += szInner;
        return m_sPrefix.c_str();
    }
    uint32_t GetSize() override { return m_pInner->GetSize(); }
    uint32_t GetAttributes() override { return m_pInner->GetAttributes(); }
    uint32_t GetCreationTimestamp() override { return m_pInner->GetCreationTimestamp(); }
    uint32_t GetModificationTimestamp() override { return m_pInner->GetModificationTimestamp(); }

private:
    std::string m_sPrefix;
    // Initialised from m_sPrefix.size(), so it must stay declared after m_sPrefix: members are
    // initialised in declaration order.
    size_t m_uPrefix;
    RefPtr<FS::IEnum> m_pInner;
};

class CDispatchFS : public IDispatchFS {
public:
    struct Mount {
        std::string sName;
        RefPtr<IFileSystem> pFS;
    };

    // The winning entry (-1 when none); szRest is null when the path is exactly the mount name.
    int Lookup(const char* szPath, const char*& szRest)
    {
        szRest = nullptr;
        int nBest = -1;
        // Starts below zero so that the empty mount name, of length 0, can still win when nothing
        // longer matches.
        long nBestLength = -1;
        size_t uPath = strlen(szPath);
        for (size_t i = 0; i < m_mounts.size(); ++i) {
            const std::string& sName = m_mounts[i].sName;
            long n = long(sName.size());
            // Equal lengths are skipped too, so the first registered of two equal names stays in
            // charge.
            if (n <= nBestLength)
                continue;
            // The name must end at a path separator: "data" matches "data" and "data/a.txt" but
            // not "database/a.txt", where szPath[4] is 'b'. The length tests come first, so
            // szPath[n] is read only inside the string.
            bool bMatch = n == 0 || ((uPath == size_t(n) || (uPath > size_t(n) && szPath[n] == '/')) &&
                                     EqualNoCaseAscii(szPath, size_t(n), sName.c_str(), size_t(n)));
            if (bMatch) {
                nBest = int(i);
                nBestLength = n;
            }
        }
        if (nBest < 0)
            return -1;
        // With the empty name there is no separator to drop and the path passes on whole.
        // Otherwise the + 1 skips the '/', so "data/a.txt" under "data" leaves "a.txt".
        if (nBestLength == 0)
            szRest = uPath == 0 ? nullptr : szPath;
        else
            szRest = uPath == size_t(nBestLength) ? nullptr : szPath + nBestLength + 1;
        return nBest;
    }

    const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode) override
    {
        const char* szRest;
        int n = Lookup(szPath, szRest);
        if (n < 0) {
            out.Reset();
            return FormatError(g_szErrPathNotFound, "%s", szPath);
        }
        // A mount name stands for a folder, so there is no file to open. out is emptied on this
        // path as well, so a block the caller held before does not outlive the failure.
        if (!szRest) {
            out.Reset();
            return FormatError(g_szErrFileNotFound, "%s", szPath);
        }
        return m_mounts[n].pFS->Open(out, szRest, uMode);
    }

    const char* FindFirst(RefPtr<FS::IEnum>& out, const char* szFolder) override
    {
        const char* szRest;
        int n = Lookup(szFolder, szRest);
        if (n < 0)
            return FormatError(g_szErrPathNotFound, "%s", szFolder);
        // A copy, not a reference into m_mounts: it keeps the name and the file system alive even
        // if the table changes during the inner call.
        Mount mount = m_mounts[n];
        RefPtr<FS::IEnum> pInner;
        if (const char* szErr = mount.pFS->FindFirst(pInner, szRest ? szRest : ""))
            return szErr;
        // Only a named mount gets a prefix; with the empty name the inner paths are already
        // complete, and a lone "/" in front would change them.
        out = new CDispatchEnum(mount.sName.empty() ? std::string() : mount.sName + "/", std::move(pInner));
        return nullptr;
    }

    bool Exists(const char* szPath) override
    {
        const char* szRest;
        int n = Lookup(szPath, szRest);
        if (n < 0)
            return false;
        // The mount name itself counts as existing, without asking the file system behind it.
        return !szRest || m_mounts[n].pFS->Exists(szRest);
    }

    uint32_t GetSize(const char* szPath) override
    {
        const char* szRest;
        int n = Lookup(szPath, szRest);
        return (n < 0 || !szRest) ? 0 : m_mounts[n].pFS->GetSize(szRest);
    }

    const char* Delete(const char* szPath) override
    {
        const char* szRest;
        int n = Lookup(szPath, szRest);
        if (n < 0)
            return FormatError(g_szErrPathNotFound, "%s", szPath);
        if (!szRest)
            return FormatError(g_szErrFileNotFound, "%s", szPath);
        return m_mounts[n].pFS->Delete(szRest);
    }

    const char* Move(const char* szFrom, const char* szTo) override
    {
        const char *szRestFrom, *szRestTo;
        int nFrom = Lookup(szFrom, szRestFrom);
        if (nFrom < 0)
            return FormatError(g_szErrPathNotFound, "%s", szFrom);
        int nTo = Lookup(szTo, szRestTo);
        if (nTo < 0)
            return FormatError(g_szErrPathNotFound, "%s", szTo);
        // Compares the file systems, not the table entries, so a move between two names of the
        // same mounted file system is allowed.
        if (m_mounts[nFrom].pFS.Get() != m_mounts[nTo].pFS.Get())
            return FormatError(g_szErrRenameCrossFSs, "%s - %s", szFrom, szTo);
        if (!szRestFrom || !szRestTo)
            return FormatError(g_szErrPathNotFound, "%s - %s", szFrom, szTo);
        return m_mounts[nFrom].pFS->Move(szRestFrom, szRestTo);
    }

    const char* GetAttributes(uint32_t& uAttributes, const char* szPath) override
    {
        const char* szRest;
        int n = Lookup(szPath, szRest);
        if (n < 0)
            return FormatError(g_szErrPathNotFound, "%s", szPath);
        if (!szRest) {
            uAttributes = FS::faDirectory;
            return nullptr;
        }
        return m_mounts[n].pFS->GetAttributes(uAttributes, szRest);
    }

    const char* SetAttributes(const char* szPath, uint32_t uSet, uint32_t uClear) override
    {
        const char* szRest;
        int n = Lookup(szPath, szRest);
        if (n < 0)
            return FormatError(g_szErrPathNotFound, "%s", szPath);
        // A mount point has exactly the attribute faDirectory. A request that leaves it so
        // succeeds without doing anything, such as uSet 0 with uClear 0; setting another bit, or
        // clearing faDirectory, is denied.
        if (!szRest)
            return ((uSet | FS::faDirectory) & ~uClear) == FS::faDirectory ? nullptr
                                                                            : FormatError(g_szErrAccessDenied, "%s", szPath);
        return m_mounts[n].pFS->SetAttributes(szRest, uSet, uClear);
    }

    // Shared path for operations that make no sense on a mount name itself: fn runs only when a
    // mount was found and something is left of the path, so it can rely on a non-null rest.
    template <class Fn>
    const char* ForwardBelowMount(const char* szPath, Fn fn)
    {
        const char* szRest;
        int n = Lookup(szPath, szRest);
        if (n < 0)
            return FormatError(g_szErrPathNotFound, "%s", szPath);
        if (!szRest)
            return FormatError(g_szErrAccessDenied, "%s", szPath);
        return fn(*m_mounts[n].pFS, szRest);
    }

    const char* CreateFolder(const char* szPath) override
    {
        return ForwardBelowMount(szPath, [&](IFileSystem& fs, const char* p) { return fs.CreateFolder(p); });
    }

    const char* GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize) override
    {
        return ForwardBelowMount(szPath, [&](IFileSystem& fs, const char* p) { return fs.GetMemoryView(p, pData, uSize); });
    }

    const char* GetFullPath(const char* szPath, std::string& out) override
    {
        return ForwardBelowMount(szPath, [&](IFileSystem& fs, const char* p) { return fs.GetFullPath(p, out); });
    }

    const char* GetCreationTimestamp(const char* szPath, uint32_t& uOut) override
    {
        // Cleared first, because fn does not run when the lookup fails and the caller would
        // otherwise keep its old value.
        uOut = 0;
        return ForwardBelowMount(szPath, [&](IFileSystem& fs, const char* p) { return fs.GetCreationTimestamp(p, uOut); });
    }

    const char* GetModificationTimestamp(const char* szPath, uint32_t& uOut) override
    {
        uOut = 0;
        return ForwardBelowMount(szPath,
                                 [&](IFileSystem& fs, const char* p) { return fs.GetModificationTimestamp(p, uOut); });
    }

    const char* SetModificationTimestamp(const char* szPath, uint32_t uTime) override
    {
        return ForwardBelowMount(szPath,
                                 [&](IFileSystem& fs, const char* p) { return fs.SetModificationTimestamp(p, uTime); });
    }

    const char* Flush() override
    {
        // A dispatch can reach itself through a mount; the guard ends that recursion.
        if (m_bFlushing)
            return nullptr;
        m_bFlushing = true;
        const char* szErr = nullptr;
        // Stops at the first error, so later mounts are not flushed then. The loop ends by its
        // condition and not by a return, so m_bFlushing is cleared in that case too.
        for (size_t i = 0; i < m_mounts.size() && !szErr; ++i) {
            // Holds a reference for the length of the call, in case the entry is removed from the
            // table meanwhile.
            RefPtr<IFileSystem> pFS = m_mounts[i].pFS;
            szErr = pFS->Flush();
        }
        m_bFlushing = false;
        return szErr;
    }

    void GetInnerFS(RefPtr<IFileSystem>& out) override { out.Reset(); }

    void Register(RefPtr<IFileSystem> pFS, const char* szName) override
    {
        FS::LockGuard lock;
        // The name is stored as given, and a null name becomes the empty one. It must come without
        // a trailing slash, since Lookup expects the '/' after the name: "data/" would not match
        // "data/a.txt".
        m_mounts.push_back({szName ? szName : "", std::move(pFS)});
    }

    const char* UnregisterFS(RefPtr<IFileSystem> pFS) override
    {
        Mount removed;  // released after the lock is left
        FS::LockGuard lock;
        // Removes only the first entry with this file system; one mounted under two names needs
        // two calls.
        for (auto it = m_mounts.begin(); it != m_mounts.end(); ++it)
            if (it->pFS.Get() == pFS.Get()) {
                removed = std::move(*it);
                m_mounts.erase(it);
                return nullptr;
            }
        return FormatError(g_szErrPathNotFound, nullptr);
    }

    const char* Unregister(const char* szName) override
    {
        // Declared before the lock and so destroyed after it: the last reference to a file system
        // may go here, outside the lock.
        Mount removed;
        FS::LockGuard lock;
        // Takes the first entry of that name, the one Lookup was using; a later entry with the
        // same name answers from then on.
        for (auto it = m_mounts.begin(); it != m_mounts.end(); ++it)
            if (EqualNoCaseAscii(it->sName.c_str(), szName)) {
                removed = std::move(*it);
                m_mounts.erase(it);
                return nullptr;
            }
        return FormatError(g_szErrPathNotFound, "can't unregister FS: %s", szName);
    }

private:
    std::vector<Mount> m_mounts;
    bool m_bFlushing = false;
};

}  // namespace

void CreateDispatchFS(RefPtr<IDispatchFS>& out)
{
    // Starts with an empty table, so Lookup finds nothing until Register is called.
    out = new CDispatchFS;
}

}  // namespace TAV
