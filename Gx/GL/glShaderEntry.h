// The OpenGL shader cache's files without OpenGL: one prepared-GLSL entry with its state lists and uniform blocks (read and written), the index lines, and the error lines of compile logs.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Gx/Shader/gxEffectStates.h"

namespace GX {

// Bytes of the fixed part of an entry and of one uniform-block record.
constexpr uint32_t kGLEntryHeaderSize = 48;
constexpr uint32_t kGLBlockRecordSize = 36;

struct GLUniformBlock {
    char m_szName[32];  // terminated
    int32_t m_nBinding;
};

// One entry as its program is built from it. The text points into the entry's bytes, which
// must outlive it; the lists are copies.
struct GLShaderEntry {
    const char* m_pText = nullptr;
    uint32_t m_uTextLength = 0;
    std::vector<EffectRenderState> m_RenderStates;
    std::vector<EffectSamplerState> m_SamplerStates;
    std::vector<GLUniformBlock> m_Blocks;
};

// The entry failed a check; the details name the field.
extern const char g_szErrBadShaderEntry[];

// Reads an entry of uSize bytes (entries come from packs, so nothing is trusted): the kind must
// be 1; the text, the state arrays and the block records must lie inside the entry; sampler and
// block names must end within their 32 bytes. Null on success, else g_szErrBadShaderEntry with
// the details in the thread's error text; out is then unspecified. Never reads outside the bytes.
const char* ReadGLShaderEntry(const void* pData, uint32_t uSize, GLShaderEntry& out);

// What an entry holds, for writing one (the pack tool, tests).
struct GLEntryContent {
    int32_t m_nKind = 1;
    std::string m_sText;
    std::vector<EffectRenderState> m_RenderStates;
    std::vector<EffectSamplerState> m_SamplerStates;
    std::vector<std::pair<std::string, int32_t>> m_Blocks;  // name (31 bytes kept), binding point
};

// An entry's content from its text (the permutation's defines as "#define" lines, then the
// effect's source), with the render and sampler states of the text's state blocks as those
// defines select them (SelectActiveEffectText); false when a state block does not read.
bool MakeGLEntryContent(std::string sText, GLEntryContent& out);

// The entry's bytes as ReadGLShaderEntry reads them: the header, then the text, the render
// states, the sampler states and the block records, little-endian.
std::vector<uint8_t> WriteGLShaderEntry(const GLEntryContent& content);

// A sampler state of the named sampler (the name cut to 31 bytes).
EffectSamplerState MakeGLSamplerState(const char* szName, int32_t nState, int32_t nValue, int32_t nSlot = -2);

// One line of "ShaderCache/index.preprocessed.txt": the effect name (up to the first "|" or
// "="), the define string (from that "|" up to the next "=", empty when the name ended at "="),
// and the entry's file name (after the last "=").
struct GLIndexLine {
    std::string m_sEffect;
    std::string m_sDefines;
    std::string m_sEntry;
};
// Splits the text into lines ended by line feeds (the last may end at the end of the text) and
// each line as above; a carriage return before the line feed is dropped, and a line without "="
// or without an effect name gives nothing.
void ReadGLShaderIndex(const char* pText, size_t uLength, std::vector<GLIndexLine>& out);

// The error lines of a compile or link log (uLength bytes, no terminator needed) as
// "<unknown_src_file>(line): [stage] message". The line forms: NVIDIA (vendor 2) "%d(%d) : msg";
// others "KIND %d:%d: msg" with a kind word beginning with "E", and Mesa's "%d:%d(%d): msg"
// whose message begins with "error". The line number drops by one except on ATI (vendor 1).
std::vector<std::string> ReadGLCompileLog(const char* pLog, size_t uLength, int32_t nVendor, const char* szStage);

}  // namespace GX
