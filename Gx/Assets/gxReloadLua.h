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
// Rebuilds one state's render data after ReloadEntity dropped it; null until the renderer's
// mesh side exists.
extern void (*g_pfnRebuildStateRenderData)(ORB::Entity* pEntity, int nState);

// The interface layer's step of ReloadTexture: images it caches under that name are placed and
// uploaded again. Null until the layer is installed.
using ReloadUIImageFn = void (*)(const char* szName);
void SetUIImageReloader(ReloadUIImageFn fn);
ReloadUIImageFn GetUIImageReloader();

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
