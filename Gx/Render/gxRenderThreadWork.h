// Work other threads hand to the render thread: queued vertex and index buffer uploads, deferred shader selections, and the environment map with its asynchronous replacement.
#pragma once
#include <cstdint>

namespace GX {

class VertexBuffer;
class IndexBuffer;

// Who owns an update's data.
enum BufferUpdateOwnership : int32_t {
    kUpdateCallerData = 0,  // the caller's memory, valid until the update is applied or dropped
    kUpdateHandedOver = 1,  // TAV::MemAlloc'd data handed to the queue, which frees it after use
    kUpdateCopy = 2,        // the queue makes a private copy first and frees it after use
};

// One queued upload. Exactly one of the two buffers is set.
struct BufferUpdate {
    VertexBuffer* m_pVertexBuffer = nullptr;
    IndexBuffer* m_pIndexBuffer = nullptr;  // 16-bit indices
    int32_t m_nLockFlags = 0;               // for the vertex buffer's lock
    const void* m_pData = nullptr;
    int32_t m_nOwnership = kUpdateCallerData;
    int32_t m_nFirst = 0;  // first vertex or index
    int32_t m_nCount = 0;  // vertices or indices
};

// Any thread. nCount 0 means the whole buffer (from 0, its vertex count). With bImmediate on
// the render thread the update is applied at once and never copied (kUpdateCopy is taken as
// kUpdateCallerData); otherwise it waits for the next RunRenderThreadWork: on the render thread
// in the list of the current update parity, on other threads in the shared list. A buffer
// without a device range gets one from the mesh vertex list (its m_nCount and m_nStride) when
// the update is applied. An update that does not fit the buffer is dropped.
void QueueVertexBufferUpdate(VertexBuffer* pBuffer, int32_t nFirst, int32_t nCount, const void* pData, int32_t nOwnership,
                             int32_t nLockFlags, bool bImmediate);
// The same for index buffers (a copy is nCount x 2 bytes; nCount 0: the buffer's index count).
void QueueIndexBufferUpdate(IndexBuffer* pBuffer, int32_t nFirst, int32_t nCount, const void* pData, int32_t nOwnership,
                            bool bImmediate);
// Forwards a prepared record to one of the two above, immediate exactly on the render thread.
void QueueBufferUpdate(const BufferUpdate& update);

// Render thread, once or more per frame: when anything waits, flips the update parity, repeats
// the shader selections made off the render thread while their shaders were compiling, loads a
// pending environment-map name, then uploads every update queued before the flip (each list as
// its first record, then from its last record backwards), and places the meshes loaded on other
// threads (RunPendingMeshUploads).
void RunRenderThreadWork();
// Render thread (part of a flush): forgets the deferred shader selections, with
// bDropEnvMapName the pending environment-map name too, and drops every queued update without
// uploading it (freeing copies and handed-over data).
void DropRenderThreadWork(bool bDropEnvMapName);

// What the render engine lends the mode-change step. The defaults stand for a process without an
// engine: the flush drops the queued work, there is no frame in build to cancel.
class IModeChangeSteps {
public:
    virtual ~IModeChangeSteps() = default;
    // The engine's flush.
    virtual void Flush(bool bDropEnvMapName);
    // Waits for, cancels and forgets a frame in build.
    virtual void CancelFrame();
};
// Null puts the defaults back; the engine sets itself while it is the render engine.
void SetModeChangeSteps(IModeChangeSteps* pSteps);
// Render thread, when the render mode changes: with bKeepFrame only the frame in build is
// cancelled, else rendering is flushed (keeping a pending environment-map name); then
// RunRenderThreadWork.
void SettleForModeChange(bool bKeepFrame);

// The environment map: the texture in use and the one being loaded to replace it.
struct EnvironmentMapState {
    int32_t m_hEnvMap = -1;         // texture id, -1 none
    int32_t m_hEnvMapPending = -1;  // texture id being loaded, -1 none
    bool m_bEnvMapPending = false;  // the pending texture waits for its load
};
const EnvironmentMapState& GetEnvironmentMapState();

// Off the render thread the name waits for RunRenderThreadWork (a later name replaces an earlier
// one). On it: the first map is loaded whole at once and shown; every call then starts loading
// the name as the pending map, which PollEnvironmentMap swaps in once loaded.
void SetEnvironmentMap(const char* szName);
// Render thread, every frame: a loaded pending map replaces the one in use; a failed one is
// given up.
void PollEnvironmentMap();
// The device texture of the map in use (the texture manager's default for none).
int32_t GetEnvironmentMap();
// Releases both textures and forgets them (render-engine shutdown).
void ReleaseEnvironmentMap();

// How the environment map reaches textures; tests put their own in, null restores the texture
// manager's. Load states: 2 failed, 3 loaded; a texture the manager loads whole answers 3.
struct EnvMapTextureOps {
    int32_t (*m_pfnLoadWhole)(const char* szName);  // registered and loaded now; -1 on failure
    int32_t (*m_pfnLoad)(const char* szName);       // registered and its load started; -1 none
    uint8_t (*m_pfnLoadState)(int32_t nId);
    void (*m_pfnRelease)(int32_t nId);
    int32_t (*m_pfnDeviceTexture)(int32_t nId);
};
void SetEnvMapTextureOps(const EnvMapTextureOps* pOps);

}  // namespace GX
