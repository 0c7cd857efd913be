// The hand-written peer of the whole frame (see RawPeer.h).
#include "RawPeer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>
#include <map>

#include "RawPeerShaders.h"

namespace FRAMEGL {

// The frame start and the folded post-processing are answered before the table is touched, and a
// number outside 0 to kRawPassCount - 1 gives "?" instead of a read past the end. The table is
// indexed by pass number, so its entries must stay in the order of the kRaw passes.
const char* RawPassName(int nPass)
{
    static const char* const s_aszNames[] = {"sun cascades (one atlas)", "water reflection", "surfaces",
                                             "lighting, shadows, sky", "copy for the lake", "lake, sea, particles",
                                             "interface", "present"};
    if (nPass == kRawFrameStart)
        return "frame start";
    if (nPass == kRawPost)
        return "post-processing (folded)";
    return nPass >= 0 && nPass < kRawPassCount ? s_aszNames[nPass] : "?";
}

namespace {

constexpr int kCascadeSize = 2048;

// One uniform value of a draw: location, element count (floats) and values.
struct UniformSet {
    GLint m_nLocation = -1;
    int m_nFloats = 0;
    float m_Values[16] = {};
    // Compares the bits of the first m_nFloats values only; the unused tail of the array plays no
    // part. A 0.0 against a -0.0 counts as a difference, which costs Thin no more than one extra
    // upload.
    bool operator==(const UniformSet& o) const
    {
        return m_nLocation == o.m_nLocation && m_nFloats == o.m_nFloats &&
               std::memcmp(m_Values, o.m_Values, sizeof(float) * size_t(m_nFloats)) == 0;
    }
};

// The fixed-function state a draw needs.
struct DrawState {
    bool m_bBlend = false, m_bDepthTest = true, m_bDepthMask = true, m_bCull = false;
    GLint m_BlendFunc[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
    GLint m_eDepthFunc = GL_LEQUAL, m_eCullFace = GL_BACK, m_eFrontFace = GL_CCW;
    // A bytewise compare works here because the four bools fill exactly the four bytes before the
    // first GLint, so the struct has no padding. A new member that brings padding would make equal
    // states compare as different.
    bool operator==(const DrawState& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

struct Program {
    GLuint m_uName = 0;
    // The index of an entry is its texture unit. AddDraw and AddCompose push a draw's textures in
    // this same order, so index k means unit k there and in Thin as well.
    std::vector<std::pair<std::string, GLenum>> m_Samplers;  // in unit order
    struct Uniform {
        std::string m_sName;
        GLint m_nLocation;
        int m_nFloats;
    };
    std::vector<Uniform> m_Uniforms;  // the draw's own (not the frame's "u" ones)
};

// One recorded draw, ready to replay. AddDraw and AddCompose fill it with its complete state, Thin
// then cuts it down to what differs from the draw before, and Run issues it.
struct Draw {
    int m_nPass = 0;
    // Zero means that the framebuffer bound at that moment stays, so a later draw of the pass
    // inherits what an earlier one has bound.
    GLuint m_uBindFbo = 0;  // a framebuffer to bind before the draw (within a pass)
    int m_nTile = -1;  // the atlas tile of a caster
    // An index into Impl::m_Programs, not an OpenGL name; m_uName of that entry holds the name.
    size_t m_uProgram = 0;
    GLuint m_uVao = 0;
    GLenum m_eMode = GL_TRIANGLES;
    bool m_bIndexed = false;
    GLenum m_eIndexType = GL_UNSIGNED_SHORT;
    GLsizei m_nCount = 0, m_nInstances = 1;
    GLint m_nBaseVertex = 0;
    std::vector<UniformSet> m_Uniforms;                // all of them, then only the changes
    std::vector<std::pair<GLenum, GLuint>> m_Textures;  // per unit
    std::vector<std::pair<GLuint, std::vector<float>>> m_Constants;  // attribute values without arrays
    DrawState m_State;
    // The vertices and indices made anew each frame (particles, the interface): uploaded before the
    // draw, as the engine uploads them.
    std::vector<std::pair<std::pair<GLenum, GLuint>, const std::vector<uint8_t>*>> m_Uploads;
    // What a frame changes before this draw (the rest stays as the draw before left it).
    bool m_bUseProgram = true, m_bSetState = true;
    std::vector<std::pair<GLuint, std::pair<GLenum, GLuint>>> m_Binds;  // unit, target, texture
};

int FloatsOf(GLenum eType)
{
    switch (eType) {
    case GL_FLOAT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: return 4;
    case GL_FLOAT_MAT4: return 16;
    default: return 0;
    }
}

// A name counts whether the draw holds it as a uniform or as a texture. DefinesFor, Group and
// TakeFrameValues tell the engine's draws apart by such names alone.
bool Has(const DrawSnapshot& s, const char* szName)
{
    return s.m_Uniforms.count(szName) || s.m_Textures.count(szName);
}

}  // namespace

struct RawPeer::Impl {
    int m_nWidth = 0, m_nHeight = 0;
    // One pass number for each engine target, indexed by a snapshot's m_nPass. Group fills it, and
    // the later steps of Build read it.
    std::vector<int> m_Groups;
    std::vector<std::string> m_Skipped;
    std::vector<Program> m_Programs;
    // The key is the exact text of the defines, so the same words in another order would build a
    // second program.
    std::map<std::string, size_t> m_ProgramByDefines;
    std::vector<Draw> m_Draws;
    // The whole contents are part of the key, so draws that read identical bytes for the same
    // target share one buffer, whatever engine buffer the bytes came from.
    std::map<std::pair<GLuint, std::vector<uint8_t>>, GLuint> m_Buffers;
    // A list, because the draws keep pointers to its elements in m_Uploads: appending to a list
    // leaves the earlier elements where they are, while a growing vector would move them.
    std::list<std::vector<uint8_t>> m_Dynamic;  // the bytes of the buffers filled each frame
    GLuint m_uAtlas = 0, m_uAtlasFbo = 0;
    GLuint m_uReflection = 0, m_uReflectionDepth = 0, m_uReflectionFbo = 0;
    GLint m_ReflectionSize[2] = {};
    GLuint m_uColor = 0, m_uDepth = 0, m_uFbo = 0, m_uComposeFbo = 0;
    GLuint m_uNormals = 0, m_uColours = 0, m_uSurfaceFbo = 0, m_uEmptyVao = 0;
    GLuint m_uSeabed = 0, m_uSeabedFbo = 0;
    GLuint m_uReflectionEngine = 0, m_uSeabedEngine = 0;  // the engine's targets the draws name
    // The frame's own values, from the engine's light, mask and composition draws.
    std::vector<std::pair<std::string, std::vector<float>>> m_FrameUniforms;
    GLuint m_uNoise = 0;
    std::vector<GLuint> m_Objects;

    // Leaves the new texture bound, which MakeTargets uses to set further parameters on it. The
    // storage has one level and no mipmaps, so the linear minifying filter is needed: the default
    // one expects mipmaps, and the texture would count as incomplete.
    GLuint Texture2D(GLenum eInternal, GLenum eFormat, GLenum eType, int w, int h)
    {
        const RawGL& gl = GL();
        GLuint u = 0;
        gl.glGenTextures(1, &u);
        gl.glBindTexture(GL_TEXTURE_2D, u);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(eInternal), w, h, 0, eFormat, eType, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return u;
    }

    // Zero for a colour or a depth texture leaves that attachment out. The new framebuffer stays
    // bound, and a failed check is told through sWhy alone: the name is returned all the same.
    GLuint Framebuffer(GLuint uColor, GLuint uDepth, std::string& sWhy)
    {
        const RawGL& gl = GL();
        GLuint u = 0;
        gl.glGenFramebuffers(1, &u);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, u);
        if (uColor)
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, uColor, 0);
        if (uDepth)
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, uDepth, 0);
        // With no colour texture the draw buffer is set to none, since it would otherwise point at
        // a colour attachment that does not exist.
        const GLenum eBuffer = uColor ? GL_COLOR_ATTACHMENT0 : GL_NONE;
        gl.glDrawBuffers(1, &eBuffer);
        if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            sWhy = "a framebuffer of the peer is not complete";
        return u;
    }

    // Must run after TakeFrameValues, which finds the size of the reflection, and before the first
    // AddDraw, which copies the names of these textures into the draws. The result is read from
    // sWhy, so sWhy has to be empty on entry.
    bool MakeTargets(std::string& sWhy)
    {
        const RawGL& gl = GL();
        // Four tiles in two rows of two: with 2048 texels to a cascade the atlas is 4096 by 4096.
        m_uAtlas = Texture2D(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2 * kCascadeSize, 2 * kCascadeSize);
        // These two calls act on the atlas because Texture2D has just left it bound. They make a
        // sampler2DShadow return the result of the depth comparison instead of the stored depth.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        m_uAtlasFbo = Framebuffer(0, m_uAtlas, sWhy);
        m_uReflection = Texture2D(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, m_ReflectionSize[0], m_ReflectionSize[1]);
        m_uReflectionDepth = Texture2D(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, m_ReflectionSize[0],
                                       m_ReflectionSize[1]);
        m_uReflectionFbo = Framebuffer(m_uReflection, m_uReflectionDepth, sWhy);
        m_uColor = Texture2D(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, m_nWidth, m_nHeight);
        m_uDepth = Texture2D(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, m_nWidth, m_nHeight);
        m_uFbo = Framebuffer(m_uColor, m_uDepth, sWhy);
        // The same colour texture as m_uFbo but with no depth attached: the lighting pass samples
        // m_uDepth, and a texture that is sampled while it is attached to the bound framebuffer
        // gives undefined results.
        m_uComposeFbo = Framebuffer(m_uColor, 0, sWhy);
        // The surfaces: normals and colours (8 bits each, as the engine keeps them) over the depth.
        m_uNormals = Texture2D(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, m_nWidth, m_nHeight);
        m_uColours = Texture2D(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, m_nWidth, m_nHeight);
        m_uSurfaceFbo = Framebuffer(m_uNormals, m_uDepth, sWhy);
        // Adds the second colour to the framebuffer that the line above left bound. Framebuffer
        // sets up a single draw buffer, so both are named again here and completeness is checked
        // once more.
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, m_uColours, 0);
        const GLenum aeBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        gl.glDrawBuffers(2, aeBuffers);
        if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            sWhy = "the peer's surface targets are not complete";
        gl.glGenVertexArrays(1, &m_uEmptyVao);
        m_uSeabed = Texture2D(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, m_nWidth, m_nHeight);
        m_uSeabedFbo = Framebuffer(m_uSeabed, 0, sWhy);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return sWhy.empty();
    }

    // Returns an index into m_Programs, building the program the first time its defines are asked
    // for. On failure it returns 0, which is also a valid index, so callers must look at sWhy. The
    // frame's values are written into the program while it is built, so m_FrameUniforms must be
    // complete before the first call.
    size_t ProgramFor(const std::string& sDefines, std::string& sWhy)
    {
        const auto it = m_ProgramByDefines.find(sDefines);
        if (it != m_ProgramByDefines.end())
            return it->second;
        const RawGL& gl = GL();
        Program p;
        p.m_uName = gl.glCreateProgram();
        for (const GLenum eStage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
            std::string sText = "#version 150\n";
            sText += eStage == GL_VERTEX_SHADER ? "#define VERTEX\n" : "#define FRAGMENT\n";
            size_t uAt = 0;
            while (uAt < sDefines.size()) {
                // Each word of the defines becomes a line of its own: "TINT SKY" gives "#define
                // TINT" and "#define SKY". After the last word find returns npos, which min turns
                // into the length of the text, and the loop ends.
                const size_t uEnd = std::min(sDefines.find(' ', uAt), sDefines.size());
                sText += "#define " + sDefines.substr(uAt, uEnd - uAt) + "\n";
                uAt = uEnd + 1;
            }
            sText += g_szRawPeerShaders;
            const GLuint u = gl.glCreateShader(eStage);
            const char* sz = sText.c_str();
            gl.glShaderSource(u, 1, &sz, nullptr);
            gl.glCompileShader(u);
            GLint nOk = 0;
            gl.glGetShaderiv(u, GL_COMPILE_STATUS, &nOk);
            if (!nOk) {
                char szLog[2048] = {};
                gl.glGetShaderInfoLog(u, sizeof(szLog), nullptr, szLog);
                sWhy = "the peer's shader \"" + sDefines + "\" does not compile: " + szLog;
                return 0;
            }
            gl.glAttachShader(p.m_uName, u);
            gl.glDeleteShader(u);  // goes with the program
        }
        // Attribute and output locations take effect at the next link, so they are bound before
        // it. With ATTR0 to ATTR15 fixed to 0 to 15, the indices recorded from the engine can be
        // used unchanged in any program.
        for (GLuint i = 0; i < 16; ++i)
            gl.glBindAttribLocation(p.m_uName, i, ("ATTR" + std::to_string(i)).c_str());
        gl.glBindFragDataLocation(p.m_uName, 0, "FO_COL0");
        gl.glBindFragDataLocation(p.m_uName, 1, "FO_COL1");
        gl.glLinkProgram(p.m_uName);
        GLint nOk = 0;
        gl.glGetProgramiv(p.m_uName, GL_LINK_STATUS, &nOk);
        if (!nOk) {
            char szLog[2048] = {};
            gl.glGetProgramInfoLog(p.m_uName, sizeof(szLog), nullptr, szLog);
            sWhy = "the peer's program \"" + sDefines + "\" does not link: " + szLog;
            return 0;
        }
        // The sampler units and the frame's values below are written to the program in use, so it
        // has to be made current first.
        gl.glUseProgram(p.m_uName);
        GLint nUniforms = 0;
        gl.glGetProgramiv(p.m_uName, GL_ACTIVE_UNIFORMS, &nUniforms);
        for (GLint i = 0; i < nUniforms; ++i) {
            char szName[128];
            GLsizei nLength = 0;
            GLint nSize = 0;
            GLenum eType = 0;
            gl.glGetActiveUniform(p.m_uName, GLuint(i), sizeof(szName), &nLength, &nSize, &eType, szName);
            std::string sName(szName, size_t(nLength));
            if (eType == GL_SAMPLER_2D || eType == GL_SAMPLER_CUBE || eType == GL_SAMPLER_2D_SHADOW) {
                // Samplers are numbered in the order they are reported, and the unit is stored in
                // the program once. They are handled before the test for a leading "u", so that
                // uShadowAtlas and its like are bound per draw as textures.
                gl.glUniform1i(gl.glGetUniformLocation(p.m_uName, sName.c_str()), GLint(p.m_Samplers.size()));
                p.m_Samplers.emplace_back(sName, eType == GL_SAMPLER_CUBE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
                continue;
            }
            if (sName[0] == 'u') {
                // The frame's own values, set once: they hold for every frame.
                const std::string sBase = sName.substr(0, sName.find('['));
                for (GLint k = 0; k < nSize; ++k) {
                    const std::string sElement = nSize > 1 ? sBase + "[" + std::to_string(k) + "]" : sBase;
                    // The search runs on after a match, so where a name was stored more than once,
                    // as uView is for each cascade, the value stored last is the one that stays.
                    for (const auto& [sKey, values] : m_FrameUniforms)
                        if (sKey == sElement) {
                            const GLint nLocation = gl.glGetUniformLocation(p.m_uName, sElement.c_str());
                            if (values.size() == 16)
                                gl.glUniformMatrix4fv(nLocation, 1, GL_FALSE, values.data());
                            else
                                gl.glUniform4fv(nLocation, 1, values.data());
                        }
                }
                continue;
            }
            p.m_Uniforms.push_back({sName, gl.glGetUniformLocation(p.m_uName, sName.c_str()), FloatsOf(eType)});
        }
        m_Programs.push_back(std::move(p));
        m_ProgramByDefines[sDefines] = m_Programs.size() - 1;
        return m_Programs.size() - 1;
    }

    // The peer's copy of a buffer range the draw reads (one copy of each distinct range), or for a
    // draw whose vertices are made each frame, a buffer of its own that it fills before drawing.
    GLuint BufferFor(GLenum eTarget, const std::vector<uint8_t>& bytes, Draw& d, bool bDynamic)
    {
        // Only the storage is made here; Run fills it before the draw. The upload entry gets a
        // null pointer for now, and AddDraw sets it once the vertex array is finished. Such
        // buffers are not shared, so two attributes reading the same bytes get one each.
        if (bDynamic) {
            m_Dynamic.push_back(bytes);
            const RawGL& gl = GL();
            GLuint u = 0;
            gl.glGenBuffers(1, &u);
            gl.glBindBuffer(eTarget, u);
            gl.glBufferData(eTarget, GLsizeiptr(bytes.size()), nullptr, GL_STREAM_DRAW);
            d.m_Uploads.push_back({{eTarget, u}, nullptr});
            return u;
        }
        const auto key = std::make_pair(GLuint(eTarget), bytes);
        const auto it = m_Buffers.find(key);
        if (it != m_Buffers.end())
            return it->second;
        const RawGL& gl = GL();
        GLuint u = 0;
        gl.glGenBuffers(1, &u);
        gl.glBindBuffer(eTarget, u);
        gl.glBufferData(eTarget, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        m_Buffers[key] = u;
        return u;
    }

    // The vertex array of a draw: its attributes over the peer's copies, the vertices renumbered
    // from the lowest one read.
    GLuint VertexArrayFor(const DrawSnapshot& s, Draw& d, bool bDynamic)
    {
        // Everything up to the unbinding at the end is recorded in this vertex array, including
        // the index buffer, which BufferFor binds on the way. That is why the array is bound
        // before any buffer is made.
        const RawGL& gl = GL();
        GLuint uVao = 0;
        gl.glGenVertexArrays(1, &uVao);
        gl.glBindVertexArray(uVao);
        for (const AttribSnapshot& a : s.m_Attribs) {
            // An attribute without an array has one value for the whole draw. That value is not
            // part of a vertex array, so it is kept in the draw and Run sets it each time.
            if (!a.m_bArray) {
                if (a.m_uIndex != 0)
                    d.m_Constants.push_back({a.m_uIndex, std::vector<float>(a.m_Value, a.m_Value + 4)});
                continue;
            }
            const auto it = s.m_Buffers.find(a.m_uBuffer);
            if (it == s.m_Buffers.end())
                continue;
            gl.glBindBuffer(GL_ARRAY_BUFFER, BufferFor(GL_ARRAY_BUFFER, it->second, d, bDynamic));
            // Bytes of one element, needed when the stride is 0, which means tightly packed. Three
            // floats give 3 * 4 = 12. GL_BGRA is a token in place of a size and stands for four
            // components.
            const size_t uElement = size_t(a.m_nSize == GL_BGRA ? 4 : a.m_nSize) *
                                    (a.m_eType == GL_FLOAT || a.m_eType == GL_INT || a.m_eType == GL_UNSIGNED_INT ? 4
                                     : a.m_eType == GL_SHORT || a.m_eType == GL_UNSIGNED_SHORT || a.m_eType == GL_HALF_FLOAT
                                         ? 2
                                         : 1);
            const size_t uStride = a.m_nStride ? size_t(a.m_nStride) : uElement;
            // Attributes that advance per instance are not addressed by vertex index, so the
            // lowest vertex does not shift them.
            const size_t uFirst = a.m_uDivisor ? 0 : s.m_uMinIndex;
            // The copy starts m_uOffset bytes into the engine's buffer, so that is taken off the
            // address of the first vertex read. With a pointer of 12, a first vertex of 100, a
            // stride of 32 and an offset of 3200 the result is 12 + 3200 - 3200 = 12.
            gl.glVertexAttribPointer(a.m_uIndex, a.m_nSize, a.m_eType, a.m_bNormalized, a.m_nStride,
                                     reinterpret_cast<const void*>(a.m_uPointer + uFirst * uStride - a.m_uOffset));
            gl.glVertexAttribDivisor(a.m_uIndex, a.m_uDivisor);
            gl.glEnableVertexAttribArray(a.m_uIndex);
        }
        if (s.m_bIndexed)
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, BufferFor(GL_ELEMENT_ARRAY_BUFFER, s.m_Indices, d, bDynamic));
        // Unbound so that an index buffer bound later cannot replace the one recorded here.
        gl.glBindVertexArray(0);
        m_Objects.push_back(uVao);
        return uVao;
    }

    // The peer's program for a draw of an engine pass group, as defines; empty when the peer draws
    // nothing for it (the engine's deferred light, mask and composition passes).
    static std::string DefinesFor(int nGroup, const DrawSnapshot& s, bool& bSkip)
    {
        // Two kinds of empty result leave this method: with bSkip set the peer does that work
        // elsewhere, and with bSkip clear the draw was not recognised and AddDraw reports it.
        bSkip = false;
        switch (nGroup) {
        case kRawAtlas:
            if (Has(s, "PatchOffset"))
                return "CASTER BILLBOARD";
            if (Has(s, "UnpackCoef"))
                return "CASTER MESH";
            if (Has(s, "LightView"))
                return "CASTER TERRAIN";
            break;
        case kRawReflection:
        case kRawSurfaces:
        case kRawLighting: {
            // The sky is tested before the lighting pass gives up its other draws, since it is the
            // one kind of draw there that the peer repeats. In the mirror image it goes without
            // TINT.
            if (Has(s, "matViewNoTransProj"))
                return nGroup == kRawReflection ? "SKY" : "TINT SKY";
            // The deferred passes' own draws: their work is in the lighting pass.
            if (nGroup == kRawLighting) {
                bSkip = true;
                return "";
            }
            // Into the surfaces' targets, or lit by the sun alone for the mirror image (whose frame
            // holds terrain, sea floor and sky; anything else there is reported as left out).
            const std::string sInto = nGroup == kRawSurfaces ? "GBUFFER " : "";
            // The order of the tests decides when a draw holds several of these names: a draw with
            // both PatchInfo and BakedData counts as plain terrain.
            if (Has(s, "PatchInfo"))
                return sInto + (Has(s, "SplatMap") ? "TERRAIN SPLAT" : "TERRAIN");
            if (Has(s, "BakedData"))
                return sInto + "TERRAIN BAKED";
            if (Has(s, "SeabedParams"))
                return sInto + "SEABED";
            if (nGroup == kRawSurfaces && Has(s, "UnpackCoef"))
                return "GBUFFER MESH";
            if (nGroup == kRawSurfaces && Has(s, "PatchOffset"))
                return "GBUFFER BILLBOARD";
            break;
        }
        case kRawWater:
            if (Has(s, "WaterDispMap"))
                return Has(s, "WorldView") ? "TINT WATER" : "TINT SEA";
            if (Has(s, "MaxParticleSize"))
                return "TINT PARTICLE";
            break;
        case kRawInterface:
            if (Has(s, "scale_rot"))
                return Has(s, "Terrain") ? "MINIMAP TERRAIN_PICTURE" : Has(s, "Objects") ? "MINIMAP OBJECTS" : "MINIMAP";
            if (Has(s, "tex"))
                return "UI";
            if (Has(s, "WorldViewProjection"))
                return "LINES";
            break;
        case kRawPost:
            bSkip = true;
            return "";
        default:
            break;
        }
        return "";
    }

    // The engine passes' counterparts: by their targets, and for the window's own target by what
    // is drawn there.
    void Group(const std::vector<DrawSnapshot>& draws, const std::vector<std::string>& targets)
    {
        // The first target keeps this value, because the loop starts at 1.
        m_Groups.assign(targets.size(), kRawFrameStart);
        bool bCopied = false, bTinted = false;
        // Targets are judged in frame order, since the first copy divides the lighting from what
        // follows. Targets named sun_shadowmap, reflection, gb_a, main, copy, main, main, main,
        // window become atlas, reflection, surfaces, lighting, copy, water, post, interface,
        // present, if the third last holds a tex0 draw and the last main a tex draw.
        for (size_t i = 1; i < targets.size(); ++i) {
            const std::string& t = targets[i];
            int& g = m_Groups[i];
            // What is drawn into the target matters only after the copy, where one and the same
            // target is used for the water, the post-processing and the interface. Once a pass
            // with tex0 has been seen, a later one without it counts as interface even if nothing
            // in it looks like interface.
            bool bTint = false, bInterface = false;
            for (const DrawSnapshot& s : draws)
                if (s.m_nPass == int(i)) {
                    bTint |= Has(s, "tex0");
                    bInterface |= Has(s, "tex") || Has(s, "scale_rot");
                }
            if (t.find("sun_shadowmap") != std::string::npos)
                g = kRawAtlas;
            else if (t.find("reflection") != std::string::npos)
                g = kRawReflection;
            else if (t.find("copy") != std::string::npos)
                g = bCopied ? kRawPost : kRawCopy, bCopied = true;
            else if (t == "window")
                g = i + 1 == targets.size() ? kRawPresent : kRawPost;
            else if (t.find("gb_") != std::string::npos)
                g = kRawSurfaces;
            else if (!bCopied)
                g = kRawLighting;
            else if (bTint)
                g = kRawPost, bTinted = true;
            else if (bInterface || bTinted)
                g = kRawInterface;
            else
                g = kRawWater;
        }
    }

    // The frame's own values: the sun, the four cascades (far to near, as the maps are drawn), the
    // lamp, and the textures the engine's draws name as targets.
    void TakeFrameValues(const std::vector<DrawSnapshot>& draws)
    {
        int nCascade = 0;
        // The slice's start is where the mark before the apply pass puts it (the stencil method's
        // second quad, the depth method's range): the apply pass shades only what was marked.
        float fSliceStart = -1.0f;
        for (const DrawSnapshot& s : draws) {
            const int g = m_Groups[size_t(s.m_nPass)];
            // The mark comes in an earlier draw than the shading it belongs to, so the value is
            // carried along until a cascade draw picks it up below. It stays at -1 while no mark
            // has been met.
            if (const auto* p = s.Uniform("DepthLinearization"))
                fSliceStart = (*p)[3];
            if (const auto* p = s.Uniform("DepthMaskParams"))
                fSliceStart = (*p)[0];
            // A draw that holds LightColor is taken to hold LightPos too; the same goes for the
            // cascade draws and the values read from them below.
            if (const auto* p = s.Uniform("LightColor")) {
                m_FrameUniforms.push_back({"uLampColor", *p});
                m_FrameUniforms.push_back({"uLampPos", *s.Uniform("LightPos")});
            }
            if (g == kRawLighting && Has(s, "GBufferDiffuse"))
                if (const auto* p = s.Uniform("SunDirWorld"))
                    m_FrameUniforms.push_back({"uSunDir", *p});
            // Cascades are numbered in the order their draws come, and a fifth one would be left
            // out. With fades f0 and f1 and a slice start of 0.2, the second such draw stores
            // uCascadeFade[1] as f0, f1, 0.2, 0.
            if (Has(s, "LightViewProjectionPersp") && nCascade < 4) {
                const std::string sIndex = "[" + std::to_string(nCascade++) + "]";
                m_FrameUniforms.push_back({"uCascade" + sIndex, *s.Uniform("LightViewProjectionPersp")});
                const std::vector<float>& fade = *s.Uniform("FadeParams");
                m_FrameUniforms.push_back(
                    {"uCascadeFade" + sIndex, {fade[0], fade[1], fSliceStart, 0.0f}});
                m_FrameUniforms.push_back({"uView", *s.Uniform("View")});
                m_FrameUniforms.push_back({"uViewProjectionInverse", *s.Uniform("ViewProjectionInverse")});
                m_FrameUniforms.push_back({"uShadowParams", *s.Uniform("ShadowParams")});
                m_uNoise = s.Texture("SinCosNoiseMap");
            }
            if (g == kRawWater && Has(s, "Seabed")) {
                m_uReflectionEngine = s.Texture("Reflection");
                m_uSeabedEngine = s.Texture("Seabed");
            }
            // The viewport of the first reflection draw gives the size, a width of 0 meaning that
            // none has been seen. Build gives up if it is still 0 afterwards.
            if (g == kRawReflection && m_ReflectionSize[0] == 0)
                m_ReflectionSize[0] = s.m_Viewport[2], m_ReflectionSize[1] = s.m_Viewport[3];
        }
    }

    // The lighting pass's one full-screen triangle, into the colour target alone (it reads the depth).
    bool AddCompose(std::string& sWhy)
    {
        Draw d;
        d.m_nPass = kRawLighting;
        d.m_uBindFbo = m_uComposeFbo;
        d.m_uProgram = ProgramFor("COMPOSE", sWhy);
        if (!sWhy.empty())
            return false;
        // The triangle reads no attributes, yet a core profile context does not draw without a
        // vertex array bound, so an empty one is used.
        d.m_uVao = m_uEmptyVao;
        d.m_nCount = 3;
        // A sampler with none of the four names listed gets the depth texture.
        for (const auto& [sName, eTarget] : m_Programs[d.m_uProgram].m_Samplers)
            d.m_Textures.push_back({eTarget, sName == "uShadowAtlas" ? m_uAtlas : sName == "uNoise" ? m_uNoise
                                                : sName == "uNormals" ? m_uNormals : sName == "uColours" ? m_uColours
                                                                                                        : m_uDepth});
        d.m_State.m_bDepthTest = false;
        d.m_State.m_bDepthMask = false;
        m_Draws.push_back(std::move(d));
        return true;
    }

    bool AddDraw(const DrawSnapshot& s, int nGroup, int nTile, std::string& sWhy)
    {
        bool bSkip = false;
        const std::string sDefines = DefinesFor(nGroup, s, bSkip);
        // A draw that is left out does not fail the build: the method returns true, and unless
        // another pass does its work the draw is listed in m_Skipped.
        if (sDefines.empty()) {
            if (!bSkip)
                m_Skipped.push_back("pass " + std::to_string(s.m_nPass) + ": a draw of program " +
                                    std::to_string(s.m_uEngineProgram));
            return true;
        }
        Draw d;
        d.m_nPass = nGroup;
        d.m_nTile = nTile;
        d.m_uProgram = ProgramFor(sDefines, sWhy);
        if (!sWhy.empty())
            return false;
        const Program& p = m_Programs[d.m_uProgram];
        // The interface and the particles get buffers that are filled anew each frame, so that the
        // peer pays for the same uploads as the engine.
        d.m_uVao = VertexArrayFor(s, d, nGroup == kRawInterface || sDefines.find("PARTICLE") != std::string::npos);
        // The bytes each upload takes (kept in m_Dynamic in the order the buffers were made).
        {
            // VertexArrayFor has just appended one entry to m_Dynamic for each upload of this
            // draw, so walking back from the end of both pairs them up. No other draw may add
            // buffers in between.
            auto it = m_Dynamic.end();
            for (size_t k = d.m_Uploads.size(); k-- > 0;)
                d.m_Uploads[k].second = &*--it;
        }
        // The first draw after the lighting triangle switches to the framebuffer with depth, which
        // it needs for its depth test. Later draws of the pass find it already bound, since the
        // last draw in the list is then no longer the triangle.
        if (nGroup == kRawLighting && !m_Draws.empty() && m_Draws.back().m_uBindFbo == m_uComposeFbo)
            d.m_uBindFbo = m_uFbo;
        d.m_eMode = s.m_eMode;
        d.m_bIndexed = s.m_bIndexed;
        d.m_eIndexType = s.m_eIndexType;
        d.m_nCount = s.m_nCount;
        d.m_nInstances = s.m_nInstances;
        // The copied vertices start at the lowest one read, so that number is taken off the base.
        // With a base of 100 and a lowest vertex of 120, index 20 reads vertex 20 + 100 - 120 = 0
        // of the copy. Draws without indices start at 0 instead.
        d.m_nBaseVertex = s.m_bIndexed ? s.m_nBaseVertex - GLint(s.m_uMinIndex) : 0;
        // A set is pushed even when the snapshot has no value; it then stays zero and is reported.
        // Draws of one program thus list their uniforms in the same order, which Thin needs to
        // compare them by position.
        for (const Program::Uniform& u : p.m_Uniforms) {
            UniformSet set;
            set.m_nLocation = u.m_nLocation;
            set.m_nFloats = u.m_nFloats;
            if (const auto* pValues = s.Uniform(u.m_sName.c_str()))
                std::copy_n(pValues->begin(), std::min<size_t>(pValues->size(), size_t(u.m_nFloats)), set.m_Values);
            else
                m_Skipped.push_back("pass " + std::to_string(s.m_nPass) + ": no value for " + u.m_sName);
            d.m_Uniforms.push_back(set);
        }
        // The recorded texture is replaced where the peer renders its own version of it, so that
        // the peer does not read the engine's targets. Other names keep the engine's texture.
        for (const auto& [sName, eTarget] : p.m_Samplers) {
            GLuint uTexture = s.Texture(sName.c_str());
            if (sName == "uShadowAtlas")
                uTexture = m_uAtlas;
            else if (sName == "uNoise")
                uTexture = m_uNoise;
            else if (sName == "Reflection")
                uTexture = m_uReflection;
            else if (sName == "Seabed")
                uTexture = m_uSeabed;
            else if (sName == "uNormals")
                uTexture = m_uNormals;
            else if (sName == "uColours")
                uTexture = m_uColours;
            else if (sName == "uDepth")
                uTexture = m_uDepth;
            d.m_Textures.push_back({eTarget, uTexture});
        }
        d.m_State.m_bBlend = s.m_bBlend;
        std::copy_n(s.m_BlendFunc, 4, d.m_State.m_BlendFunc);
        d.m_State.m_bDepthTest = s.m_bDepthTest;
        d.m_State.m_bDepthMask = s.m_bDepthMask;
        d.m_State.m_eDepthFunc = s.m_eDepthFunc;
        d.m_State.m_bCull = s.m_bCull;
        d.m_State.m_eCullFace = s.m_eCullFace;
        d.m_State.m_eFrontFace = s.m_eFrontFace;
        // The atlas has no colour buffer, so blending could change nothing there.
        if (nGroup == kRawAtlas)
            d.m_State.m_bBlend = false;
        m_Draws.push_back(std::move(d));
        return true;
    }

    // What each draw changes: the frame runs over and over, so the state before the first draw is
    // what the last one left.
    void Thin()
    {
        // The values each program was last given, since uniforms belong to the program and outlast
        // a switch to another one. Texture units and fixed-function state are shared by all
        // programs and are tracked once.
        std::vector<std::vector<UniformSet>> last(m_Programs.size());
        std::map<GLuint, std::pair<GLenum, GLuint>> units;
        size_t uProgram = ~size_t(0);
        DrawState state;
        bool bState = false;
        std::vector<Draw> out = m_Draws;
        // The first round only finds out what the last draw leaves behind; the second compares the
        // first draw with that and overwrites the results. If two draws of one program both set 5,
        // round one keeps the value in the first draw and round two drops it from both.
        for (int nRound = 0; nRound < 2; ++nRound)
            for (size_t i = 0; i < m_Draws.size(); ++i) {
                const Draw& d = m_Draws[i];
                Draw& o = out[i];
                o.m_bUseProgram = d.m_uProgram != uProgram;
                uProgram = d.m_uProgram;
                // Each pass starts from the state its clears left (depth writes on): its first draw
                // sets all of its own.
                const bool bFirstInPass = i == 0 || m_Draws[i - 1].m_nPass != d.m_nPass;
                // The test reads the draw before in m_Draws, which stays complete during both
                // rounds; the reduced copies go to out.
                o.m_bSetState = bFirstInPass || !bState || !(d.m_State == state);
                state = d.m_State, bState = true;
                std::vector<UniformSet>& was = last[d.m_uProgram];
                o.m_Uniforms.clear();
                for (size_t k = 0; k < d.m_Uniforms.size(); ++k)
                    if (k >= was.size() || !(was[k] == d.m_Uniforms[k]))
                        o.m_Uniforms.push_back(d.m_Uniforms[k]);
                was = d.m_Uniforms;
                o.m_Binds.clear();
                for (size_t k = 0; k < d.m_Textures.size(); ++k) {
                    auto it = units.find(GLuint(k));
                    // Texture and target are compared as a pair, so a change from a 2D texture to
                    // a cube map on the same unit also leads to a bind.
                    if (it == units.end() || it->second != d.m_Textures[k]) {
                        o.m_Binds.push_back({GLuint(k), d.m_Textures[k]});
                        units[GLuint(k)] = d.m_Textures[k];
                    }
                }
            }
        // The state a first frame starts from: every program's values as the frame leaves them.
        const RawGL& gl = GL();
        // The reduced draws rely on what the frame before has set, so the first frame needs these
        // values in place, or a uniform that never changes would never be set at all.
        for (size_t k = 0; k < m_Programs.size(); ++k) {
            gl.glUseProgram(m_Programs[k].m_uName);
            for (const UniformSet& u : last[k])
                SetUniform(u);
        }
        for (const auto& [uUnit, texture] : units) {
            gl.glActiveTexture(GL_TEXTURE0 + uUnit);
            gl.glBindTexture(texture.first, texture.second);
        }
        // The index is valid because AddCompose has always added a draw before Build gets here.
        gl.glUseProgram(m_Programs[uProgram].m_uName);
        ApplyState(state);
        m_Draws = std::move(out);
    }

    // Acts on the program in use, so the caller must have made the right one current; both Thin
    // and Run do this first.
    static void SetUniform(const UniformSet& u)
    {
        const RawGL& gl = GL();
        if (u.m_nFloats == 16)
            gl.glUniformMatrix4fv(u.m_nLocation, 1, GL_FALSE, u.m_Values);
        else if (u.m_nFloats == 1)
            gl.glUniform1f(u.m_nLocation, u.m_Values[0]);
        else
            gl.glUniform4fv(u.m_nLocation, 1, u.m_Values);
    }

    static void ApplyState(const DrawState& s)
    {
        const RawGL& gl = GL();
        (s.m_bBlend ? gl.glEnable : gl.glDisable)(GL_BLEND);
        gl.glBlendFuncSeparate(GLenum(s.m_BlendFunc[0]), GLenum(s.m_BlendFunc[1]), GLenum(s.m_BlendFunc[2]),
                               GLenum(s.m_BlendFunc[3]));
        (s.m_bDepthTest ? gl.glEnable : gl.glDisable)(GL_DEPTH_TEST);
        gl.glDepthMask(s.m_bDepthMask);
        gl.glDepthFunc(GLenum(s.m_eDepthFunc));
        (s.m_bCull ? gl.glEnable : gl.glDisable)(GL_CULL_FACE);
        gl.glCullFace(GLenum(s.m_eCullFace));
        gl.glFrontFace(GLenum(s.m_eFrontFace));
    }

    void Run(const Draw& d)
    {
        // The program comes before the uniforms, which are written to whichever one is current.
        // The vertex array comes before the uploads, which reach the index buffer through it.
        const RawGL& gl = GL();
        if (d.m_uBindFbo)
            gl.glBindFramebuffer(GL_FRAMEBUFFER, d.m_uBindFbo);
        if (d.m_bUseProgram)
            gl.glUseProgram(m_Programs[d.m_uProgram].m_uName);
        if (d.m_bSetState)
            ApplyState(d.m_State);
        for (const UniformSet& u : d.m_Uniforms)
            SetUniform(u);
        for (const auto& [uUnit, texture] : d.m_Binds) {
            gl.glActiveTexture(GL_TEXTURE0 + uUnit);
            gl.glBindTexture(texture.first, texture.second);
        }
        // Set for each draw and not thinned: these values belong to the context and not to the
        // vertex array, so a draw before may have left others.
        for (const auto& [uIndex, value] : d.m_Constants)
            gl.glVertexAttrib4fv(uIndex, value.data());
        gl.glBindVertexArray(d.m_uVao);
        for (const auto& [buffer, pBytes] : d.m_Uploads) {
            // Vertex data needs an explicit bind, since that binding is not part of the vertex
            // array. The index buffer is already bound through the array.
            if (buffer.first == GL_ARRAY_BUFFER)
                gl.glBindBuffer(GL_ARRAY_BUFFER, buffer.second);
            gl.glBufferSubData(buffer.first, 0, GLsizeiptr(pBytes->size()), pBytes->data());
        }
        // The index offset is null because each copy of the indices starts at the beginning of its
        // buffer.
        if (d.m_bIndexed)
            gl.glDrawElementsInstancedBaseVertex(d.m_eMode, d.m_nCount, d.m_eIndexType, nullptr, d.m_nInstances,
                                                 d.m_nBaseVertex);
        else
            gl.glDrawArraysInstanced(d.m_eMode, 0, d.m_nCount, d.m_nInstances);
    }
};

RawPeer::RawPeer() : m_pImpl(new Impl) {}

RawPeer::~RawPeer()
{
    // Its objects go with its context; the buffers and textures it made are shared with the
    // engine's, so they are deleted here (the peer's context is current).
    const RawGL& gl = GL();
    Impl& m = *m_pImpl;
    for (const Program& p : m.m_Programs)
        gl.glDeleteProgram(p.m_uName);
    for (const auto& [key, uBuffer] : m.m_Buffers)
        gl.glDeleteBuffers(1, &uBuffer);
    for (const Draw& d : m.m_Draws)
        for (const auto& [buffer, pBytes] : d.m_Uploads)
            gl.glDeleteBuffers(1, &buffer.second);
    // Only textures made by MakeTargets are listed. m_uNoise and the recorded textures belong to
    // the engine and must not be deleted here. After a build that failed early the names are still
    // 0, which OpenGL ignores.
    const GLuint auTextures[] = {m.m_uAtlas, m.m_uReflection, m.m_uReflectionDepth, m.m_uColor,
                                 m.m_uDepth, m.m_uSeabed, m.m_uNormals, m.m_uColours};
    gl.glDeleteTextures(GLsizei(std::size(auTextures)), auTextures);
    delete m_pImpl;
}

const std::vector<int>& RawPeer::EngineGroups() const { return m_pImpl->m_Groups; }

int RawPeer::DrawCount() const { return int(m_pImpl->m_Draws.size()); }

int RawPeer::ProgramCount() const { return int(m_pImpl->m_Programs.size()); }

const std::vector<std::string>& RawPeer::Skipped() const { return m_pImpl->m_Skipped; }

bool RawPeer::Build(const std::vector<DrawSnapshot>& draws, const std::vector<std::string>& engineTargets, int nWidth,
                    int nHeight, std::string& sWhy)
{
    // The steps depend on each other: the groups are needed to pick the frame's values, those are
    // needed for the targets and the programs, and Thin needs the finished list of draws.
    Impl& m = *m_pImpl;
    m.m_nWidth = nWidth, m.m_nHeight = nHeight;
    m.Group(draws, engineTargets);
    m.TakeFrameValues(draws);
    m.m_FrameUniforms.push_back({"uTargetSize", {float(nWidth), float(nHeight), 1.0f / float(nWidth), 1.0f / float(nHeight)}});
    // Checked before any target is made, because the reflection targets take their size from the
    // frame and the lighting pass samples the noise texture.
    if (!m.m_ReflectionSize[0] || !m.m_uNoise) {
        sWhy = "the recorded frame has no water reflection or no sun shadow mask";
        return false;
    }
    if (!m.MakeTargets(sWhy))
        return false;
    // The casters of each cascade into its tile, in the order the engine draws the maps.
    int nTile = -1, nLastPass = -1;
    for (const DrawSnapshot& s : draws) {
        const int g = m.m_Groups[size_t(s.m_nPass)];
        // A new atlas pass opens the next tile: if the casters come in passes 3, 4, 5 and 6, they
        // go to tiles 0, 1, 2 and 3. Draws of the same pass share a tile.
        if (g == kRawAtlas && s.m_nPass != nLastPass)
            ++nTile, nLastPass = s.m_nPass;
        if (g == kRawAtlas && !m.AddDraw(s, g, nTile, sWhy))
            return false;
    }
    // Going through the draws once per pass puts those of one pass next to each other, even if the
    // engine spread them over several targets. DrawFrame needs such unbroken runs.
    for (int nPass = kRawReflection; nPass <= kRawPost; ++nPass) {
        // The triangle goes in before the recorded draws of the pass, so the sky comes after it
        // and can be tested against the depth.
        if (nPass == kRawLighting && !m.AddCompose(sWhy))
            return false;
        for (const DrawSnapshot& s : draws)
            if (m.m_Groups[size_t(s.m_nPass)] == nPass && !m.AddDraw(s, nPass, -1, sWhy))
                return false;
    }
    m.Thin();
    return true;
}

void RawPeer::DrawFrame(void (*pfnMark)())
{
    Impl& m = *m_pImpl;
    const RawGL& gl = GL();
    // Called at the start of each of the eight passes, in the order of the names in RawPassName; a
    // null pointer means no marks.
    const auto Mark = [pfnMark] {
        if (pfnMark)
            pfnMark();
    };
    // Shared by all the DrawPass calls, each of which goes on where the one before stopped. They
    // must therefore follow the order in which Build added the draws: a draw of a pass out of turn
    // would hold up everything after it.
    size_t i = 0;
    const auto DrawPass = [&](int nPass) {
        int nTile = -2;
        for (; i < m.m_Draws.size() && m.m_Draws[i].m_nPass == nPass; ++i) {
            const Draw& d = m.m_Draws[i];
            if (d.m_nTile != nTile && d.m_nTile >= 0) {
                nTile = d.m_nTile;
                // The low bit of the tile gives the column and the next bit the row: tile 1 starts
                // at (2048, 0), tile 2 at (0, 2048) and tile 3 at (2048, 2048). Draws without a
                // tile keep the viewport of their pass.
                gl.glViewport((nTile & 1) * kCascadeSize, (nTile >> 1) * kCascadeSize, kCascadeSize, kCascadeSize);
            }
            m.Run(d);
        }
    };
    // The four cascades' casters, one depth atlas cleared at once.
    Mark();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m.m_uAtlasFbo);
    // A clear obeys the depth mask, and the last draw of the frame before may have left it off.
    // This bypasses the state Thin tracks, which is why the first draw of a pass sets its state in
    // full.
    gl.glDepthMask(GL_TRUE);
    gl.glClearDepth(1.0);
    gl.glClear(GL_DEPTH_BUFFER_BIT);
    DrawPass(kRawAtlas);
    // The lake's mirror image.
    Mark();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m.m_uReflectionFbo);
    gl.glViewport(0, 0, m.m_ReflectionSize[0], m.m_ReflectionSize[1]);
    gl.glDepthMask(GL_TRUE);
    gl.glClearColor(0, 0, 0, 0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawPass(kRawReflection);
    // The surfaces' normals and colours, then their light in one pass, then the sky behind them.
    Mark();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m.m_uSurfaceFbo);
    // This viewport holds up to the end of the frame, as the later passes draw at the same size.
    gl.glViewport(0, 0, m.m_nWidth, m.m_nHeight);
    gl.glDepthMask(GL_TRUE);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawPass(kRawSurfaces);
    Mark();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m.m_uComposeFbo);
    // Colour alone is cleared, because the depth of the surfaces is still needed by the lighting,
    // the sky and the water.
    gl.glClear(GL_COLOR_BUFFER_BIT);
    DrawPass(kRawLighting);
    // What lies under the lake.
    Mark();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, m.m_uFbo);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m.m_uSeabedFbo);
    // The water draws into m_uFbo while it reads what lies beneath it, and a texture cannot be
    // relied on when it is read and drawn to at once. So the picture is copied, texel for texel,
    // into m_uSeabed first.
    gl.glBlitFramebuffer(0, 0, m.m_nWidth, m.m_nHeight, 0, 0, m.m_nWidth, m.m_nHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    Mark();
    // The blit left different framebuffers bound for reading and for drawing. This sets both
    // again, and the interface pass goes on drawing into the same one.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m.m_uFbo);
    DrawPass(kRawWater);
    Mark();
    DrawPass(kRawInterface);
    // The picture into the window's back buffer.
    Mark();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, m.m_uFbo);
    // Framebuffer 0 is the window's own. The buffers are not swapped here.
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.glBlitFramebuffer(0, 0, m.m_nWidth, m.m_nHeight, 0, 0, m.m_nWidth, m.m_nHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

}  // namespace FRAMEGL
