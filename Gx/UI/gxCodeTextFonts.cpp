// The faces the code-drawn text labels measure and draw with, served from the font manager.
#include "Gx/UI/gxCodeTextFonts.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Gx/Render/gxCodeRenderObj.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILayer.h"

namespace GX {

namespace {

// One description's face; the manager's face is found again on each use.
class CodeTextFace final : public ICodeTextFace {
public:
    explicit CodeTextFace(std::string sDesc) : m_sDesc(std::move(sDesc)) {}

    TAV::Point MeasureText(const char* szText) override
    {
        std::lock_guard<std::recursive_mutex> lock(UILLock());
        IFontFace* pFace = Face();
        return pFace ? pFace->MeasureText(szText) : TAV::Point(0, 0);
    }

    void RenderText(const char* szText, uint32_t* pPixels, uint32_t uPitch, int32_t nRows) override
    {
        std::lock_guard<std::recursive_mutex> lock(UILLock());
        if (IFontFace* pFace = Face())
            pFace->RenderText(szText, pPixels, uPitch, nRows);
    }

    IFontFace* Face() const { return GetFontFaceById(GetFontID(m_sDesc.c_str())); }

private:
    std::string m_sDesc;
};

class CodeTextFonts final : public ICodeTextFonts {
public:
    ICodeTextFace* FindFace(const char* szDesc) override
    {
        if (!szDesc)
            return nullptr;
        std::lock_guard<std::recursive_mutex> lock(UILLock());
        auto it = m_Faces.find(szDesc);
        if (it == m_Faces.end())
            it = m_Faces.emplace(szDesc, std::make_unique<CodeTextFace>(szDesc)).first;
        // Labels keep the face they were given, so every description keeps its record for the
        // process's life; a description no loaded font opens gives none.
        return it->second->Face() ? it->second.get() : nullptr;
    }

private:
    std::map<std::string, std::unique_ptr<CodeTextFace>, std::less<>> m_Faces;
};

}  // namespace

ICodeTextFonts& GetCodeTextFonts()
{
    static CodeTextFonts s_fonts;
    return s_fonts;
}

void InstallCodeTextFonts()
{
    SetCodeTextFonts(&GetCodeTextFonts());
}

}  // namespace GX
