// Text measuring of the interface layer: the line height of the empty text, the space width and the word runs.
#include "Gx/UI/gxUILText.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILayer.h"

namespace GX {

TAV::Point UILMeasureText(int32_t nFont, const char* szText)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    IFontFace* pFace = GetFontFaceById(nFont);
    if (!pFace)
        return {0, 0, INT_MAX};
    const TAV::Point line = pFace->MeasureText("");
    const int32_t nSpace = pFace->MeasureText(" ").x;
    int64_t nWidth = 0;
    std::string sWord;
    for (const char* p = szText ? szText : ""; *p;) {
        if (*p == ' ') {
            nWidth += nSpace;
            ++p;
            continue;
        }
        const size_t uLen = std::strcspn(p, " ");
        sWord.assign(p, uLen);
        nWidth += pFace->MeasureText(sWord.c_str()).x;
        p += uLen;
    }
    return {int32_t(std::min<int64_t>(nWidth, INT_MAX)), line.y, line.z};
}

TAV::Point UILMeasureTextByName(const char* szFontDescription, const char* szText)
{
    const int32_t nFont = szFontDescription && *szFontDescription ? GetFontID(szFontDescription) : UILGetFont();
    return UILMeasureText(nFont, szText);
}

}  // namespace GX
