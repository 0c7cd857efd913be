// Stands in for the render engine as the marker of the current frame constants where a test or benchmark draws with a block of its own, and puts the block current before back.
#pragma once
#include "Gx/Shader/gxFrameConstants.h"

namespace TEST {

// From construction the current block is the one the test marks; the destructor puts back the
// block current at construction.
class CurrentFrameConstantsScope {
public:
    CurrentFrameConstantsScope() : m_pSaved(GX::CurrentFrameConstants()) {}
    explicit CurrentFrameConstantsScope(const GX::FrameConstants* pConstants) : CurrentFrameConstantsScope()
    {
        Mark(pConstants);
    }
    ~CurrentFrameConstantsScope() { Mark(m_pSaved); }
    CurrentFrameConstantsScope(const CurrentFrameConstantsScope&) = delete;
    CurrentFrameConstantsScope& operator=(const CurrentFrameConstantsScope&) = delete;

    // Makes a block (or none) the current one, as the engine's SetCurrentScene does.
    void Mark(const GX::FrameConstants* pConstants) { GX::CurrentFrameConstantsMark::Set(pConstants); }

private:
    const GX::FrameConstants* m_pSaved;
};

}  // namespace TEST
