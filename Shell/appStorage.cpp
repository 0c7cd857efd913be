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
#include "Platform/PlatformSystem.h"
#include "Tav/Core/crRandom.h"
#include "Tav/FS/fsMount.h"

#include <string>

namespace ORB {

lua_State* StartStorageAndScripts(const char* szDiskRoot, const char** pszErr)
{
    LinkWorldStatics();
    GX::LinkShaderVars();
    GX::LinkSceneVars();
    GX::LinkSettings();
    GX::LinkRenderStatics();
    // The root is taken once as an absolute folder: a script that changes the process's current
    // folder (lfs.chdir) leaves the root where it was.
    std::string sRoot = szDiskRoot ? szDiskRoot : "";
    if (sRoot.empty() || sRoot[0] != '/') {
        std::string sCurrent = PLAT::GetCurrentFolder();
        if (!sCurrent.empty()) {
            if (sCurrent.back() != '/')
                sCurrent += '/';
            sRoot = sCurrent + sRoot;
        }
    }
    if (const char* szErr = TAV::FS::CreateFileSystemTree(sRoot.c_str())) {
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
