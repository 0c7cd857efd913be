// Resolving effect includes in the shader folders.
#include "Gx/Shader/gxShaderInclude.h"

#include <cstdio>
#include <cstdlib>

#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsTransFS.h"

namespace GX {

namespace {
// Turns an include name into a heap copy of the file for effect compilation. Open tries the
// folders of m_Folders in order; a folder without the file passes the search on, and any other
// failure ends it. The outputs are filled only after a complete read, so each successful Open
// needs one Close with the same pointer.
constexpr uint32_t kIncludeOpenRead = 0x11;
constexpr size_t kPathCapacity = 512;
}  // namespace

ShaderInclude::ShaderInclude() : m_Folders{"Shaders", "ProjectShaders"} {}

bool ShaderInclude::Open(const char* szFile, const void** ppData, uint32_t* pnBytes)
{
    *ppData = nullptr;
    *pnBytes = 0;
    // An include name comes from an effect file on disk: it must stay inside the shader folders.
    if (!szFile || !*szFile || !TAV::IsConfinedPath(szFile) || szFile[0] == '/' || szFile[0] == '\\')
        return false;
    for (const std::string& folder : m_Folders) {
        char szPath[kPathCapacity];
        const int nLength = snprintf(szPath, sizeof(szPath), "%s/%s", folder.c_str(), szFile);
        if (nLength < 0 || size_t(nLength) >= sizeof(szPath))
            return false;
        // The guard spans the existence check, the open and the read, and outlives the block
        // declared after it.
        TAV::FS::LockGuard lock;
        if (!TAV::FS::Exists(szPath))
            continue;
        TAV::RefPtr<TAV::IBlock> block;
        if (TAV::FS::Open(block, szPath, kIncludeOpenRead))
            return false;
        const uint32_t uSize = block->GetSize();
        // An empty file still asks for one byte, because malloc(0) may return null and would pass
        // for a failed allocation.
        void* pData = malloc(uSize ? uSize : 1);
        if (!pData)
            return false;
        if (block->Read(0, pData, uSize)) {
            free(pData);
            return false;
        }
        *ppData = pData;
        *pnBytes = uSize;
        return true;
    }
    return false;
}

void ShaderInclude::Close(const void* pData) { free(const_cast<void*>(pData)); }

}  // namespace GX
