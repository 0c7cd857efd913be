// The display name, the per-user folder set-up and the native-folder mount.
#include "Shell/appUserFolder.h"

#include "Platform/PlatformSystem.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crRegistry.h"
#include "Tav/FS/fsDispatchFS.h"
#include "Tav/FS/fsTransFS.h"
#include "Tav/FS/fsWinFS.h"

namespace ORB {

namespace {

const char kCompanyKey[] = "SOFTWARE\\Corvida Games\\";
// The display name is the application shell's fourth text.
constexpr int kDisplayNameText = 3;

bool EndsInSeparator(const std::string& s)
{
    return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

void AddSeparator(std::string& s)
{
    if (!EndsInSeparator(s))
        s += '/';
}

// A native file system with no root: it takes the absolute paths of the user's folders as they are.
TAV::RefPtr<TAV::IFileSystem> NativeFS()
{
    TAV::RefPtr<TAV::IFileSystem> pFS;
    TAV::CreateWinFS("", pFS);
    return pFS;
}

}  // namespace

const char* GetDisplayName(bool bReadRegistry)
{
    if (!*TAV::GetAppText(kDisplayNameText) && bReadRegistry) {
        TAV::RegKey key;
        std::string sKey = std::string(kCompanyKey) + TAV::GetAppName();
        if (!key.Open(TAV::g_szRegCurrentUser, sKey.c_str(), TAV::kRegRead)) {
            std::string sName = key.ReadString("AppName");
            if (sName.empty())
                sName = key.ReadString("appname");
            TAV::SetAppText(kDisplayNameText, sName.c_str());
        }
    }
    if (!*TAV::GetAppText(kDisplayNameText))
        return TAV::GetAppName();
    return TAV::GetAppText(kDisplayNameText);
}

std::string GetUserFolder()
{
    std::string sFolder = PLAT::GetUserFolder(PLAT::UserFolder::Data);
    AddSeparator(sFolder);
    sFolder += GetDisplayName();
    AddSeparator(sFolder);
    return sFolder;
}

const char* CreateNativeFolder(const char* szFolder)
{
    TAV::RefPtr<TAV::IFileSystem> pNative = NativeFS();
    if (!pNative)
        return TAV::g_szErrFileSystem;
    return pNative->CreateFolder(szFolder);
}

bool MountNativeFolder(const char* szFolder, const char* szName, std::string* pErr)
{
    TAV::RefPtr<TAV::IFileSystem> pNative = NativeFS();
    if (!pNative) {
        if (pErr)
            *pErr = "no native file system";
        return false;
    }
    {
        TAV::FS::LockGuard lock;
        if (!pNative->Exists(szFolder))
            if (const char* szErr = pNative->CreateFolder(szFolder)) {
                if (pErr)
                    *pErr = std::string(szErr) + ": " + TAV::GetThreadErrorText();
                return false;
            }
    }
    TAV::RefPtr<TAV::IFileSystem> pFS = TAV::FS::GetGlobalFS();
    while (pFS) {
        if (auto* pDispatch = dynamic_cast<TAV::IDispatchFS*>(pFS.Get())) {
            // The native file system under the translation has the folder as its own root, so
            // that what changes there walks from the folder itself and no link leads it out.
            TAV::RefPtr<TAV::IFileSystem> pRooted, pTrans;
            TAV::CreateWinFS(szFolder, pRooted);
            TAV::CreateTransFS("", pRooted, pTrans);
            pDispatch->Register(pTrans, szName);
            return true;
        }
        TAV::RefPtr<TAV::IFileSystem> pInner;
        pFS->GetInnerFS(pInner);
        pFS = pInner;
    }
    if (pErr)
        *pErr = "no mount dispatcher in the global file system";
    return false;
}

bool SetupDirectories(bool bLocal, std::string* pErr)
{
    std::string sFolder;
    if (bLocal) {
        sFolder = std::string(TAV::GetCurrentDir()) + "/AppData";
        AddSeparator(sFolder);
    } else {
        sFolder = GetUserFolder();
    }
    if (!MountNativeFolder(sFolder.c_str(), "AppData", pErr))
        return false;
    MountNativeFolder((std::string(TAV::GetExecDir()) + "dlc/").c_str(), "AppData/dlc");
    return true;
}

}  // namespace ORB
