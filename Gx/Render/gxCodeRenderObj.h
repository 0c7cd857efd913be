// Code-drawn render objects: markers whose parameters are their owner's custom data (wire sphere, circle, orientation axes, text label, point mesh, progress bar), their registration per frame and their drawing after the scene.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Orb/World/RenderObj.h"
#include "Tav/Core/crVecMath.h"

namespace ORB {
struct ComponentCustomData;
}

namespace GX {

struct TFrameDescr;

// The glyphs of text labels: a line of UTF-8 text measured ({width, height} in pixels) and drawn
// as 32-bit pixels into a cleared buffer of nRows rows uPitch bytes apart. The font subsystem
// provides faces through ICodeTextFonts.
class ICodeTextFace {
public:
    virtual ~ICodeTextFace() = default;
    virtual TAV::Point MeasureText(const char* szText) = 0;
    virtual void RenderText(const char* szText, uint32_t* pPixels, uint32_t uPitch, int32_t nRows) = 0;
};
class ICodeTextFonts {
public:
    virtual ~ICodeTextFonts() = default;
    // The face of a font description; null when no loaded font matches.
    virtual ICodeTextFace* FindFace(const char* szDesc) = 0;
};
// Installed by the font subsystem (null until then: labels find no face and build no texture).
void SetCodeTextFonts(ICodeTextFonts* pFonts);

// Most code-drawn objects drawn in one frame; later registrations are dropped.
constexpr int32_t kMaxCodeRenderables = 256;

class CodeRenderObj : public RenderObj {
public:
    explicit CodeRenderObj(ORB::GameObject* pOwner);
    // Nothing without owner or custom-data component; with flag 1 or changed bits set, clears the
    // changed bits (not the text bits) and reads the parameters; then places the object in the
    // frame slot being prepared (its world sphere the local one there) and runs the base update.
    bool Update(int64_t nTime, uint32_t uFlags) override;
    // Registers the object for this frame's drawing; true.
    bool PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade) override;
    // The local sphere: centre (0, 0, 0), the marker's radius (1 at first).
    bool GetBoundingSphere(float out[4]) const;
    virtual void ReadParameters(const ORB::ComponentCustomData& data) { (void)data; }
    // Render thread: draws with the view-projection matrix into a viewport of nWidth x nHeight.
    virtual void Draw(const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight) = 0;

    float m_afLocalSphere[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Colours 0xAARRGGBB; radius in metres ([1] is centimetres).
class SphereCR : public CodeRenderObj {
public:
    using CodeRenderObj::CodeRenderObj;
    void ReadParameters(const ORB::ComponentCustomData& data) override;
    void Draw(const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight) override;
    float m_fRadius = 0.0f;
    uint32_t m_uColor = 0;
    bool m_bDepthTest = false;
};
class CircleCR : public SphereCR {
public:
    using SphereCR::SphereCR;
    void Draw(const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight) override;
};

class OrientationCR : public CodeRenderObj {
public:
    using CodeRenderObj::CodeRenderObj;
    void ReadParameters(const ORB::ComponentCustomData& data) override;
    void Draw(const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight) override;
    float m_fAxisLength = 0.0f;
    int32_t m_nDepthTest = 0;
};

// A label: the texts of slots 4 (the text) and 5 (the font description); a slot holding an
// integer is no text.
class TextCR : public CodeRenderObj {
public:
    using CodeRenderObj::CodeRenderObj;
    ~TextCR() override;
    bool Update(int64_t nTime, uint32_t uFlags) override;
    void ReadParameters(const ORB::ComponentCustomData& data) override;
    void Draw(const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight) override;
    // Render thread: the face of the font description when it changed, then the text texture
    // when the text or the font changed.
    void PrepareTexture();
    // The texture of the lines measured by the face (an empty line as " "): as wide as the widest,
    // as high as all; a line measuring 0 x 0 leaves the size 0 x 0 and the old texture.
    void BuildTexture();

    int32_t m_hTexture = -1;
    ICodeTextFace* m_pFace = nullptr;
    int32_t m_nTextureWidth = 0, m_nTextureHeight = 0;
    std::string m_sText, m_sFont;
    uint32_t m_uTextColor = 0, m_uShadowColor = 0;
    bool m_bDepthTest = false;
    bool m_bCentreLines = true;
    bool m_bFontChanged = false;
    bool m_bTextChanged = false;
    int32_t m_nScale = 100;
    int32_t m_nShadowOffset = 0;
};

// Point and colour lists of mesh markers, in a renderer table reached by handle: a custom
// integer is 32 bits and a script can set it, so it never holds an address. A stale or forged
// handle finds nothing.
int32_t RegisterMarkerPoints(std::vector<TAV::Point> points);  // world units
int32_t RegisterMarkerColors(std::vector<uint32_t> colors);
void ReleaseMarkerList(int32_t nHandle);
// Copies of the list a handle names; false (out untouched) for a stale or forged handle or a list
// of the other kind.
bool FindMarkerPoints(int32_t nHandle, std::vector<TAV::Point>& out);
bool FindMarkerColors(int32_t nHandle, std::vector<uint32_t>& out);

// Points of the list of slot 0 (x 0.01), each in the colour of the same index of the list of
// slot 1 (its first colour past its end; 0xFF808080 without list), drawn as the primitive kind of
// slot 4 (a kind the device does not know draws nothing).
class MeshCR : public CodeRenderObj {
public:
    using CodeRenderObj::CodeRenderObj;
    void ReadParameters(const ORB::ComponentCustomData& data) override;
    void Draw(const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight) override;
    std::vector<TAV::Vec3f> m_Points;
    std::vector<uint32_t> m_Colors;
    int32_t m_nDepthMode = 0;
    bool m_bObjectTransform = false;
    int32_t m_nPrimitive = 0;
};

// Textures from the texts of slots 0 (fill) and 1 (back).
class ProgressBarCR : public CodeRenderObj {
public:
    using CodeRenderObj::CodeRenderObj;
    void ReadParameters(const ORB::ComponentCustomData& data) override;
    void Draw(const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight) override;
    int32_t m_hBackTexture = -1, m_hFillTexture = -1;
    int32_t m_nFillTexture = -1, m_nBackTexture = -1;
    bool m_bDepthTest = false;
    int32_t m_nProgress = 0;
    int32_t m_nWidth = 0, m_nHeight = 0;
    uint32_t m_uFillColor = 0xFFFFFFFF, m_uBackColor = 0xFFFFFFFF;
    int32_t m_nXOffset = 0, m_nYOffset = 0;
    TAV::Matrix44 m_World = TAV::Matrix44::Identity();
};

// A progress bar's fade at squared camera distance fDistance2 with gx.CRTextDistance c: 0
// beyond 2c, else ((2c)² - d²) / ((2c)² - c²) held to 0..1.
float ComputeProgressBarFade(float fDistance2, float fTextDistance);

// The render-object factory's code-drawn branch: the first of "Circle", "Sphere", "Text",
// "Mesh", "Orientation", "ProgressBar" the object's class is a kind of; null for none.
CodeRenderObj* CreateCodeRenderObj(ORB::GameObject* pObject);

// The registrations of one frame parity: reset when that parity's build starts; drawn (the first
// kMaxCodeRenderables) by DrawCodeRenderables for view 0 unless gx.RenderCodeRenderables is 0.
void ResetCodeRenderables(int32_t nParity);
// Enters the object in the build parity's list (PushRenderOps); past kMaxCodeRenderables only
// the count rises. Any thread.
void RegisterCodeRenderable(CodeRenderObj* pObj);
void SetCodeRenderBuildParity(int32_t nParity);
int32_t GetCodeRenderableCount(int32_t nParity);
void DrawCodeRenderables(int32_t nParity, const TAV::Matrix44& viewProjection, int32_t nWidth, int32_t nHeight);
// The frame's drawing for view 0 (render thread): the render parity's registrations with the main
// scene's view-projection matrix into the main target and depth buffer, at the back buffer's size.
void DrawCodeRenderables(const TFrameDescr& frame);

// Where a world point lands in normalised device coordinates: (x, y, z) / w unless w is 1.
TAV::Vec3f ProjectCodeMarker(const TAV::Matrix44& viewProjection, const TAV::Vec3f& p);
// The corner of a label's shadow copy: the projected point snapped to whole pixels of a W x H
// viewport and moved nOffset pixels right and down.
TAV::Vec3f SnapLabelShadow(const TAV::Vec3f& projected, int32_t nOffset, int32_t nWidth, int32_t nHeight);

}  // namespace GX
