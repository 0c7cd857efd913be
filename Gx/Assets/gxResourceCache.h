// The mesh and animation caches: one loaded object per file path, shared, with the buffer lists meshes take their device ranges from.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Tav/Persist/crPersist.h"

namespace GX {

class GXMesh;
class GXAnim;
class VertexBufferList;
class IndexBufferList;

// One cache maps full paths (byte-wise, case-sensitive) to the objects it owns. Lookups lock;
// loads run without the lock on the asking thread. A request for a path another thread is still
// loading waits for that load and gets its object, or null when it failed.
class ResourceCache {
public:
    ResourceCache() = default;
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;
    ~ResourceCache() { Clear(); }

    // Get-or-load of a mesh or an animation path; null (and no entry) when the file is missing,
    // unreadable or malformed.
    GXMesh* GetMesh(const char* szPath);
    GXAnim* GetAnim(const char* szPath);
    bool Contains(const char* szPath);
    // Destroys the cached object *pp, removes its entry and nulls *pp; nothing when no entry
    // holds it.
    template <class T>
    void Release(T*& p)
    {
        if (ReleaseObject(static_cast<TAV::IPersistent*>(p)))
            p = nullptr;
    }
    // Destroys every object; pointers held elsewhere dangle.
    void Clear();
    size_t GetCount();

private:
    struct Slot {
        std::unique_ptr<TAV::IPersistent> m_pObject;
        bool m_bLoading = true;
        bool m_bFailed = false;
    };
    using LoadFn = bool (*)(const char* szPath, TAV::IPersistent* pObject, const TAV::RefPtr<TAV::IBlock>& pBlock);
    TAV::IPersistent* GetOrLoad(const char* szPath, TAV::IPersistent* (*pfnCreate)(), LoadFn pfnLoad);
    bool ReleaseObject(const TAV::IPersistent* p);

    std::mutex m_Lock;
    std::condition_variable m_Loaded;
    std::unordered_map<std::string, std::shared_ptr<Slot>> m_Map;
};

extern ResourceCache* g_pMeshCache;
extern ResourceCache* g_pAnimCache;

// Render engine start-up, once the device exists: links the buffer lists meshes take their
// ranges from, creates both caches and the vertex declarations.
void InitResourceCaches(VertexBufferList* pVertexLists, IndexBufferList* pIndexLists, void* pUnused);
// Scene tear-down: under the vertex-buffer lock, then the index-buffer lock, empties both caches
// and resets both buffer lists.
void ClearResourceCaches();
// Shut-down: destroys both caches, drops the links and releases the vertex declarations.
void DestroyResourceCaches();

// "name.crvm" without a '/' is "Meshes/name.crvm"; a path with '/' is taken as it is; any other
// extension (compared byte-wise: ".CRVM" is another) or none gives null without touching the
// cache. GetAnim is the twin for ".crva" in "Animations/". Null before InitResourceCaches.
GXMesh* GetMesh(const char* szName);
GXAnim* GetAnim(const char* szName);

// The links set by InitResourceCaches (null before) and the locks their users take.
VertexBufferList* GetMeshVertexBufferList();
IndexBufferList* GetMeshIndexBufferList();
std::recursive_mutex& GetVertexBufferLock();
std::recursive_mutex& GetIndexBufferLock();

}  // namespace GX
