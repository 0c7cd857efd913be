// The immediate primitive drawer: one global batcher that collects lines, triangles or points vertex by vertex and draws them through the dynamic ring with a "Gr.fx" permutation chosen from its state.
#pragma once

#include <cstdint>
#include <string>

#include "Gx/Shader/gxShader.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

// The parameter binder of every "Gr.fx" permutation: nine handles looked up in a fixed order;
// only "DiffuseMap" is given a value.
class GrShaderData : public IShaderData {
public:
    enum Param { kDiffuseMap, kZFunc, kZWriteEnable, kAlphaBlendEnable, kCullMode, kParam, kStencilRef, kStencilMask,
                 kStencilFunc, kParamCount };
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }
    int32_t m_aHandles[kParamCount] = {};
};

// Render thread only; the state is global and unlocked.
namespace ImmDraw {

// Vertex format bits.
enum Format : int32_t { kFormatColor = 1, kFormatTexCoord = 2 };
// Space flags.
enum Space : int32_t {
    kSpaceOwnShader = 1,       // the caller has bound and applied its own shader
    kSpacePostProjection = 2,  // positions are already projected ("|PPSPACE")
    kSpaceNeverWireframe = 4,
};
// Colour sources (index into the "|CLR_" words) and alpha sources (the "|ALPHA_" words).
enum ColorSource : int32_t { kClrTex = 0, kClrDiff = 1, kClrModulate = 2, kClrStencil = 11, kClrDepthTex1 = 12 };
enum AlphaSource : int32_t { kAlphaTex = 0, kAlphaDiff = 1, kAlphaModulate = 2 };

void Init();
void Release();
void ResetState();
void ResetStateDepthWrite();
// Opens a batch; a batch still open is discarded. Formats below 0 count as 0, above 3 as 3.
void Begin(int32_t nFormat, int32_t nSpace, int32_t nKind);
void Vertex(float x, float y, float z);
void SetColor(uint32_t uArgb);
void SetTexCoord(float u, float v);
void SetBlend(bool bOn);
void SetDepthWrite(bool bOn);
void SetDepthTest(bool bOn);
void SetWorldMatrix(const TAV::Matrix44& m);
void SetColorSource(int32_t nSource);
void SetAlphaSource(int32_t nSource);
// Draws the open batch (when it holds vertices) and closes it.
void Flush();
int32_t GetVertexCount();

// What a batch resolved to, for the engine's own checks.
int32_t GetStride();        // floats per vertex
int32_t GetCapacity();      // floats
uint32_t GetPermutationKey();
Shader* GetCurrentShader();
// The define string of a permutation key: the words of bits 0 to 18, then "|SWIZZLE " and the
// swizzle when it is not empty.
std::string DefineString(uint32_t uKey, TAV::StrID swizzle);
// The small number of a swizzle, given to a new swizzle in order of first use (the empty one 0).
uint32_t SwizzleNumber(TAV::StrID swizzle);
// The effect every permutation comes from.
extern const char* const kEffectName;

}  // namespace ImmDraw

}  // namespace GX
