// The OpenGL shader program: one linked GLSL program built from a shader-cache entry, with its uniform table, sampler units and state lists.
#pragma once
#include <cstdint>
#include <vector>

#include "Gx/Shader/gxShaderProgram.h"
#include "Tav/Core/crDebug.h"

namespace GX {

struct GLShaderEntry;

// Render thread only, with the device's context current. Parameter handles are 1-based
// positions in the uniform table; 0 and handles beyond it are ignored by every setter.
class GLShaderProgram : public ShaderProgram {
public:
    ~GLShaderProgram() override;

    // pData is a GLShaderEntry (read and checked by ReadGLShaderEntry); the reserved int is 0.
    // Copies the state lists, compiles both stages with the preludes, links with the ATTR0-ATTR9
    // and FO_COL0-1 bindings, builds the uniform table (samplers take units 0, 1, ... in GL's
    // order), binds the uniform blocks and drops sampler states without a unit. False, with no
    // GL program left, on a compile or link error.
    bool CreateFromData(const void* pData, int32_t nReserved) override;
    // *pnSize receives the uniform's array size.
    int32_t GetParameter(TAV::StrID name, int32_t* pnSize) override;
    void SetTexture(int32_t nHandle, int32_t nTexture) override;
    void SetConstants(int32_t nHandle, const float* pValues, int32_t nRegisters) override;
    void SetInt(int32_t nHandle, int32_t nValue) override;
    void SetBool(int32_t nHandle, bool bValue) override;
    // Makes the program the device's pending one: the next draw or uniform update uses it.
    void Bind() override;

    struct Uniform {
        int32_t m_nLocation;  // the texture unit for samplers
        uint32_t m_uType;     // GL type
        int32_t m_nArraySize;
        int32_t m_nElementBytes;  // -1 for samplers
    };
    uint32_t GetProgramName() const { return m_uProgram; }
    const std::vector<TAV::StrID>& GetUniformNames() const { return m_Names; }
    const std::vector<Uniform>& GetUniforms() const { return m_Uniforms; }

private:
    bool Compile(const GLShaderEntry& entry, bool bFragment, uint32_t& uShader);
    void Fail(uint32_t uObject, bool bProgram, const char* szStage);
    const Uniform* Find(int32_t nHandle) const;
    void MakeCurrent();

    uint32_t m_uProgram = 0;
    std::vector<TAV::StrID> m_Names;
    std::vector<Uniform> m_Uniforms;
};

}  // namespace GX
