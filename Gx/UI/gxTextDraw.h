// The engine's own on-screen texts: the text object interface, its interface-layer implementation and the renderer that draws the queued objects each recorded frame.
#pragma once
#include <cstdint>
#include <memory>
#include <set>

#include "Gx/UI/gxUILayer.h"

namespace GX {

// A text the render engine shows; Show must be called every frame it should appear.
class TextDraw {
public:
    TextDraw() = default;
    virtual void SetText(const char* szText) = 0;
    virtual void SetPosition(float fX, float fY) = 0;
    virtual float GetX() const = 0;
    virtual float GetY() const = 0;
    virtual void Show() = 0;
    // As Show; the object is deleted once it is drawn.
    virtual void ShowOnce() = 0;
    virtual int32_t GetLineHeight() = 0;
    virtual const char* GetText() const = 0;
    virtual int32_t GetWidth() = 0;
    virtual ~TextDraw() = default;

    bool m_bEnabled = true;
};

// A text in one font drawn white with a black copy two pixels right and down, line by line.
class CDrawText : public TextDraw {
public:
    explicit CDrawText(int32_t nFont) : m_nFont(nFont) {}
    // Copies the text into the buffer, which grows to the text's length + 100 when it does not
    // fit, and asks for a record; null or empty empties it.
    void SetText(const char* szText) override;
    void SetPosition(float fX, float fY) override { m_fX = fX, m_fY = fY; }
    float GetX() const override { return m_fX; }
    float GetY() const override { return m_fY; }
    void Show() override;
    void ShowOnce() override;
    int32_t GetLineHeight() override;
    const char* GetText() const override { return m_pText ? m_pText.get() : ""; }
    int32_t GetWidth() override;

    int32_t Font() const { return m_nFont; }
    size_t Capacity() const { return m_uCapacity; }
    bool DeleteAfterDraw() const { return m_bDeleteAfterDraw; }
    // Records the lines (inside the renderer's record); nothing without text or when disabled.
    void Draw();

private:
    int32_t m_nFont = -1;
    std::unique_ptr<char[]> m_pText;
    size_t m_uCapacity = 0;
    float m_fX = 5.0f, m_fY = 1.0f;
    bool m_bDeleteAfterDraw = false;
};

// Draws the text objects queued for the next recorded frame, in address order; those shown once
// are deleted after they are drawn. The first renderer layer owns the one instance.
class TextDrawRenderer : public IUILRenderer {
public:
    ~TextDrawRenderer() override;
    void Record() override;
    void Queue(CDrawText* pText);
    // The one instance; null before the first CreateDrawText and after UI shut-down.
    static TextDrawRenderer* Get();

private:
    std::set<CDrawText*> m_Queue;
};

// A text object in "droid,<size>,bold" at (5, 1) without text; makes and registers the renderer
// on first use.
CDrawText* CreateDrawText(int32_t nSize);

}  // namespace GX
