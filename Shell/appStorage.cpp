// Storage and script-state start-up and shut-down shared by the application and the script host.
#include "Shell/appStorage.h"

#include "Gx/Render/gxSceneVars.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderVars.h"

#include "Orb/Script/luaChangeNotify.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaMount.h"
#include "Orb/World/WorldStatics.h"
#include "Tav/Core/crRandom.h"
#include "Tav/FS/fsMount.h"

namespace ORB {

lua_State* StartStorageAndScripts(const char* szDiskRoot, const char** pszErr)
{
    LinkWorldStatics();
    GX::LinkShaderVars();
    GX::LinkSceneVars();
    GX::LinkSettings();
    GX::LinkRenderStatics();
    if (const char* szErr = TAV::FS::CreateFileSystemTree(szDiskRoot)) {
        *pszErr = szErr;
        return nullptr;
    }
    lua_State* L = CreateLuaState();
    if (!L) {
        *pszErr = "cannot create the script state";
        return nullptr;
    }
    g_pLuaState = L;
    // Mounting and the language are there for the earliest scripts, before any other library.
    OpenMountLib(L);
    // The game's start-up makes it after the script pack is mounted; nothing between draws from it.
    TAV::InitRandom();
    *pszErr = nullptr;
    return L;
}

void StopScriptsAndStorage()
{
    delete TAV::g_pRandom;
    TAV::g_pRandom = nullptr;
    CloseLuaState();
    TAV::FS::DestroyFileSystemTree();
}

}  // namespace ORB
