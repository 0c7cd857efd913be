// The multi file system: layer search, the write layer, and the merged, de-duplicated listing.
#include "Tav/FS/fsMultiFS.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "Tav/Core/crCaseFold.h"

namespace TAV {

namespace {

// Presents several file systems as one. CMultiFS keeps them in m_layers with the last added on
// top; queries search from the top through Find, while creating, deleting and moving skip the
// search and go to m_pWrite. FindFirst hands a copy of the layer list to a CMultiEnum, whose Start
// must run first: it settles on the highest layer with entries, and Next then works down through
// the rest, passing over names already listed. A layer is held by a RefPtr while it is being
// called, so its removal in the meantime does not destroy it.
class CMultiEnum : public FS::IEnum {
public:
    CMultiEnum(std::vector<RefPtr<IFileSystem>> layers, const char* szFolder)
        : m_layers(std::move(layers)), m_sFolder(szFolder ? szFolder : "")
    {
    }

    // Opens the first layer, from the top, that lists something; only an error other than a missing
    // folder is reported.
    const char* Start()
    {
        for (m_nCursor = int(m_layers.size()) - 1; m_nCursor >= 0; --m_nCursor) {
            IFileSystem& layer = *m_layers[m_nCursor];
            // The root is not asked about, because a layer may say no to an empty path:
            // CPackFS::Exists does, since no entry has an empty name.
            if (!m_sFolder.empty() && !layer.Exists(m_sFolder.c_str()))
                continue;
            RefPtr<FS::IEnum> pEnum;
            if (const char* szErr = layer.FindFirst(pEnum, m_sFolder.c_str())) {
                if (szErr == g_szErrPathNotFound)
                    continue;
                return szErr;
            }
            if (pEnum && pEnum->IsValid()) {
                m_pInner = pEnum;
                // Recorded at once, so that Next passes over the same name when a lower layer
                // lists it.
                m_seen[Utf8FoldedKey(m_pInner->GetName())] = 1;
                return nullptr;
            }
        }
        // Nothing to list is a success that leaves m_pInner empty, so a caller must ask IsValid
        // before reading an entry.
        return nullptr;
    }

    bool IsValid() override { return bool(m_pInner); }

    const char* Next() override
    {
        if (!m_pInner)
            return FormatError(g_szErrFileSystem, "enum is not valid");
        for (;;) {
            m_pInner->Next();
            // m_pInner stays the exhausted enumerator until a lower layer supplies another. Each
            // continue below therefore finds it still invalid and steps the cursor down again, and
            // a new but empty enumerator is passed over by the same test.
            while (!m_pInner->IsValid()) {
                if (--m_nCursor < 0) {
                    m_pInner.Reset();
                    return nullptr;
                }
                IFileSystem& layer = *m_layers[m_nCursor];
                if (!m_sFolder.empty() && !layer.Exists(m_sFolder.c_str()))
                    continue;
                RefPtr<FS::IEnum> pEnum;
                // Unlike in Start, an error from a lower layer only skips that layer; the listing
                // goes on with the next one.
                if (layer.FindFirst(pEnum, m_sFolder.c_str()) || !pEnum)
                    continue;
                m_pInner = pEnum;
            }
            // The count before the increment is 0 only at the first sight of a name. With "a.txt"
            // and "b" on top and "A.TXT" and "c" below, the listing gives "a.txt", "b", "c".
            if (m_seen[Utf8FoldedKey(m_pInner->GetName())]++ == 0)
                return nullptr;
        }
    }

    const char* GetName() override { return m_pInner ? m_pInner->GetName() : ""; }
    const char* GetPath() override { return m_pInner ? m_pInner->GetPath() : nullptr; }
    uint32_t GetSize() override { return m_pInner ? m_pInner->GetSize() : 0; }
    uint32_t GetAttributes() override { return m_pInner ? m_pInner->GetAttributes() : 0; }
    uint32_t GetCreationTimestamp() override { return m_pInner ? m_pInner->GetCreationTimestamp() : 0; }
    uint32_t GetModificationTimestamp() override { return m_pInner ? m_pInner->GetModificationTimestamp() : 0; }

private:
    // A copy made when the listing began: layers added or removed later do not change it, and the
    // references keep the listed layers alive.
    std::vector<RefPtr<IFileSystem>> m_layers;
    // Index in m_layers of the layer being listed. It is signed because the search ends by
    // stepping below 0.
    int m_nCursor = -1;
    std::string m_sFolder;
    RefPtr<FS::IEnum> m_pInner;
    std::unordered_map<std::u32string, int> m_seen;  // names listed so far, folded as the folder file system folds them
};

class CMultiFS : public IMultiFS {
public:
    // The last-added layer that has the path; empty when none does.
    RefPtr<IFileSystem> Find(const char* szPath)
    {
        for (size_t i = m_layers.size(); i > 0;) {
            // A layer may be removed while an earlier one answers Exists.
            if (--i >= m_layers.size())
                i = m_layers.size() - 1;
            // With no layers left, size() - 1 above has wrapped to a huge index, so this test has
            // to come before the access.
            if (m_layers.empty())
                break;
            RefPtr<IFileSystem> pLayer = m_layers[i];
            if (pLayer->Exists(szPath))
                return pLayer;
        }
        return RefPtr<IFileSystem>();
    }

    const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode) override
    {
        // Creation does not look at the other layers, even when one of them has the path. The new
        // file may then stay hidden behind a higher layer, since a later open without omCreate
        // goes through Find.
        if (uMode & FS::omCreate) {
            if (!m_pWrite) {
                out.Reset();
                return FormatError(g_szErrAccessDenied, nullptr);
            }
            return RefPtr<IFileSystem>(m_pWrite)->Open(out, szPath, uMode);
        }
        RefPtr<IFileSystem> pLayer = Find(szPath);
        if (!pLayer) {
            out.Reset();
            return FormatError(g_szErrPathNotFound, "%s", szPath);
        }
        return pLayer->Open(out, szPath, uMode);
    }

    const char* FindFirst(RefPtr<FS::IEnum>& out, const char* szFolder) override
    {
        RefPtr<CMultiEnum> pEnum = new CMultiEnum(m_layers, szFolder);
        const char* szErr = pEnum->Start();
        // Handed out even when Start failed; the enumerator is then simply not valid.
        out = pEnum.Get();
        return szErr;
    }

    bool Exists(const char* szPath) override { return bool(Find(szPath)); }

    uint32_t GetSize(const char* szPath) override
    {
        RefPtr<IFileSystem> pLayer = Find(szPath);
        return pLayer ? pLayer->GetSize(szPath) : 0;
    }

    // Acts on the write layer alone. A file of the same path in another layer stays and is what
    // Find returns afterwards.
    const char* Delete(const char* szPath) override
    {
        RefPtr<IFileSystem> pWrite = m_pWrite;
        return pWrite ? pWrite->Delete(szPath) : FormatError(g_szErrAccessDenied, nullptr);
    }

    const char* Move(const char* szFrom, const char* szTo) override
    {
        RefPtr<IFileSystem> pWrite = m_pWrite;
        return pWrite ? pWrite->Move(szFrom, szTo) : FormatError(g_szErrAccessDenied, nullptr);
    }

    const char* CreateFolder(const char* szPath) override
    {
        RefPtr<IFileSystem> pWrite = m_pWrite;
        return pWrite ? pWrite->CreateFolder(szPath) : FormatError(g_szErrAccessDenied, nullptr);
    }

    // Runs fn on the layer that serves the path. The local reference keeps that layer alive until
    // fn returns.
    template <class Fn>
    const char* ForwardFound(const char* szPath, Fn fn)
    {
        RefPtr<IFileSystem> pLayer = Find(szPath);
        if (!pLayer)
            return FormatError(g_szErrPathNotFound, "%s", szPath);
        return fn(*pLayer);
    }

    const char* GetAttributes(uint32_t& uAttributes, const char* szPath) override
    {
        return ForwardFound(szPath, [&](IFileSystem& fs) { return fs.GetAttributes(uAttributes, szPath); });
    }

    const char* SetAttributes(const char* szPath, uint32_t uSet, uint32_t uClear) override
    {
        return ForwardFound(szPath, [&](IFileSystem& fs) { return fs.SetAttributes(szPath, uSet, uClear); });
    }

    const char* GetCreationTimestamp(const char* szPath, uint32_t& uOut) override
    {
        // Cleared first because fn does not run when no layer has the path.
        uOut = 0;
        return ForwardFound(szPath, [&](IFileSystem& fs) { return fs.GetCreationTimestamp(szPath, uOut); });
    }

    const char* GetModificationTimestamp(const char* szPath, uint32_t& uOut) override
    {
        uOut = 0;
        return ForwardFound(szPath, [&](IFileSystem& fs) { return fs.GetModificationTimestamp(szPath, uOut); });
    }

    const char* GetFullPath(const char* szPath, std::string& out) override
    {
        RefPtr<IFileSystem> pLayer = Find(szPath);
        // A path that no layer has yet is resolved by the write layer, so the full path of a file
        // still to be created can be asked for.
        if (!pLayer)
            pLayer = m_pWrite;
        if (!pLayer)
            return FormatError(g_szErrPathNotFound, "%s", szPath);
        return pLayer->GetFullPath(szPath, out);
    }

    const char* SetModificationTimestamp(const char* szPath, uint32_t uTime) override
    {
        RefPtr<IFileSystem> pLayer = Find(szPath);
        if (!pLayer)
            pLayer = m_pWrite;
        if (!pLayer)
            return FormatError(g_szErrAccessDenied, nullptr);
        return pLayer->SetModificationTimestamp(szPath, uTime);
    }

    const char* GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize) override
    {
        std::vector<RefPtr<IFileSystem>> layers = m_layers;
        // Every layer is tried in turn instead of using Find: one that cannot give a view passes
        // the request on to the next one down.
        for (size_t i = layers.size(); i-- > 0;)
            if (!layers[i]->GetMemoryView(szPath, pData, uSize))
                return nullptr;
        // A layer that failed may have touched the outputs, so they are cleared again here.
        pData = nullptr;
        uSize = 0;
        return FormatError(g_szErrPathNotFound, "%s", szPath);
    }

    const char* Flush() override
    {
        std::vector<RefPtr<IFileSystem>> layers = m_layers;
        const char* szFirst = nullptr;
        for (size_t i = layers.size(); i-- > 0;) {
            const char* szErr = layers[i]->Flush();
            // One failure does not stop the others from being flushed; the error kept is that of
            // the highest failing layer.
            if (!szFirst)
                szFirst = szErr;
        }
        return szFirst;
    }

    void GetInnerFS(RefPtr<IFileSystem>& out) override { out.Reset(); }

    void Add(RefPtr<IFileSystem> pFS, bool bWritable) override
    {
        FS::LockGuard lock;
        // The write layer joins the search list too, at its place in the order, so files written
        // there are found by Find unless a higher layer has the same path.
        m_layers.push_back(pFS);
        if (bWritable)
            m_pWrite = pFS;
    }

    const char* Remove(RefPtr<IFileSystem> pFS) override
    {
        RefPtr<IFileSystem> pRemoved;  // released after the lock is left
        FS::LockGuard lock;
        // Writing ends with the removal: until another writable layer is added, the modifying
        // calls answer access denied.
        if (m_pWrite.Get() == pFS.Get())
            m_pWrite.Reset();
        for (auto it = m_layers.begin(); it != m_layers.end(); ++it)
            if (it->Get() == pFS.Get()) {
                pRemoved = *it;
                m_layers.erase(it);
                return nullptr;
            }
        return FormatError(g_szErrPathNotFound, "can't unregister FS");
    }

    const char* RemoveByPath(const char* szPath) override
    {
        // Declared before the lock, since locals are destroyed in reverse order: the lock is left
        // first, then the layers are released.
        std::vector<RefPtr<IFileSystem>> removed;
        FS::LockGuard lock;
        for (size_t i = 0; i < m_layers.size();) {
            if (m_layers[i]->Exists(szPath)) {
                removed.push_back(m_layers[i]);
                // The next layer moves into position i, so the index advances only in the other
                // branch.
                m_layers.erase(m_layers.begin() + long(i));
            } else {
                ++i;
            }
        }
        return removed.empty() ? FormatError(g_szErrPathNotFound, "can't unregister FS") : nullptr;
    }

private:
    std::vector<RefPtr<IFileSystem>> m_layers;
    RefPtr<IFileSystem> m_pWrite;
};

}  // namespace

// The new object has no layers, so lookups fail and writes are refused until Add is called.
void CreateMultiFS(RefPtr<IMultiFS>& out)
{
    out = new CMultiFS;
}

}  // namespace TAV
