// The script functions that drop or reload rendering resources while the game runs.
#pragma once
#include <mutex>
#include <string>
#include <vector>

struct luaL_Reg;

namespace ORB {
struct Entity;
}

namespace GX {

// Entity resources the scripts asked to reload, for the render engine to process; guarded by
// g_ReloadLock.
extern std::mutex g_ReloadLock;
extern std::vector<std::string> g_ResourcesToReload;
// Rebuilds one state's render data after ReloadEntity dropped it. The default stands for a
// process without the renderer's mesh side: the state stays without render data.
class IStateRenderDataRebuilder {
public:
    virtual ~IStateRenderDataRebuilder() = default;
    virtual void Rebuild(ORB::Entity* pEntity, int nState);
};
// The rebuilder in use; null puts the default back. Whoever sets it must outlive the setting.
void SetStateRenderDataRebuilder(IStateRenderDataRebuilder* pRebuilder);
IStateRenderDataRebuilder& GetStateRenderDataRebuilder();
// Whether a rebuilder other than the default is set.
bool HasStateRenderDataRebuilder();

// The interface layer's step of ReloadTexture: images it caches under that name are placed and
// uploaded again. The default stands for a process without the layer: nothing cached to redo.
class IUIImageReloader {
public:
    virtual ~IUIImageReloader() = default;
    virtual void Reload(const char* szName);
};
// The reloader in use; null puts the default back. Whoever sets it must outlive the setting.
void SetUIImageReloader(IUIImageReloader* pReloader);
// Whether a reloader other than the default is set.
bool HasUIImageReloader();

// Any thread: queues the entities whose names begin like the reload file's name (less its
// 15-character suffix) for RunEntityReloads. Only "AppData/...reload" paths act. The caller may
// hold the script lock: nothing here waits for the render thread.
void ReloadEntity(const char* szPath);
// Whether ReloadEntity queued work since the last RunEntityReloads.
bool EntityReloadsPending();
// Render thread, at the frame's start while no frame is built or drawn: each queued entity's
// states drop their render data and are rebuilt.
void RunEntityReloads();

// The four reload functions (UnloadTexture, ReloadTexture, ReloadEntityResource, ReloadEntity,
// each reporting as "GX::l_<script name>"), ending with {nullptr, nullptr}; the renderer's opener
// registers them.
extern const luaL_Reg g_ReloadLuaLib[];

}  // namespace GX
