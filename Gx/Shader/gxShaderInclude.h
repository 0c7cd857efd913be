// The include resolver of effect compilation: files looked up in "Shaders" then "ProjectShaders" through the global file system.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace GX {

// Lives for one compilation. A compiler's include callback is adapted to it by the back end.
class ShaderInclude {
public:
    // The search folders "Shaders" then "ProjectShaders".
    ShaderInclude();

    // Looks for the file in each folder in order and reads it whole from the first that holds
    // it; the search stops there even when reading fails. Names that leave the shader folders
    // ("..", absolute paths) or do not fit a 512-byte path are refused. *ppData and *pnBytes are
    // null and 0 on failure. The caller hands the data back to Close.
    bool Open(const char* szFile, const void** ppData, uint32_t* pnBytes);
    void Close(const void* pData);

    std::vector<std::string> m_Folders;
};

}  // namespace GX
