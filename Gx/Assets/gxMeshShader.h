// Choosing a mesh render op's shader per pass: the pass-effect table, the op define word and the pass reductions of a material's key.
#pragma once
#include <cstdint>

#include "Gx/Shader/gxShaderKey.h"
#include "Tav/Core/crStrID.h"

namespace GX {

struct Material;
class Shader;

// The effect file of a (material kind, pass) pair; the empty name for a pair nobody registered.
// Lookups never change the table, so any thread may ask once start-up has filled it.
const TAV::StrID& GetPassEffectName(TAV::StrID kind, int32_t nPass);
// Start-up only, before any lookup: enters or replaces one pair.
void SetPassEffectName(TAV::StrID kind, int32_t nPass, TAV::StrID effect);
// Start-up: the kinds the scene draws and their effects per pass.
void RegisterPassEffects();

// The drawing-option word of the key from the render op's flags and the material.
uint16_t ComputeOpDefines(uint32_t uOpFlags, const Material& material);
// The material's key for a pass (0 forward, 1 deferred, 2 deferred shading, 3 shadow), with the
// blend material's maps in the high word and the op word in place.
ShaderKey MakeMeshShaderKey(const Material* pBlend, const Material& material, uint32_t uOpFlags, int32_t nPass);

// The shaders of a mesh render op for one pass. False, outputs untouched, when the material's
// kind has no effect for the pass; otherwise the plain shader is stored, the instanced one too
// when the material instances and the op allows it (null while it is being compiled, which
// makes the answer false, or when it cannot draw two instances). Any thread: only the render
// thread waits for compiles.
bool SelectMeshShader(const Material* pBlend, const Material& material, uint32_t uOpFlags, int32_t nPass,
                      Shader*& pShader, Shader*& pInstanced);

// Diagnostics: the last material given to SelectMeshShader and the count of calls.
extern TAV::StrID g_idLastSelectedMaterial;
extern uint32_t g_uMeshShaderSelections;

}  // namespace GX
