// A shader-effect descriptor: the effect file a renderer pass draws with, its name prefix and the parameter handles found so far.
#pragma once

#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <unordered_map>

namespace GX {

// Made at start-up as a static with its file set; the pass that draws with it fills the handle
// cache on the render thread.
struct EffectDesc {
    // Parameter name to the effect's handle, filled as parameters are first looked up.
    std::unordered_map<const char*, int32_t> m_ParamHandles;
    TAV::StrID m_File;    // the empty name until SetFile
    TAV::StrID m_Prefix;  // the empty name

    EffectDesc() = default;
    explicit EffectDesc(const char* szFile) { SetFile(szFile); }
    // Names the effect file (interned) and forgets the handles of any earlier file.
    void SetFile(const char* szFile);
};

}  // namespace GX
