// Setting a shader-effect descriptor's file.
#include "Gx/Shader/gxEffectDesc.h"

namespace GX {

void EffectDesc::SetFile(const char* szFile)
{
    m_File = TAV::InternString(szFile);
    m_ParamHandles.clear();
}

}  // namespace GX
