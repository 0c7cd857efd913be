// Code-drawn render objects: parameters from the owner's custom data, the per-frame registration, the factory, the marker lists by handle, text textures and the drawing after the scene.
#include "Gx/Render/gxCodeRenderObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxDelayedRenderer.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Render/gxObjShaderData.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/ScriptApi/ObjectCustomData.h"
#include "Orb/World/GameObject.h"

namespace GX {

// Draws the markers that scripts configure through an object's custom data: circles, spheres,
// labels, meshes, axes and progress bars. CreateCodeRenderObj picks the class, Update reads
// changed parameters and places the object, and PushRenderOps registers it in the list of the
// build parity. DrawCodeRenderables then walks the list of the render parity and calls Draw on its
// entries. A parity's count has to be reset before its next registrations, since registering only
// raises it. Mesh points and colours come from a separate table, guarded by a mutex and reached by
// handle.
static ORB::LuaInt g_nCRTextDistance("gx.CRTextDistance", nullptr, 10000, false);
static ORB::LuaInt g_nRenderCodeRenderables("gx.RenderCodeRenderables", nullptr, 1, false);

namespace {

// The registrations of each frame parity; the count keeps rising past the list's end.
struct CodeRenderList {
    std::atomic<int32_t> m_nCount{0};
    // Plain pointers, not owned. A reset leaves them in place, so only the entries below the count
    // are current, and those objects must live until the list has been drawn.
    CodeRenderObj* m_apEntries[kMaxCodeRenderables] = {};
};
CodeRenderList s_Lists[2];
std::atomic<ICodeTextFonts*> s_pFonts{nullptr};
std::atomic<int32_t> s_nBuildParity{0};

// Marker lists: a handle's low 16 bits index the slot, the high bits count its reuses, so a
// released handle does not find the list that takes its slot next.
struct MarkerList {
    uint32_t m_uSerial = 0;
    bool m_bUsed = false;
    std::vector<TAV::Point> m_Points;
    std::vector<uint32_t> m_Colors;
    bool m_bPoints = false;
};
// Guards the vector and the contents of its slots. Adding a list can reallocate the vector, so no
// reference to a slot may be kept after the lock is released.
std::mutex s_MarkerLock;
std::vector<MarkerList> s_Markers;

int32_t AddMarker(MarkerList&& list)
{
    std::lock_guard<std::mutex> lock(s_MarkerLock);
    size_t i = 0;
    while (i < s_Markers.size() && s_Markers[i].m_bUsed)
        ++i;
    // Returns 0 for a full table. No list has that handle, because the low half of a handle is the
    // slot index plus one.
    if (i >= 0x7FFF)
        return 0;
    if (i == s_Markers.size())
        s_Markers.emplace_back();
    MarkerList& slot = s_Markers[i];
    // Read before the move below overwrites the slot. Fifteen bits keep the handle positive, and
    // zero is skipped so that a small number such as 3 cannot name a list. Slot index 2 with
    // former serial 4 gets serial 5 and handle 0x50003.
    const uint32_t uSerial = (slot.m_uSerial + 1) & 0x7FFF;
    slot = std::move(list);
    slot.m_uSerial = uSerial ? uSerial : 1;
    slot.m_bUsed = true;
    return int32_t((slot.m_uSerial << 16) | uint32_t(i + 1));
}

// Copies the list a handle names; false for a stale or forged handle or a list of the other kind.
template <class T>
bool FindMarker(int32_t nHandle, bool bPoints, std::vector<T>& out)
{
    std::lock_guard<std::mutex> lock(s_MarkerLock);
    const uint32_t u = uint32_t(nHandle);
    const size_t i = size_t(u & 0xFFFF);
    if (i == 0 || i > s_Markers.size())
        return false;
    const MarkerList& slot = s_Markers[i - 1];
    // The serial rejects a handle whose slot has been reused, and the used flag one whose list was
    // released but whose slot is still free.
    if (!slot.m_bUsed || slot.m_uSerial != (u >> 16) || slot.m_bPoints != bPoints)
        return false;
    // T chooses the vector at compile time, so callers have to pass the bPoints that goes with it:
    // true for points, false for colours.
    if constexpr (std::is_same_v<T, TAV::Point>)
        out = slot.m_Points;
    else
        out = slot.m_Colors;
    return true;
}

const TAV::StrID& TypeName(int i)
{
    // The order is tied to the switch in CreateCodeRenderObj, which turns the index into a class;
    // change both together.
    static const TAV::StrID s_Names[] = {TAV::StrID("Circle"), TAV::StrID("Sphere"), TAV::StrID("Text"),
                                         TAV::StrID("Mesh"), TAV::StrID("Orientation"), TAV::StrID("ProgressBar")};
    return s_Names[i];
}

// The translation of the render-parity placement.
TAV::Vec3f ParityPosition(const RenderObj& obj)
{
    const int32_t nParity = g_pEngine ? g_pEngine->m_nRenderParity & 1 : 0;
    const RenderTransform& t = obj.m_Transforms[nParity];
    return TAV::Vec3f{t.m_Translation[0], t.m_Translation[1], t.m_Translation[2]};
}

int32_t RenderParity()
{
    return g_pEngine ? g_pEngine->m_nRenderParity & 1 : 0;
}

// The labels' and progress bars' effect with its binder, ready to draw; null while the shader
// cache has none.
Shader* CodeDrawShader()
{
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    Shader* pShader = pCache ? pCache->GetShaderForName(g_idBillboardFx) : nullptr;
    if (!pShader)
        return nullptr;
    // DrawCodeQuad casts this data to CRShaderData without checking its type, so the billboard
    // effect must not be given another kind of binder.
    if (!pShader->GetShaderData())
        pShader->SetShaderData(new CRShaderData());
    if (!pShader->EnsureLoaded())
        return nullptr;
    return pShader;
}

// One screen quad of the effect: "image", "position" (the quad's anchor in normalised device
// coordinates) and "color" (0xAARRGGBB, alpha times fAlpha), corners x0..x1, y0..y1 around it.
void DrawCodeQuad(Shader& shader, bool bDepthTest, int32_t hImage, const TAV::Vec3f& anchor, uint32_t uColor,
                  float fAlpha, float x0, float x1, float y0, float y1)
{
    const auto* pData = static_cast<const CRShaderData*>(shader.GetShaderData());
    if (ShaderProgram* pProgram = shader.m_pProgram.Get()) {
        const float position[4] = {anchor.x, anchor.y, anchor.z, 1.0f};
        // Colour 0x80FF0000 with fAlpha 0.5 becomes red 1 and alpha 128 / 255 * 0.5, about 0.25.
        const float color[4] = {float((uColor >> 16) & 0xFF) / 255.0f, float((uColor >> 8) & 0xFF) / 255.0f,
                                float(uColor & 0xFF) / 255.0f, float(uColor >> 24) / 255.0f * fAlpha};
        // A zero handle means the effect lacks the parameter. The values are set before Apply,
        // ahead of the draw that uses them.
        if (pData->m_aHandles[CRShaderData::kImage])
            pProgram->SetTexture(pData->m_aHandles[CRShaderData::kImage], hImage);
        if (pData->m_aHandles[CRShaderData::kPosition])
            pProgram->SetConstants(pData->m_aHandles[CRShaderData::kPosition], position, 1);
        if (pData->m_aHandles[CRShaderData::kColor])
            pProgram->SetConstants(pData->m_aHandles[CRShaderData::kColor], color, 1);
    }
    shader.Apply();
    g_pRenderDevice->SetDepthState(bDepthTest ? 1 : 0, kKeep, kKeep);
    g_pRenderDevice->SetBlendState(1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, kBlendColorAndAlpha);
    ImmDraw::Begin(ImmDraw::kFormatTexCoord, ImmDraw::kSpaceOwnShader | ImmDraw::kSpaceNeverWireframe,
                   kPrimTriangleList);
    // Texture v runs downwards while y runs upwards, so the upper edge y1 takes v 0.
    const float corners[6][4] = {{x0, y1, 0, 0}, {x1, y1, 1, 0}, {x0, y0, 0, 1},
                                 {x0, y0, 0, 1}, {x1, y1, 1, 0}, {x1, y0, 1, 1}};
    for (const auto& c : corners) {
        ImmDraw::SetTexCoord(c[2], c[3]);
        ImmDraw::Vertex(c[0], c[1], 0.0f);
    }
    ImmDraw::Flush();
}

}  // namespace

TAV::Vec3f ProjectCodeMarker(const TAV::Matrix44& m, const TAV::Vec3f& p)
{
    // The point is a row vector with w 1, so the matrix holds its translation in row 3.
    const float x = p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0);
    const float y = p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1);
    const float z = p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2);
    const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
    // At w 1 the division would change nothing, and at w 0 it is impossible, so the undivided
    // values are returned. Otherwise x 2 with w 4 gives 0.5.
    if (w == 1.0f || w == 0.0f)
        return TAV::Vec3f{x, y, z};
    return TAV::Vec3f{x / w, y / w, z / w};
}

TAV::Vec3f SnapLabelShadow(const TAV::Vec3f& p, int32_t nOffset, int32_t nWidth, int32_t nHeight)
{
    const float w = float(nWidth), h = float(nHeight), o = float(nOffset);
    // Converts to pixels, drops the fraction and converts back, so the shadow keeps a fixed place
    // on the pixel grid. With width 1920, x 0 and offset 1, the truncated term is -960, the pixel
    // position 960.5 and the result about 0.0005. In y the offset is subtracted, so a positive one
    // moves the shadow right and down.
    const float x = (o - std::trunc((p.x + 1.0f) * w * -0.5f) - 0.5f) * 2.0f / w - 1.0f;
    const float y = (-o - std::trunc((p.y + 1.0f) * h * -0.5f) - 0.5f) * 2.0f / h - 1.0f;
    return TAV::Vec3f{x, y, p.z};
}

void SetCodeTextFonts(ICodeTextFonts* pFonts)
{
    // Pairs with the acquire load in PrepareTexture. A label asks for its face only when its font
    // is flagged as changed, so a new source does not reach labels that have already looked theirs
    // up.
    s_pFonts.store(pFonts, std::memory_order_release);
}

int32_t RegisterMarkerPoints(std::vector<TAV::Point> points)
{
    MarkerList list;
    list.m_Points = std::move(points);
    list.m_bPoints = true;
    return AddMarker(std::move(list));
}

int32_t RegisterMarkerColors(std::vector<uint32_t> colors)
{
    MarkerList list;
    // m_bPoints keeps its default of false, which marks the list as colours for FindMarker.
    list.m_Colors = std::move(colors);
    return AddMarker(std::move(list));
}

void ReleaseMarkerList(int32_t nHandle)
{
    std::lock_guard<std::mutex> lock(s_MarkerLock);
    const uint32_t u = uint32_t(nHandle);
    const size_t i = size_t(u & 0xFFFF);
    // A handle from an earlier use of the slot fails the serial test, so it cannot release the
    // list that lives there now.
    if (i == 0 || i > s_Markers.size() || s_Markers[i - 1].m_uSerial != (u >> 16))
        return;
    MarkerList& slot = s_Markers[i - 1];
    // The serial stays, and AddMarker raises it at the next use. Meshes hold their own copies of
    // the points and colours, so they go on drawing them until they read their parameters again.
    slot.m_bUsed = false;
    slot.m_Points.clear();
    slot.m_Colors.clear();
}

bool FindMarkerPoints(int32_t nHandle, std::vector<TAV::Point>& out)
{
    return FindMarker(nHandle, true, out);
}

bool FindMarkerColors(int32_t nHandle, std::vector<uint32_t>& out)
{
    return FindMarker(nHandle, false, out);
}

CodeRenderObj::CodeRenderObj(ORB::GameObject* pOwner) : RenderObj(pOwner)
{
    m_uFlags = (m_uFlags & ~(0x1u | 0x2u | 0x8u)) | 0x4u;
}

bool CodeRenderObj::Update(int64_t nTime, uint32_t uFlags)
{
    ORB::ComponentCustomData* pData = m_pOwner ? m_pOwner->GetComponentCustomData() : nullptr;
    if (!pData)
        return false;
    // The text bits say which slots hold texts; clearing them would turn texts into integers.
    if ((uFlags & 1) || (pData->m_changed & ORB::kCustomDataChangedMask)) {
        // Cleared before the read, so the next update does not read the same change again.
        pData->m_changed &= ~ORB::kCustomDataChangedMask;
        ReadParameters(*pData);
    }
    // Placed at every update, so a marker follows its object; the world sphere is the local one
    // around that place.
    RenderTransform& t = m_Transforms[g_RenderFrame.m_nPrepareSlot & 1];
    ComputeObjectTransform(m_pOwner, int32_t(nTime), -1, t);
    for (int i = 0; i < 3; ++i)
        m_afWorldSphere[i] = t.m_Translation[i] + m_afLocalSphere[i];
    // Only the radius is scaled here: radius 2 at scale 1.5 gives 3. ReadParameters has to run
    // earlier in this method, because it sets the local radius.
    m_afWorldSphere[3] = m_afLocalSphere[3] * t.m_fScale;
    return RenderObj::Update(nTime, uFlags);
}

bool CodeRenderObj::PushRenderOps(RenderQueue& queue, PushBatch&, uint32_t, float)
{
    // Markers belong to the main view: a reflection or shadow pass does not register them again.
    const TFrameDescr* pFrame = g_pEngine ? g_pEngine->m_pFrameDescr : nullptr;
    // Without a frame or a main scene there is nothing to compare with, and the object is
    // registered whichever queue asked.
    if (pFrame && pFrame->m_pMainScene && pFrame->m_pMainScene->m_pQueue.get() != &queue)
        return true;
    RegisterCodeRenderable(this);
    return true;
}

void RegisterCodeRenderable(CodeRenderObj* pObj)
{
    CodeRenderList& list = s_Lists[s_nBuildParity.load(std::memory_order_acquire) & 1];
    // The atomic increment gives concurrent callers different entries without a lock: the first
    // gets n 1 and writes entry 0. Objects past the limit are counted but not stored.
    const int32_t n = list.m_nCount.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (n <= kMaxCodeRenderables)
        list.m_apEntries[n - 1] = pObj;
}

bool CodeRenderObj::GetBoundingSphere(float out[4]) const
{
    memcpy(out, m_afLocalSphere, sizeof(m_afLocalSphere));
    return true;
}

void SphereCR::ReadParameters(const ORB::ComponentCustomData& data)
{
    m_uColor = uint32_t(data.m_custom[0]);
    // Scripts give the radius in hundredths, so 250 becomes 2.5. It also goes into the local
    // sphere, from which Update derives the world bounds.
    m_fRadius = float(data.m_custom[1]) * 0.01f;
    m_afLocalSphere[3] = m_fRadius;
    m_bDepthTest = data.m_custom[2] != 0;
}

void SphereCR::Draw(const TAV::Matrix44&, int32_t, int32_t)
{
    if (!m_pOwner)
        return;
    // Starts from the default state, so the depth or blend setting of the marker drawn before does
    // not carry over.
    ImmDraw::ResetState();
    ImmDraw::SetDepthTest(m_bDepthTest);
    GetRendererServices().DebugAids().DrawSphere(TAV::Spheref{ParityPosition(*this), m_fRadius}, m_uColor, 0);
}

void CircleCR::Draw(const TAV::Matrix44&, int32_t, int32_t)
{
    if (!m_pOwner)
        return;
    ImmDraw::ResetState();
    ImmDraw::SetDepthTest(m_bDepthTest);
    GetRendererServices().DebugAids().DrawCircle(ParityPosition(*this), m_fRadius, m_uColor);
}

void OrientationCR::ReadParameters(const ORB::ComponentCustomData& data)
{
    m_fAxisLength = float(data.m_custom[0]) * 0.01f;
    m_afLocalSphere[3] = m_fAxisLength;
    m_nDepthTest = data.m_custom[1] != 0 ? 1 : 0;
}

void OrientationCR::Draw(const TAV::Matrix44&, int32_t, int32_t)
{
    if (!m_pOwner)
        return;
    const int32_t nParity = g_pEngine ? g_pEngine->m_nRenderParity & 1 : 0;
    // Queues the axes with the delayed renderer instead of drawing them here. The whole world
    // matrix is passed, so they turn with the object.
    DelayedRenderer::Get().AddAxes(GetWorldMatrix(m_Transforms[nParity]), m_fAxisLength, m_nDepthTest != 0);
}

TextCR::~TextCR()
{
    // -1 stands for no texture. The device is tested too, as a label may be destroyed when there
    // is none.
    if (m_hTexture != -1 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(m_hTexture);
}

bool TextCR::Update(int64_t nTime, uint32_t uFlags)
{
    // The scale is not part of the custom data, so it is copied at every update and not only when
    // parameters change.
    if (m_pOwner)
        m_nScale = m_pOwner->m_scale;
    return CodeRenderObj::Update(nTime, uFlags);
}

void TextCR::ReadParameters(const ORB::ComponentCustomData& data)
{
    m_uTextColor = uint32_t(data.m_custom[0]);
    m_uShadowColor = uint32_t(data.m_custom[1]);
    m_bDepthTest = data.m_custom[2] != 0;
    const bool bCentre = data.m_custom[3] != 0;
    // Only a real difference raises the flag, because a rebuild creates a new device texture.
    // Colours, shadow offset and depth test are applied at draw time and need none.
    if (bCentre != m_bCentreLines) {
        m_bCentreLines = bCentre;
        m_bTextChanged = true;
    }
    // A slot without text leaves the previous string in place, here and for the font.
    if (const char* szText = ORB::GetCustomDataText(&data, 4); szText && m_sText != szText) {
        m_sText = szText;
        m_bTextChanged = true;
    }
    if (const char* szFont = ORB::GetCustomDataText(&data, 5); szFont && m_sFont != szFont) {
        m_sFont = szFont;
        m_bFontChanged = true;
    }
    m_nShadowOffset = data.m_custom[6];
}

void TextCR::PrepareTexture()
{
    // Decided with the old face, before the look-up below. When a font arrives while there is no
    // face and the text is unchanged, this call only finds the face and sets m_bTextChanged, and
    // the next draw builds the texture.
    const bool bRebuild = m_bTextChanged || (m_bFontChanged && m_pFace);
    if (m_bFontChanged) {
        ICodeTextFonts* pFonts = s_pFonts.load(std::memory_order_acquire);
        m_pFace = pFonts ? pFonts->FindFace(m_sFont.c_str()) : nullptr;
        m_bFontChanged = false;
        m_bTextChanged = true;
    }
    if (bRebuild) {
        BuildTexture();
        m_bTextChanged = false;
    }
}

void TextCR::BuildTexture()
{
    if (!m_pFace)
        return;
    std::vector<std::string> lines;
    for (size_t uStart = 0;;) {
        // Splits at line feeds and keeps empty lines: "a\n\nb" yields "a", "" and "b", and a text
        // without a line feed yields one line.
        const size_t uEnd = m_sText.find('\n', uStart);
        lines.push_back(m_sText.substr(uStart, uEnd == std::string::npos ? std::string::npos : uEnd - uStart));
        if (uEnd == std::string::npos)
            break;
        uStart = uEnd + 1;
    }
    std::vector<TAV::Point> sizes;
    int32_t nWidth = 0, nHeight = 0;
    for (const std::string& s : lines) {
        // An empty line is measured as a space, so it still takes up the height of a line.
        const TAV::Point size = m_pFace->MeasureText(s.empty() ? " " : s.c_str());
        if (size.x == 0 && size.y == 0) {
            m_nTextureWidth = m_nTextureHeight = 0;
            return;
        }
        sizes.push_back(size);
        // The texture is as wide as the widest line and as high as all lines together.
        nWidth = std::max(nWidth, size.x);
        nHeight += size.y;
    }
    m_nTextureWidth = nWidth;
    m_nTextureHeight = nHeight;
    if (!g_pRenderDevice)
        return;
    if (m_hTexture != -1)
        g_pRenderDevice->ReleaseResource(m_hTexture);
    m_hTexture = g_pRenderDevice->CreateTexture(nWidth, nHeight, 1, kFormatBGRA8, 2048);
    // Any negative result is turned into -1, the one value that Draw, the destructor and the next
    // build test for.
    if (m_hTexture < 0) {
        m_hTexture = -1;
        return;
    }
    int32_t nPitch = 0;
    void* pBits = nullptr;
    if (g_pRenderDevice->LockTexture(m_hTexture, 0, 0, 0, 0, nWidth, nHeight, 0, &nPitch, &pBits) || !pBits)
        return;
    auto* pRows = static_cast<uint8_t*>(pBits);
    // Cleared row by row because the pitch may be larger than the row. The texels beside shorter
    // lines then stay fully transparent.
    for (int32_t y = 0; y < nHeight; ++y)
        memset(pRows + size_t(y) * size_t(nPitch), 0, size_t(nWidth) * 4);
    int32_t nRow = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A byte offset, rounded down to whole 4-byte texels. Widths 100 and 60 give 80 bytes, or
        // 20 texels; a difference of 41 gives 82, rounded to 80.
        const size_t uStart = m_bCentreLines ? size_t((nWidth - sizes[i].x) * 4 / 2) & ~size_t(3) : 0;
        m_pFace->RenderText(lines[i].c_str(), reinterpret_cast<uint32_t*>(pRows + size_t(nRow) * size_t(nPitch) + uStart),
                            uint32_t(nPitch), sizes[i].y);
        nRow += sizes[i].y;
    }
    g_pRenderDevice->UnlockTexture(m_hTexture, 0, 0);
}

void TextCR::Draw(const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight)
{
    if (!m_pOwner)
        return;
    // The texture is built here and not when parameters are read, so several changes between two
    // draws cost one rebuild.
    PrepareTexture();
    if (m_sText.empty() || m_hTexture == -1 || nWidth <= 0 || nHeight <= 0 || !g_pRenderDevice)
        return;
    Shader* pShader = CodeDrawShader();
    if (!pShader)
        return;
    // Half the label's width in device coordinates, which span 2 across the target. A texture 192
    // wide at scale 100 on a target 1920 wide gives 0.1, so the label covers 192 pixels.
    const float w = float(m_nTextureWidth) * float(m_nScale) / (float(nWidth) * 100.0f);
    const float h = float(m_nTextureHeight) * float(m_nScale) / (float(nHeight) * 100.0f);
    const TAV::Vec3f p = ProjectCodeMarker(viewProjection, ParityPosition(*this));
    const TAV::Vec3f shadow = SnapLabelShadow(p, m_nShadowOffset, nWidth, nHeight);
    // The shadow goes first so that the text covers it. Both use the same texture and differ only
    // in colour and place.
    DrawCodeQuad(*pShader, m_bDepthTest, m_hTexture, shadow, m_uShadowColor, 1.0f, -w, w, -h, h);
    DrawCodeQuad(*pShader, m_bDepthTest, m_hTexture, p, m_uTextColor, 1.0f, -w, w, -h, h);
}

void MeshCR::ReadParameters(const ORB::ComponentCustomData& data)
{
    std::vector<TAV::Point> points;
    // Cleared before the look-up, so a stale points handle leaves an empty mesh, for which Draw
    // returns early.
    m_Points.clear();
    m_Colors.clear();
    if (FindMarker(data.m_custom[0], true, points)) {
        std::vector<uint32_t> colors;
        const bool bColors = FindMarker(data.m_custom[1], false, colors) && !colors.empty();
        for (size_t i = 0; i < points.size(); ++i) {
            const TAV::Point& p = points[i];
            m_Points.push_back(TAV::Vec3f{float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f});
            // Adds one colour for every point, because Draw reads both arrays with the same index.
            // Without a colour list the points are grey; a short list is filled up with its first
            // colour, so three points with colours A and B get A, B, A.
            m_Colors.push_back(!bColors ? 0xFF808080u : i < colors.size() ? colors[i] : colors[0]);
        }
    }
    m_nDepthMode = data.m_custom[2] != 0 ? 1 : 0;
    m_bObjectTransform = data.m_custom[3] != 0;
    m_nPrimitive = data.m_custom[4];
}

void MeshCR::Draw(const TAV::Matrix44&, int32_t, int32_t)
{
    // The kind is a script's integer: one the device does not know draws nothing.
    if (!m_pOwner || m_Points.empty() || m_nPrimitive < kPrimTriangleList || m_nPrimitive > kPrimPointList)
        return;
    const int32_t nParity = RenderParity();
    const TAV::Matrix44 world = GetWorldMatrix(m_Transforms[nParity]);
    ImmDraw::ResetState();
    ImmDraw::SetBlend(true);
    ImmDraw::SetDepthTest(m_nDepthMode > 0);
    ImmDraw::Begin(ImmDraw::kFormatColor, 0, m_nPrimitive);
    for (size_t i = 0; i < m_Points.size(); ++i) {
        TAV::Vec3f v = m_Points[i];
        // Applies rotation, scale and translation with the row-vector convention. Without the flag
        // the points are passed on as they are, independent of where the object stands.
        if (m_bObjectTransform)
            v = TAV::Vec3f{v.x * world(0, 0) + v.y * world(1, 0) + v.z * world(2, 0) + world(3, 0),
                           v.x * world(0, 1) + v.y * world(1, 1) + v.z * world(2, 1) + world(3, 1),
                           v.x * world(0, 2) + v.y * world(1, 2) + v.z * world(2, 2) + world(3, 2)};
        ImmDraw::SetColor(m_Colors[i]);
        ImmDraw::Vertex(v.x, v.y, v.z);
    }
    ImmDraw::Flush();
}

void ProgressBarCR::ReadParameters(const ORB::ComponentCustomData& data)
{
    if (!m_pOwner || !m_pOwner->IsLive())
        return;
    {
        // Held across both the test of the manager pointer and the calls through it. A slot
        // without a name keeps the texture index from before.
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        if (const char* sz = ORB::GetCustomDataText(&data, 0); sz && g_pTextureManager)
            m_nFillTexture = g_pTextureManager->GetTexture(sz, kResidencyWhole);
        if (const char* sz = ORB::GetCustomDataText(&data, 1); sz && g_pTextureManager)
            m_nBackTexture = g_pTextureManager->GetTexture(sz, kResidencyWhole);
    }
    m_nProgress = data.m_custom[2];
    m_nWidth = data.m_custom[3];
    m_nHeight = data.m_custom[4];
    m_uFillColor = uint32_t(data.m_custom[5]);
    m_uBackColor = uint32_t(data.m_custom[6]);
    m_nXOffset = data.m_custom[7];
    m_nYOffset = data.m_custom[8];
    m_bDepthTest = data.m_custom[9] != 0;
}

float ComputeProgressBarFade(float fDistance2, float fTextDistance)
{
    const float fFar2 = 4.0f * fTextDistance * fTextDistance, fNear2 = fTextDistance * fTextDistance;
    // The second test catches a text distance of 0, where both squares are 0 and the division
    // below would fail.
    if (fDistance2 > fFar2 || fFar2 <= fNear2)
        return 0.0f;
    // Works on squared distances, so no root is needed: full up to the text distance, gone at
    // twice that. With text distance 100, a distance of 150 gives (40000 - 22500) / 30000, about
    // 0.58.
    return std::clamp((fFar2 - fDistance2) / (fFar2 - fNear2), 0.0f, 1.0f);
}

void ProgressBarCR::Draw(const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight)
{
    if (!m_pOwner)
        return;
    // Placed from the owner at the moment of drawing, unlike the other markers, which use the
    // transform stored by Update.
    ComputeWorldMatrix(m_pOwner, m_World);
    {
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        // The device texture is asked for again at every draw, since only the manager's index is
        // kept between reads. If either texture is missing, the whole bar is left out.
        m_hFillTexture =
            g_pTextureManager && m_nFillTexture != -1 ? g_pTextureManager->GetDeviceTexture(m_nFillTexture) : -1;
        m_hBackTexture =
            g_pTextureManager && m_nBackTexture != -1 ? g_pTextureManager->GetDeviceTexture(m_nBackTexture) : -1;
    }
    if (m_hFillTexture == -1 || m_hBackTexture == -1 || nWidth <= 0 || nHeight <= 0 || !g_pRenderDevice)
        return;
    const TAV::Vec3f at{m_World(3, 0), m_World(3, 1), m_World(3, 2)};
    // Stays 0 when there is no main scene to take a camera from, which gives full opacity for any
    // nonzero text distance.
    float fDistance2 = 0.0f;
    if (g_pEngine && g_pEngine->m_pFrameDescr && g_pEngine->m_pFrameDescr->m_pMainScene) {
        const float* pCamera = g_pEngine->m_pFrameDescr->m_pMainScene->m_afCameraParity[RenderParity()];
        const float dx = at.x - pCamera[0], dy = at.y - pCamera[1], dz = at.z - pCamera[2];
        fDistance2 = dx * dx + dy * dy + dz * dz;
    }
    const float fFade = ComputeProgressBarFade(fDistance2, float(g_nCRTextDistance.m_nValue));
    if (fFade <= 0.0f)
        return;
    Shader* pShader = CodeDrawShader();
    if (!pShader)
        return;
    const float W = float(nWidth), H = float(nHeight);
    const TAV::Vec3f p = ProjectCodeMarker(viewProjection, at);
    // Half extents: a bar 96 wide on a target 1920 wide gives 0.05, so it covers 96 pixels. The
    // offsets are divided in the same way but not doubled, so an offset of 10 moves the bar 5
    // pixels.
    const float hw = float(m_nWidth) / W, hh = float(m_nHeight) / H;
    const float ox = float(m_nXOffset) / W, oy = float(m_nYOffset) / H;
    const float fProgress = float(m_nProgress) * 0.01f;
    // The back one pixel right and down, the fill from the left edge to the progress.
    const TAV::Vec3f back{p.x + 2.0f / W, p.y - 2.0f / H, p.z};
    DrawCodeQuad(*pShader, m_bDepthTest, m_hBackTexture, back, m_uBackColor, fFade, ox - hw, ox + hw, oy - hh, oy + hh);
    // At progress 25 the fill ends a quarter of the way along the bar. Its texture coordinates
    // still run from 0 to 1, so the image is squeezed into the filled part and not cut off.
    const float fFillEnd = ox - hw + 2.0f * hw * fProgress;
    DrawCodeQuad(*pShader, m_bDepthTest, m_hFillTexture, p, m_uFillColor, fFade, ox - hw, fFillEnd, oy - hh, oy + hh);
}

CodeRenderObj* CreateCodeRenderObj(ORB::GameObject* pObject)
{
    if (!pObject || !pObject->m_pClass)
        return nullptr;
    const TAV::StrID cls = pObject->m_pClass->m_Name;
    for (int i = 0; i < 6; ++i) {
        // The first matching name wins, so a class that derives from two of these types gets the
        // one listed earlier.
        if (!ORB::ClassManagerIsKindOf(cls, TypeName(i)))
            continue;
        switch (i) {
        case 0: return new CircleCR(pObject);
        case 1: return new SphereCR(pObject);
        case 2: return new TextCR(pObject);
        case 3: return new MeshCR(pObject);
        case 4: return new OrientationCR(pObject);
        default: return new ProgressBarCR(pObject);
        }
    }
    return nullptr;
}

void ResetCodeRenderables(int32_t nParity)
{
    // Only the count is cleared, so this must not run while objects are still being registered for
    // the same parity.
    s_Lists[nParity & 1].m_nCount.store(0, std::memory_order_release);
}

void SetCodeRenderBuildParity(int32_t nParity)
{
    s_nBuildParity.store(nParity & 1, std::memory_order_release);
}

int32_t GetCodeRenderableCount(int32_t nParity)
{
    // May be larger than kMaxCodeRenderables, as dropped registrations are counted too.
    return s_Lists[nParity & 1].m_nCount.load(std::memory_order_acquire);
}

void DrawCodeRenderables(int32_t nParity, const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight)
{
    if (!g_nRenderCodeRenderables.m_nValue)
        return;
    CodeRenderList& list = s_Lists[nParity & 1];
    // The count can exceed the array, so it is limited before it is used as a bound.
    const int32_t n = std::min(list.m_nCount.load(std::memory_order_acquire), kMaxCodeRenderables);
    for (int32_t i = 0; i < n; ++i)
        if (CodeRenderObj* p = list.m_apEntries[i])
            p->Draw(viewProjection, nWidth, nHeight);
}

void DrawCodeRenderables(const TFrameDescr& frame)
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice || !frame.m_pMainScene || !g_nRenderCodeRenderables.m_nValue)
        return;
    const int32_t nParity = RenderParity();
    TAV::Matrix44 viewProjection;
    // View times projection, in the order that the row vectors of ProjectCodeMarker need.
    TAV::Matrix44::Multiply(frame.m_pMainScene->m_mView[nParity], frame.m_pMainScene->m_mProj[nParity],
                            viewProjection);
    int32_t w = 0, h = 0;
    pDevice->GetRenderTargetSize(pDevice->GetBackBuffer(), &w, &h);
    // Binds the main depth buffer, so that markers with the depth test on are compared with the
    // scene's depth.
    if (g_pEngine && g_pEngine->m_hMainDepth >= 0)
        pDevice->SetRenderTarget(-1, g_pEngine->m_hMainDepth);
    DrawCodeRenderables(nParity, viewProjection, w, h);
}

}  // namespace GX
