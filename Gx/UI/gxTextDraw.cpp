// The engine's text objects: buffer growth, line-by-line drawing with a black copy, and the renderer's queue of texts to draw.
#include "Gx/UI/gxTextDraw.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILText.h"

namespace GX {

namespace {

// Read and written under TextDrawLock; CreateDrawText sets it and the renderer's destructor clears
// it.
TextDrawRenderer* g_pTextDrawRenderer = nullptr;

}  // namespace

void CDrawText::SetText(const char* szText)
{
    if (!szText || !*szText) {
        // Only a change from some text to none asks for a record; the buffer stays allocated for
        // the next text.
        if (m_pText && m_pText[0]) {
            m_pText[0] = 0;
            UILInvalidate();
        }
        return;
    }
    const size_t uLength = std::strlen(szText);
    // The old text is not carried over. With no buffer yet, 10 characters allocate 110 bytes, so
    // later texts of up to 109 reuse it.
    if (uLength + 1 > m_uCapacity) {
        m_uCapacity = uLength + 100;
        m_pText.reset(new char[m_uCapacity]);
    }
    std::memcpy(m_pText.get(), szText, uLength + 1);
    UILInvalidate();
}

void CDrawText::Show()
{
    if (TextDrawRenderer* pRenderer = TextDrawRenderer::Get())
        pRenderer->Queue(this);
}

void CDrawText::ShowOnce()
{
    // Set before queueing, since Record may draw and delete the object as soon as it is in the
    // queue; callers must not touch it afterwards.
    m_bDeleteAfterDraw = true;
    Show();
}

int32_t CDrawText::GetLineHeight() { return UILMeasureText(m_nFont, "").y; }

int32_t CDrawText::GetWidth() { return m_pText && m_pText[0] ? UILMeasureText(m_nFont, m_pText.get()).x : 0; }

void CDrawText::Draw()
{
    if (!m_bEnabled || !m_pText || !m_pText[0])
        return;
    UILSetClipRect(TAV::Box(TAV::Point(0, 0), UILGetBackBufferSize()));
    // Truncation is toward zero: 5.9 becomes 5 and -0.5 becomes 0.
    TAV::Point at(int32_t(std::trunc(m_fX)), int32_t(std::trunc(m_fY)));
    const int32_t nLineHeight = GetLineHeight();
    const TAV::Box shadow(TAV::Point(2, 2), TAV::Point(2, 2));
    std::string sLine;
    // "A\n\nB" takes three passes, "A", "" and "B"; the empty one still moves down a line.
    for (const char* p = m_pText.get();;) {
        const char* pEnd = std::strchr(p, '\n');
        sLine.assign(p, pEnd ? size_t(pEnd - p) : std::strlen(p));
        const TAV::Point size = UILMeasureText(m_nFont, sLine.c_str());
        UILStretchText(sLine.c_str(), TAV::Box(at, TAV::Point(at.x + size.x, at.y + size.y)), m_nFont, 0xFFFFFFFFu, 0,
                       0.0f, &shadow, 0xFF000000u, nullptr);
        at.y += nLineHeight;
        if (!pEnd)
            break;
        p = pEnd + 1;
    }
}

TextDrawRenderer::~TextDrawRenderer()
{
    std::lock_guard<std::recursive_mutex> lock(TextDrawLock());
    if (g_pTextDrawRenderer == this)
        g_pTextDrawRenderer = nullptr;
}

void TextDrawRenderer::Record()
{
    std::lock_guard<std::recursive_mutex> lock(TextDrawLock());
    for (CDrawText* pText : m_Queue) {
        pText->Draw();
        // A disabled or empty text is deleted too, though Draw recorded nothing. Its pointer stays
        // in the set until the clear below, which the lock held throughout hides from other
        // threads.
        if (pText->DeleteAfterDraw())
            delete pText;
    }
    m_Queue.clear();
}

void TextDrawRenderer::Queue(CDrawText* pText)
{
    std::lock_guard<std::recursive_mutex> lock(TextDrawLock());
    // A set, so showing a text twice before a record draws it once.
    m_Queue.insert(pText);
}

TextDrawRenderer* TextDrawRenderer::Get()
{
    std::lock_guard<std::recursive_mutex> lock(TextDrawLock());
    return g_pTextDrawRenderer;
}

CDrawText* CreateDrawText(int32_t nSize)
{
    char szDesc[64];
    std::snprintf(szDesc, sizeof(szDesc), "%s,%d", "droid", nSize);
    std::strncat(szDesc, ",bold", sizeof(szDesc) - std::strlen(szDesc) - 1);
    auto* pText = new CDrawText(GetFontID(szDesc));
    // The UI lock comes first; code taking both must keep that order or risk deadlock. Holding
    // them over the check and the registration keeps two threads from each making a renderer.
    std::lock_guard<std::recursive_mutex> uiLock(UILLock());
    std::lock_guard<std::recursive_mutex> lock(TextDrawLock());
    if (!g_pTextDrawRenderer) {
        g_pTextDrawRenderer = new TextDrawRenderer();
        UILRegisterRenderer(g_pTextDrawRenderer);
    }
    return pText;
}

}  // namespace GX
