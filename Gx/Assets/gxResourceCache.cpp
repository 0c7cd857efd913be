// The mesh and animation caches: name rules, get-or-load with waiting for a load in flight, release and tear-down.
#include "Gx/Assets/gxResourceCache.h"

#include <cstring>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxVertexFormat.h"
#include "Gx/Device/gxBufferLists.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

// Turns a mesh or animation name into one shared object per path. The free GetMesh and GetAnim
// check and complete the name, then ask their cache, where GetOrLoad finds the path's slot or
// creates it and parses the file. The slot enters the map before the load starts, so a second
// thread asking for the same path waits on it instead of loading again. InitResourceCaches has to
// run before a lookup can give an object. Returned pointers are borrowed: the cache owns the
// objects and destroys them on release or clear.
ResourceCache* g_pMeshCache = nullptr;
ResourceCache* g_pAnimCache = nullptr;

namespace {

VertexBufferList* s_pVertexLists = nullptr;
IndexBufferList* s_pIndexLists = nullptr;
// Recursive, so code running on a thread that already holds one, as inside ClearResourceCaches,
// can take it again.
std::recursive_mutex s_VertexBufferLock;
std::recursive_mutex s_IndexBufferLock;

TAV::IPersistent* NewMesh()
{
    // The pointer reaches IPersistent by way of GXMeshPersistBase, and LoadMesh and GetMesh cast
    // back through the same base; the three must stay in step. A failed allocation gives null,
    // which GetOrLoad checks.
    return static_cast<GXMeshPersistBase<SubMeshDev>*>(new (std::nothrow) GXMesh);
}
TAV::IPersistent* NewAnim()
{
    return new (std::nothrow) GXAnim;
}
bool LoadMesh(const char* szPath, TAV::IPersistent* p, const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    return LoadMeshFile(szPath, *static_cast<GXMesh*>(static_cast<GXMeshPersistBase<SubMeshDev>*>(p)), pBlock);
}
bool LoadAnim(const char* szPath, TAV::IPersistent* p, const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    return LoadAnimFile(szPath, *static_cast<GXAnim*>(p), pBlock);
}

// The cache path of a name, or false when the name is not of that extension.
bool ResolveName(const char* szName, const char* szExtension, const char* szFolder, std::string& out)
{
    if (!szName)
        return false;
    // The last dot decides: "tree.crvm.bak" has the extension "bak" and is refused.
    const char* pDot = strrchr(szName, '.');
    if (!pDot || strcmp(pDot + 1, szExtension) != 0)
        return false;
    out = strchr(szName, '/') ? szName : std::string(szFolder) + szName;
    return true;
}

}  // namespace

TAV::IPersistent* ResourceCache::GetOrLoad(const char* szPath, TAV::IPersistent* (*pfnCreate)(), LoadFn pfnLoad)
{
    std::shared_ptr<Slot> pSlot;
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        auto it = m_Map.find(szPath);
        if (it != m_Map.end()) {
            pSlot = it->second;
            // A load in flight finishes on its own thread; its object is ready only then.
            m_Loaded.wait(lock, [&] { return !pSlot->m_bLoading; });
            return pSlot->m_bFailed ? nullptr : pSlot->m_pObject.get();
        }
        // A new slot starts with m_bLoading set and is in the map before the lock is dropped, so
        // later requests find it and wait.
        pSlot = std::make_shared<Slot>();
        pSlot->m_pObject.reset(pfnCreate());
        if (!pSlot->m_pObject)
            return nullptr;
        m_Map.emplace(szPath, pSlot);
    }

    TAV::RefPtr<TAV::IBlock> pBlock;
    bool bLoaded = TAV::FS::Open(pBlock, szPath, 0x11) == nullptr;
    // A file is parsed field by field: from a block over a file (a pack's, a folder's) every
    // field would be a read of the file, so the file is read whole into memory first.
    if (bLoaded && (ORB::g_bRunUnpacked || !dynamic_cast<TAV::CMemBlock*>(pBlock.Get()))) {
        TAV::RefPtr<TAV::IBlock> pCopy;
        TAV::CreateMemBlock(pCopy, 64 * 1024);
        const uint32_t uSize = pBlock->GetSize();
        // Null from SetSize and Read means success. An empty file skips the read and reaches the
        // loader as an empty block.
        bLoaded = pCopy->SetSize(uSize) == nullptr && (uSize == 0 || pBlock->Read(0, pCopy->GetData(), uSize) == nullptr);
        pBlock = pCopy;
    }
    bLoaded = bLoaded && pfnLoad(szPath, pSlot->m_pObject.get(), pBlock);
    pBlock = nullptr;

    // Declared outside the locked block, so a failed object is destroyed after m_Lock is released.
    std::unique_ptr<TAV::IPersistent> pFailed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!bLoaded) {
            auto it = m_Map.find(szPath);
            // The map may have been cleared and refilled during the load, so the entry is erased
            // only if it still holds this load's slot.
            if (it != m_Map.end() && it->second == pSlot)
                m_Map.erase(it);
            pFailed = std::move(pSlot->m_pObject);
            pSlot->m_bFailed = true;
        }
        pSlot->m_bLoading = false;
    }
    // One condition variable serves all paths: each waiter wakes and tests its own slot's flag
    // again.
    m_Loaded.notify_all();
    return bLoaded ? pSlot->m_pObject.get() : nullptr;
}

GXMesh* ResourceCache::GetMesh(const char* szPath)
{
    TAV::IPersistent* p = GetOrLoad(szPath, &NewMesh, &LoadMesh);
    return p ? static_cast<GXMesh*>(static_cast<GXMeshPersistBase<SubMeshDev>*>(p)) : nullptr;
}

GXAnim* ResourceCache::GetAnim(const char* szPath)
{
    return static_cast<GXAnim*>(GetOrLoad(szPath, &NewAnim, &LoadAnim));
}

bool ResourceCache::Contains(const char* szPath)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Map.count(szPath) != 0;
}

bool ResourceCache::ReleaseObject(const TAV::IPersistent* p)
{
    std::unique_ptr<TAV::IPersistent> pGone;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The map is keyed by path, so finding an object takes a walk over the entries. The object
        // moves to pGone first, which puts its destructor after the unlock.
        for (auto it = m_Map.begin(); it != m_Map.end(); ++it)
            if (p && it->second->m_pObject.get() == p) {
                pGone = std::move(it->second->m_pObject);
                it->second->m_bFailed = true;
                m_Map.erase(it);
                break;
            }
    }
    return pGone != nullptr;
}

void ResourceCache::Clear()
{
    std::unordered_map<std::string, std::shared_ptr<Slot>> gone;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The swap empties the map under the lock; the objects themselves are destroyed when gone
        // leaves scope, with the lock already free.
        gone.swap(m_Map);
    }
}

size_t ResourceCache::GetCount()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Map.size();
}

void InitResourceCaches(VertexBufferList* pVertexLists, IndexBufferList* pIndexLists, void*)
{
    s_pVertexLists = pVertexLists;
    s_pIndexLists = pIndexLists;
    g_pMeshCache = new (std::nothrow) ResourceCache;
    g_pAnimCache = new (std::nothrow) ResourceCache;
    CreateVertexDeclarations();
}

void ClearResourceCaches()
{
    // Vertex lock first, then index lock: code that needs both must keep this order or two threads
    // can deadlock. The caches empty before the lists are reset, since meshes hold ranges taken
    // from those lists.
    std::lock_guard<std::recursive_mutex> vertexLock(s_VertexBufferLock);
    std::lock_guard<std::recursive_mutex> indexLock(s_IndexBufferLock);
    if (g_pMeshCache)
        g_pMeshCache->Clear();
    if (g_pAnimCache)
        g_pAnimCache->Clear();
    if (s_pVertexLists)
        s_pVertexLists->Reset();
    if (s_pIndexLists)
        s_pIndexLists->Reset();
}

void DestroyResourceCaches()
{
    // The list links are dropped only after the deletes, so a mesh being destroyed can still reach
    // its lists through the getters.
    delete g_pMeshCache;
    g_pMeshCache = nullptr;
    delete g_pAnimCache;
    g_pAnimCache = nullptr;
    s_pVertexLists = nullptr;
    s_pIndexLists = nullptr;
    ReleaseVertexDeclarations();
}

GXMesh* GetMesh(const char* szName)
{
    std::string sPath;
    if (!g_pMeshCache || !ResolveName(szName, "crvm", "Meshes/", sPath))
        return nullptr;
    return g_pMeshCache->GetMesh(sPath.c_str());
}

GXAnim* GetAnim(const char* szName)
{
    std::string sPath;
    if (!g_pAnimCache || !ResolveName(szName, "crva", "Animations/", sPath))
        return nullptr;
    return g_pAnimCache->GetAnim(sPath.c_str());
}

VertexBufferList* GetMeshVertexBufferList()
{
    return s_pVertexLists;
}

IndexBufferList* GetMeshIndexBufferList()
{
    return s_pIndexLists;
}

std::recursive_mutex& GetVertexBufferLock()
{
    return s_VertexBufferLock;
}

std::recursive_mutex& GetIndexBufferLock()
{
    return s_IndexBufferLock;
}

}  // namespace GX
