// Building GLSL programs from shader-cache entries and setting their uniforms.
#include "Gx/GL/glShaderProgram.h"

#include <cstring>

#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/GL/glShaderCache.h"
#include "Gx/GL/glShaderEntry.h"

namespace GX {

namespace {

// Turns a shader-cache entry into a linked GLSL program and then feeds its uniforms. Both stages
// are compiled from the same entry text, set apart by the define put in front of it. After
// linking, the active uniforms go into two parallel vectors, and a handle is a position in them
// plus one: GetParameter hands it out and the setters resolve it through Find. Constants go to GL
// with the program made current, while textures go to the device by the unit stored at build time.
// Binding only records the program for a later draw.
const char kVersion[] = "#version 150\n";
const char kVertexDefine[] = "#define VertexShader\n";
const char kFragmentDefine[] = "#define FragmentShader\n";

// Gives the bytes of one array element, such as 16 floats or 64 bytes for a mat4. The -1 for
// samplers is the mark the rest of the class tests, so a sampler type has to be listed here to be
// given a texture unit.
int32_t ElementBytes(GLenum eType)
{
    switch (eType) {
    case GL_FLOAT_VEC2: return 8;
    case GL_FLOAT_VEC3: return 12;
    case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2: return 16;
    case GL_FLOAT_MAT4: return 64;
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_SHADOW: return -1;
    default: return 4;
    }
}

}  // namespace

GLShaderProgram::~GLShaderProgram()
{
    if (m_uProgram && g_GL.glDeleteProgram) {
        // The device must not keep using a program name that is gone.
        if (g_pGLState) {
            if (GLS().m_uPendingProgram == m_uProgram)
                GLS().m_uPendingProgram = 0;
            if (GLS().m_uProgram == m_uProgram) {
                // GL only flags a program for deletion while it is current, so it is released
                // first and the delete below takes effect at once.
                g_GL.glUseProgram(0);
                GLS().m_uProgram = 0;
            }
        }
        g_GL.glDeleteProgram(m_uProgram);
        DrainGLError();
    }
}

// Logs the info log of a failed shader or program, and only at display level 2. Cleaning up the
// object stays with the caller.
void GLShaderProgram::Fail(uint32_t uObject, bool bProgram, const char* szStage)
{
    GLint nLength = 0;
    if (bProgram)
        g_GL.glGetProgramiv(uObject, GL_INFO_LOG_LENGTH, &nLength);
    else
        g_GL.glGetShaderiv(uObject, GL_INFO_LOG_LENGTH, &nLength);
    if (nLength <= 0 || g_nShowShaderCompilation != 2)
        return;
    std::vector<char> log(size_t(nLength) + 1, 0);
    GLsizei nWritten = 0;
    if (bProgram)
        g_GL.glGetProgramInfoLog(uObject, nLength, &nWritten, log.data());
    else
        g_GL.glGetShaderInfoLog(uObject, nLength, &nWritten, log.data());
    for (const std::string& sLine : ReadGLCompileLog(log.data(), size_t(std::max(nWritten, 0)), GetGLVendor(), szStage))
        g_LogGX.Printf("%s", sLine.c_str());
}

// uShader is set before anything can fail, so the caller has to delete it on false as well.
bool GLShaderProgram::Compile(const GLShaderEntry& entry, bool bFragment, uint32_t& uShader)
{
    uShader = g_GL.glCreateShader(bFragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
    // GLSL wants the version line ahead of all other code, so it is a string of its own before the
    // define. The explicit lengths leave out the terminators, and the entry text needs none.
    const GLchar* texts[3] = {kVersion, bFragment ? kFragmentDefine : kVertexDefine, entry.m_pText};
    const GLint lengths[3] = {GLint(sizeof(kVersion) - 1),
                              GLint(bFragment ? sizeof(kFragmentDefine) - 1 : sizeof(kVertexDefine) - 1),
                              GLint(entry.m_uTextLength)};
    g_GL.glShaderSource(uShader, 3, texts, lengths);
    g_GL.glCompileShader(uShader);
    GLint nStatus = 0;
    g_GL.glGetShaderiv(uShader, GL_COMPILE_STATUS, &nStatus);
    if (nStatus)
        return true;
    Fail(uShader, false, bFragment ? "fs" : "vs");
    return false;
}

bool GLShaderProgram::CreateFromData(const void* pData, int32_t)
{
    const GLShaderEntry* pEntry = static_cast<const GLShaderEntry*>(pData);
    if (!pEntry || !g_pGLState)
        return false;
    m_RenderStates = pEntry->m_RenderStates;
    m_SamplerStates = pEntry->m_SamplerStates;
    GLuint uVertex = 0, uFragment = 0;
    // When the vertex stage fails, the fragment stage is never created and its name stays 0, which
    // the cleanup loop skips.
    const bool bCompiled = Compile(*pEntry, false, uVertex) && Compile(*pEntry, true, uFragment);
    if (!bCompiled) {
        for (GLuint u : {uVertex, uFragment})
            if (u)
                g_GL.glDeleteShader(u);
        DrainGLError();
        return false;
    }
    m_uProgram = g_GL.glCreateProgram();
    g_GL.glAttachShader(m_uProgram, uVertex);
    g_GL.glAttachShader(m_uProgram, uFragment);
    // Output and attribute positions only take effect at the next link, so all of them are set
    // before glLinkProgram.
    g_GL.glBindFragDataLocation(m_uProgram, 0, "FO_COL0");
    g_GL.glBindFragDataLocation(m_uProgram, 1, "FO_COL1");
    char szAttr[] = "ATTR0";
    for (GLuint i = 0; i < kGLAttributes; ++i) {
        szAttr[4] = char('0' + i);
        g_GL.glBindAttribLocation(m_uProgram, i, szAttr);
    }
    g_GL.glLinkProgram(m_uProgram);
    // The linked program keeps its own executable. Freeing the shaders before the status is read
    // covers both the good and the failed link.
    for (GLuint u : {uVertex, uFragment}) {
        g_GL.glDetachShader(m_uProgram, u);
        g_GL.glDeleteShader(u);
    }
    GLint nLinked = 0;
    g_GL.glGetProgramiv(m_uProgram, GL_LINK_STATUS, &nLinked);
    if (!nLinked) {
        Fail(m_uProgram, true, "prog");
        g_GL.glDeleteProgram(m_uProgram);
        m_uProgram = 0;
        DrainGLError();
        return false;
    }

    // The glUniform1i calls in the loop below write to the current program.
    MakeCurrent();
    GLint nCount = 0, nMaxLength = 0;
    g_GL.glGetProgramiv(m_uProgram, GL_ACTIVE_UNIFORMS, &nCount);
    // Names as long as the longest the program has: a fixed 32 would cut longer ones, and the
    // location lookup by the cut name would fail.
    g_GL.glGetProgramiv(m_uProgram, GL_ACTIVE_UNIFORM_MAX_LENGTH, &nMaxLength);
    std::vector<char> name(size_t(std::max(nMaxLength, 1)) + 1, 0);
    int32_t nNextUnit = 0;
    for (GLint i = 0; i < nCount; ++i) {
        GLsizei nLength = 0;
        GLint nSize = 0;
        GLenum eType = 0;
        g_GL.glGetActiveUniform(m_uProgram, GLuint(i), GLsizei(name.size()), &nLength, &nSize, &eType, name.data());
        name[std::min(size_t(std::max(nLength, 0)), name.size() - 1)] = 0;
        Uniform u{g_GL.glGetUniformLocation(m_uProgram, name.data()), eType, nSize, ElementBytes(eType)};
        // The location was asked for by the full name; only the table gets the short one, so a
        // uniform reported as bones[0] is found as bones.
        name[std::strcspn(name.data(), ".[")] = 0;
        const TAV::StrID id(name.data());
        if (u.m_nElementBytes < 0) {
            g_GL.glUniform1i(u.m_nLocation, nNextUnit);
            for (EffectSamplerState& s : m_SamplerStates)
                if (s.m_nSlot < 0 && std::strncmp(s.m_szName, name.data(), 31) == 0)
                    s.m_nSlot = nNextUnit;
            // From here on a sampler's location field holds its unit; GL already has the unit
            // number and the real location is not needed again.
            u.m_nLocation = nNextUnit++;
        }
        m_Names.push_back(id);
        m_Uniforms.push_back(u);
    }
    for (const GLUniformBlock& block : pEntry->m_Blocks) {
        const GLuint uIndex = g_GL.glGetUniformBlockIndex(m_uProgram, block.m_szName);
        if (uIndex != GL_INVALID_INDEX)
            g_GL.glUniformBlockBinding(m_uProgram, uIndex, GLuint(block.m_nBinding));
    }
    std::erase_if(m_SamplerStates, [](const EffectSamplerState& s) { return s.m_nSlot < 0 || s.m_nSlot >= 16; });
    DrainGLError();
    return true;
}

// With three uniforms, handles 1 to 3 give entries 0 to 2, and 0 or 4 gives null. Testing for less
// than 1 first keeps a negative handle out of the unsigned compare.
const GLShaderProgram::Uniform* GLShaderProgram::Find(int32_t nHandle) const
{
    if (nHandle < 1 || size_t(nHandle) > m_Uniforms.size())
        return nullptr;
    return &m_Uniforms[size_t(nHandle) - 1];
}

void GLShaderProgram::MakeCurrent()
{
    UseGLProgram(m_uProgram);
}

int32_t GLShaderProgram::GetParameter(TAV::StrID name, int32_t* pnSize)
{
    for (size_t i = 0; i < m_Names.size(); ++i)
        if (m_Names[i] == name) {
            if (pnSize)
                *pnSize = m_Uniforms[i].m_nArraySize;
            return int32_t(i) + 1;
        }
    return 0;
}

void GLShaderProgram::SetTexture(int32_t nHandle, int32_t nTexture)
{
    const Uniform* pU = Find(nHandle);
    if (pU && pU->m_nElementBytes < 0 && g_pRenderDevice)
        g_pRenderDevice->SetTexture(pU->m_nLocation, nTexture, kStagePixel);
}

// nRegisters counts groups of four floats: 8 registers fill two mat4 elements or eight vec4
// elements. The smaller types take one element whatever the count, and types without a case are
// ignored.
void GLShaderProgram::SetConstants(int32_t nHandle, const float* pValues, int32_t nRegisters)
{
    const Uniform* pU = Find(nHandle);
    if (!pU || !pValues || pU->m_nElementBytes < 0)
        return;
    MakeCurrent();
    switch (pU->m_uType) {
    case GL_FLOAT: g_GL.glUniform1f(pU->m_nLocation, pValues[0]); break;
    case GL_FLOAT_VEC2: g_GL.glUniform2fv(pU->m_nLocation, 1, pValues); break;
    case GL_FLOAT_VEC3: g_GL.glUniform3fv(pU->m_nLocation, 1, pValues); break;
    case GL_FLOAT_VEC4: g_GL.glUniform4fv(pU->m_nLocation, nRegisters, pValues); break;
    case GL_FLOAT_MAT2: g_GL.glUniformMatrix2fv(pU->m_nLocation, 1, GL_FALSE, pValues); break;
    case GL_FLOAT_MAT4: g_GL.glUniformMatrix4fv(pU->m_nLocation, nRegisters / 4, GL_FALSE, pValues); break;
    default: break;
    }
    DrainGLError();
}

void GLShaderProgram::SetInt(int32_t nHandle, int32_t nValue)
{
    const Uniform* pU = Find(nHandle);
    if (!pU || pU->m_nElementBytes < 0)
        return;
    MakeCurrent();
    g_GL.glUniform1i(pU->m_nLocation, nValue);
    DrainGLError();
}

void GLShaderProgram::SetBool(int32_t nHandle, bool bValue)
{
    SetInt(nHandle, bValue ? 1 : 0);
}

void GLShaderProgram::Bind()
{
    SetPendingGLProgram(m_uProgram);
}

}  // namespace GX
