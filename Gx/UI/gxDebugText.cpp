// Debug text: the label list, its depth sort, glyph quads from the fixed-cell font and the drawing through the immediate batcher.
#include "Gx/UI/gxDebugText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Render/gxObjShaderData.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"

namespace GX {

// Collects labels during a frame and draws them as textured quads, with one static state object
// linking the calls. InitDebugTextFont sets the font and effect, BeginDebugText empties the list
// and captures the camera, AddDebugText stores a label, and DrawDebugText sorts the list and emits
// it. BeginDebugText has to run before the frame's labels are added, because a label's depth is
// computed on adding from the captured plane. Drawing leaves the list filled; the next
// BeginDebugText clears it.
const char* const kDebugFontFile = "CommonAssets/UI/courier.tga";

namespace {

// Room taken once at start: clearing the vector keeps its capacity, so up to this many labels a
// frame need no reallocation.
constexpr size_t kReservedItems = 256;

struct DebugTextState {
    std::vector<DebugTextItem> m_Items;
    TextureId m_nFont = -1;
    Shader* m_pShader = nullptr;
    float m_afPlane[4] = {0, 0, 0, 0};
    TAV::Matrix44 m_ViewProjection = TAV::Matrix44::Identity();
};

DebugTextState& State()
{
    static DebugTextState s_State;
    return s_State;
}

}  // namespace

void InitDebugTextFont(IShaderCache* pCache)
{
    DebugTextState& s = State();
    {
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        s.m_nFont = g_pTextureManager ? g_pTextureManager->GetTexture(kDebugFontFile, 0) : -1;
    }
    s.m_pShader = pCache ? pCache->GetShaderForName(g_idBillboardFx) : nullptr;
    // Data already attached is kept, so a second initialisation with the same shader does not
    // replace its binder.
    if (s.m_pShader && !s.m_pShader->GetShaderData())
        s.m_pShader->SetShaderData(new TBillboardShaderData());
    s.m_Items.clear();
    s.m_Items.reserve(kReservedItems);
}

void BeginDebugText(const TFrameDescr& frame)
{
    DebugTextState& s = State();
    // Cleared before the scene test, so a frame without a main scene still drops the old labels;
    // the plane and matrix then keep their previous values.
    s.m_Items.clear();
    const TSceneDescr* pScene = frame.m_pMainScene;
    if (!pScene)
        return;
    // View and projection are both taken from this slot, so that they belong to the same frame.
    const int32_t nParity = g_pEngine ? g_pEngine->m_nRenderParity & 1 : 0;
    const TAV::Matrix44& view = pScene->m_mView[nParity];
    // The view's z axis: distance along the direction the camera looks.
    for (int r = 0; r < 4; ++r)
        s.m_afPlane[r] = view(r, 2);
    // View comes first because positions are multiplied as row vectors from the left, as
    // DrawDebugText does.
    TAV::Matrix44::Multiply(view, pScene->m_mProj[nParity], s.m_ViewProjection);
}

void AddDebugText(const char* szText, const TAV::Vec3f& position)
{
    if (!szText || !*szText)
        return;
    DebugTextState& s = State();
    DebugTextItem item;
    item.position[0] = position.x;
    item.position[1] = position.y;
    item.position[2] = position.z;
    // With the plane (0, 0, 1, 5) a label at z = 10 gets depth 15.
    item.depth = s.m_afPlane[0] * position.x + s.m_afPlane[1] * position.y + s.m_afPlane[2] * position.z +
                 s.m_afPlane[3];
    item.text = szText;
    // Stored per item so that the draw loop binds text and squares by the same field.
    item.texture = s.m_nFont;
    s.m_Items.push_back(std::move(item));
}

// The result points into the given vector and is valid only until that vector changes.
std::vector<const DebugTextItem*> SortDebugText(const std::vector<DebugTextItem>& items)
{
    std::vector<const DebugTextItem*> order;
    order.reserve(items.size());
    for (const DebugTextItem& item : items)
        order.push_back(&item);
    // Depths 3, 9, 3 come out as 9, then the two 3s in the order they were added.
    std::stable_sort(order.begin(), order.end(),
                     [](const DebugTextItem* a, const DebugTextItem* b) { return a->depth > b->depth; });
    return order;
}

// Maps -1..1 to 0..nSize, drops the fraction, steps back half a pixel and maps the result back.
// For c = 0 and nSize = 800 that is 400, then 399.5, then -0.00125. nSize must not be zero;
// DrawDebugText returns earlier for an empty target.
float SnapDebugTextCoord(float c, int32_t nSize)
{
    const float size = float(nSize);
    return (std::trunc((c + 1.0f) * size * 0.5f) - 0.5f) * 2.0f / size - 1.0f;
}

void BuildDebugTextGlyphs(const char* szText, int32_t nWidth, int32_t nHeight, int32_t nTexW, int32_t nTexH,
                          std::vector<DebugTextVertex>& out)
{
    // A texture narrower than one cell would make nPerRow zero, and the cell lookup below divides
    // by it.
    if (!szText || nWidth <= 0 || nHeight <= 0 || nTexW < kDebugFontCellW || nTexH <= 0)
        return;
    // Clip space is 2 units wide, so a 10 pixel cell on an 800 pixel target spans 0.025.
    const float charW = 2.0f * kDebugFontCellW / float(nWidth), charH = 2.0f * kDebugFontCellH / float(nHeight);
    const float cellU = float(kDebugFontCellW) / float(nTexW), cellV = float(kDebugFontCellH) / float(nTexH);
    const int32_t nPerRow = nTexW / kDebugFontCellW;
    // Starts at 1 for the text after the last line break. "a\n" therefore counts two lines, and
    // the loop below also walks its empty second one.
    int32_t nLines = 1;
    for (const char* p = szText; *p; ++p)
        nLines += *p == '\n';
    // The block is centred on the position; an odd count moves it half a pixel up.
    float top = float(nLines) * charH * 0.5f + (nLines % 2 ? 1.0f / float(nHeight) : 0.0f);
    const char* szLine = szText;
    while (true) {
        const char* szEnd = std::strchr(szLine, '\n');
        const size_t uLen = szEnd ? size_t(szEnd - szLine) : std::strlen(szLine);
        // Each line is centred by its own length, not by that of the longest line.
        float x = -float(uLen) * charW * 0.5f;
        // The advance sits in the loop header so that a skipped character still takes up its
        // width.
        for (size_t i = 0; i < uLen; ++i, x += charW) {
            const int32_t c = static_cast<unsigned char>(szLine[i]);
            // Only the printable characters have cells; anything else keeps its place blank.
            if (c < 32 || c > 126)
                continue;
            const int32_t nCell = c - 32;
            // With a texture 256 wide there are 25 cells in a row, so 'A' (65) is cell 33: column
            // 8, row 1.
            const float u0 = float(nCell % nPerRow) * cellU, v0 = float(nCell / nPerRow) * cellV;
            const float u1 = u0 + cellU, v1 = v0 + cellV;
            const float x1 = x + charW, y0 = top - charH;
            // Two triangles sharing the diagonal from top right to bottom left. Clip y grows
            // upwards, so the top edge takes the smaller v.
            const DebugTextVertex quad[6] = {{x, top, u0, v0},  {x1, top, u1, v0}, {x, y0, u0, v1},
                                             {x, y0, u0, v1},   {x1, top, u1, v0}, {x1, y0, u1, v1}};
            out.insert(out.end(), std::begin(quad), std::end(quad));
        }
        if (!szEnd)
            break;
        szLine = szEnd + 1;
        top -= charH;
    }
}

void DrawDebugText()
{
    DebugTextState& s = State();
    RenderDevice* pDevice = g_pRenderDevice;
    if (s.m_Items.empty() || !pDevice || !s.m_pShader)
        return;
    const std::vector<const DebugTextItem*> order = SortDebugText(s.m_Items);
    Shader& shader = *s.m_pShader;
    shader.EnsureLoaded();
    const TAV::Matrix44 m = s.m_ViewProjection;
    int32_t w = 0, h = 0;
    pDevice->GetRenderTargetSize(pDevice->GetBackBuffer(), &w, &h);
    if (w <= 0 || h <= 0)
        return;
    TAV::Point texSize;
    {
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        if (g_pTextureManager)
            texSize = g_pTextureManager->GetTextureSize(s.m_nFont);
    }
    const auto* pData = static_cast<const CRShaderData*>(shader.GetShaderData());
    // Differs from the -1 of an unset texture, so the first item gets its binding even without a
    // font.
    TextureId nBound = -2;
    std::vector<DebugTextVertex> glyphs;
    for (const DebugTextItem* pItem : order) {
        ShaderProgram* pProgram = shader.m_pProgram.Get();
        // Neighbours with the same texture share one binding; sorting is by depth alone, so
        // textures may alternate.
        if (pProgram && pData && pItem->texture != nBound) {
            int32_t hTexture = -1;
            {
                std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
                if (g_pTextureManager)
                    hTexture = g_pTextureManager->GetDeviceTexture(pItem->texture);
            }
            if (pData->m_aHandles[CRShaderData::kImage])
                pProgram->SetTexture(pData->m_aHandles[CRShaderData::kImage], hTexture);
            nBound = pItem->texture;
        }
        const float* p = pItem->position;
        float x = p[0] * m(0, 0) + p[1] * m(1, 0) + p[2] * m(2, 0) + m(3, 0);
        float y = p[0] * m(0, 1) + p[1] * m(1, 1) + p[2] * m(2, 1) + m(3, 1);
        float z = p[0] * m(0, 2) + p[1] * m(1, 2) + p[2] * m(2, 2) + m(3, 2);
        const float pw = p[0] * m(0, 3) + p[1] * m(1, 3) + p[2] * m(2, 3) + m(3, 3);
        // The perspective divide is done here because snapping needs final screen coordinates; w =
        // 0 is left undivided.
        if (pw != 1.0f && pw != 0.0f) {
            x /= pw;
            y /= pw;
            z /= pw;
        }
        // Only the label's centre is snapped, and it reaches the shader as a constant. The glyph
        // vertices are offsets from it, and w is 1 because the divide has already happened.
        const float position[4] = {SnapDebugTextCoord(x, w), SnapDebugTextCoord(y, h), z, 1.0f};
        if (pProgram && pData) {
            if (pData->m_aHandles[CRShaderData::kPosition])
                pProgram->SetConstants(pData->m_aHandles[CRShaderData::kPosition], position, 1);
            if (pData->m_aHandles[CRShaderData::kColor])
                pProgram->SetConstants(pData->m_aHandles[CRShaderData::kColor], pItem->color, 1);
        }
        shader.Apply();
        pDevice->SetDepthState(0, kKeep, kKeep);
        pDevice->SetBlendState(1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, kBlendColorAndAlpha);
        ImmDraw::Begin(ImmDraw::kFormatTexCoord, ImmDraw::kSpaceOwnShader | ImmDraw::kSpaceNeverWireframe,
                       kPrimTriangleList);
        glyphs.clear();
        if (pItem->kind == 0) {
            BuildDebugTextGlyphs(pItem->text.c_str(), w, h, texSize.x, texSize.y, glyphs);
        } else {
            TAV::Point squareSize;
            {
                std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
                if (g_pTextureManager)
                    squareSize = g_pTextureManager->GetTextureSize(pItem->texture);
            }
            // These are half extents: a 64 pixel texture on an 800 pixel target gives 0.08, so the
            // square spans 0.16 clip units, or 64 pixels.
            const float hx = float(squareSize.x) / float(w), hy = float(squareSize.y) / float(h);
            glyphs = {{-hx, hy, 0, 0}, {hx, hy, 1, 0}, {-hx, -hy, 0, 1},
                      {-hx, -hy, 0, 1}, {hx, hy, 1, 0}, {hx, -hy, 1, 1}};
        }
        for (const DebugTextVertex& v : glyphs) {
            ImmDraw::SetTexCoord(v.u, v.v);
            ImmDraw::Vertex(v.x, v.y, 0.0f);
        }
        // Flushed per item, since the next one changes the position constant these vertices rely
        // on.
        ImmDraw::Flush();
    }
    shader.UnbindTextures();
}

void ResetDebugText()
{
    DebugTextState& s = State();
    // Without a shader DrawDebugText returns at once, so nothing is drawn until InitDebugTextFont
    // runs again.
    s.m_pShader = nullptr;
    s.m_Items.clear();
}

const std::vector<DebugTextItem>& DebugTextItems() { return State().m_Items; }

}  // namespace GX
