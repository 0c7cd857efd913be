// The path-translating file system and its enumerator, which strips the root from entry paths again.
#include "Tav/FS/fsTransFS.h"

#include <cstring>
#include <string>

namespace TAV {

// Presents one folder of another file system as a file system of its own. A path is first split at
// either slash and refused when it is null, starts with a slash, holds a colon or has a part that
// is exactly "..". Translate then joins root and path and the result goes to the inner file
// system; Forward wraps these two steps for calls that take one path. Listings go the other way:
// CTransEnum cuts the root off entry paths again, so that callers can pass them back in. An empty
// path passes the test and stands for the root itself.
bool IsConfinedPath(const char* szPath)
{
    if (!szPath)
        return false;
    if (szPath[0] == '/' || szPath[0] == '\\' || strchr(szPath, ':'))
        return false;
    const char* p = szPath;
    while (*p) {
        size_t n = strcspn(p, "/\\");
        // Only the exact name is refused: "a/../b" fails at its second part, while "..a" and
        // "a..b" are ordinary names.
        if (n == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p += n;
        if (*p)
            ++p;
    }
    return true;
}

namespace {

// Forwards everything but GetPath. The root length is fixed at creation and must be that of the
// root the listed folder was translated with, or paths are cut in the wrong place.
class CTransEnum : public FS::IEnum {
public:
    CTransEnum(size_t uRootLength, RefPtr<FS::IEnum> pInner) : m_uRootLength(uRootLength), m_pInner(std::move(pInner)) {}

    bool IsValid() override { return m_pInner->IsValid(); }
    const char* Next() override { return m_pInner->Next(); }
    const char* GetName() override { return m_pInner->GetName(); }
    const char* GetPath() override
    {
        const char* szPath = m_pInner->GetPath();
        // A null path and one shorter than the root go through unchanged. Otherwise a root "data/"
        // (5 characters) turns "data/tex/a.dds" into "tex/a.dds".
        if (!szPath || strlen(szPath) < m_uRootLength)
            return szPath;
        return szPath + m_uRootLength;
    }
    uint32_t GetSize() override { return m_pInner->GetSize(); }
    uint32_t GetAttributes() override { return m_pInner->GetAttributes(); }
    uint32_t GetCreationTimestamp() override { return m_pInner->GetCreationTimestamp(); }
    uint32_t GetModificationTimestamp() override { return m_pInner->GetModificationTimestamp(); }

private:
    size_t m_uRootLength;
    RefPtr<FS::IEnum> m_pInner;
};

class CTransFS : public IFileSystem {
public:
    CTransFS(const char* szRoot, RefPtr<IFileSystem> pInner) : m_sRoot(szRoot ? szRoot : ""), m_pInner(std::move(pInner)) {}

    const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode) override
    {
        std::string s;
        if (const char* szErr = Translate(szPath, s)) {
            // A refused path must not leave the caller holding the block that out held before.
            out.Reset();
            return szErr;
        }
        return m_pInner->Open(out, s.c_str(), uMode);
    }

    const char* FindFirst(RefPtr<FS::IEnum>& out, const char* szFolder) override
    {
        std::string s;
        if (const char* szErr = Translate(szFolder, s))
            return szErr;
        // One closing '/' is dropped, so with the root "data/" an empty folder asks the inner file
        // system for "data". On an error out keeps what it held.
        if (!s.empty() && s.back() == '/')
            s.pop_back();
        RefPtr<FS::IEnum> pInner;
        if (const char* szErr = m_pInner->FindFirst(pInner, s.c_str()))
            return szErr;
        out = new CTransEnum(m_sRoot.size(), std::move(pInner));
        return nullptr;
    }

    bool Exists(const char* szPath) override
    {
        std::string s;
        // Translate returns null on success, hence the negation; a refused path counts as not
        // existing.
        return !Translate(szPath, s) && m_pInner->Exists(s.c_str());
    }

    uint32_t GetSize(const char* szPath) override
    {
        std::string s;
        return Translate(szPath, s) ? 0 : m_pInner->GetSize(s.c_str());
    }

    const char* Delete(const char* szPath) override
    {
        return Forward(szPath, [&](const char* p) { return m_pInner->Delete(p); });
    }

    const char* Move(const char* szFrom, const char* szTo) override
    {
        std::string sFrom, sTo;
        if (const char* szErr = Translate(szFrom, sFrom))
            return szErr;
        // Both ends are translated before anything moves, so a bad target leaves the source
        // untouched.
        if (const char* szErr = Translate(szTo, sTo))
            return szErr;
        return m_pInner->Move(sFrom.c_str(), sTo.c_str());
    }

    const char* GetAttributes(uint32_t& uAttributes, const char* szPath) override
    {
        // Cleared here because a refused path never reaches the inner call that would set it.
        uAttributes = 0;
        return Forward(szPath, [&](const char* p) { return m_pInner->GetAttributes(uAttributes, p); });
    }

    const char* SetAttributes(const char* szPath, uint32_t uSet, uint32_t uClear) override
    {
        return Forward(szPath, [&](const char* p) { return m_pInner->SetAttributes(p, uSet, uClear); });
    }

    const char* CreateFolder(const char* szPath) override
    {
        return Forward(szPath, [&](const char* p) { return m_pInner->CreateFolder(p); });
    }

    const char* GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize) override
    {
        pData = nullptr;
        uSize = 0;
        return Forward(szPath, [&](const char* p) { return m_pInner->GetMemoryView(p, pData, uSize); });
    }

    const char* GetFullPath(const char* szPath, std::string& out) override
    {
        return Forward(szPath, [&](const char* p) { return m_pInner->GetFullPath(p, out); });
    }

    const char* GetCreationTimestamp(const char* szPath, uint32_t& uOut) override
    {
        uOut = 0;
        return Forward(szPath, [&](const char* p) { return m_pInner->GetCreationTimestamp(p, uOut); });
    }

    const char* GetModificationTimestamp(const char* szPath, uint32_t& uOut) override
    {
        uOut = 0;
        return Forward(szPath, [&](const char* p) { return m_pInner->GetModificationTimestamp(p, uOut); });
    }

    const char* SetModificationTimestamp(const char* szPath, uint32_t uTime) override
    {
        return Forward(szPath, [&](const char* p) { return m_pInner->SetModificationTimestamp(p, uTime); });
    }

    const char* Flush() override { return m_pInner->Flush(); }
    void GetInnerFS(RefPtr<IFileSystem>& out) override { out = m_pInner; }

private:
    const char* Translate(const char* szPath, std::string& out)
    {
        if (!IsConfinedPath(szPath))
            return FormatError(g_szErrInvalidParameter, "path leaves its mount: %s", szPath ? szPath : "(null)");
        // szPath cannot be null at this point, since IsConfinedPath refuses null.
        out = m_sRoot + szPath;
        return nullptr;
    }

    // Runs fn only for a path that passed Translate. The pointer fn gets belongs to a local string
    // and is valid only during the call.
    template <class Fn>
    const char* Forward(const char* szPath, Fn fn)
    {
        std::string s;
        if (const char* szErr = Translate(szPath, s))
            return szErr;
        return fn(s.c_str());
    }

    std::string m_sRoot;
    RefPtr<IFileSystem> m_pInner;
};

}  // namespace

void CreateTransFS(const char* szRoot, RefPtr<IFileSystem> pInner, RefPtr<IFileSystem>& out)
{
    out = new CTransFS(szRoot, std::move(pInner));
}

}  // namespace TAV
