// Shader permutation keys: the flag vocabulary, parsing define strings into keys, composing keys back into defines, and the identity of cached shaders.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Tav/Core/crStrID.h"

namespace GX {

// One row of a flag table. Parsing a name ORs the value into the key's field; composing emits
// the row when the field's bits under the mask equal the value. A name holding a space
// ("DIFFUSEMAP 2") is a parse-only form of the row above it.
struct ShaderDefine {
    const char* m_szName;
    uint32_t m_uNameLength;
    uint64_t m_uValue;
    uint64_t m_uMask;
    const char* m_szValue;  // composed after the name and a space; null for none
};

// What a composer is handed: a table row, or a temporary with the same three fields.
struct ComposedDefine {
    const char* m_pName;  // not terminated
    uint32_t m_uNameLength;
    const char* m_szValue;  // terminated, or null
};

// Receives the defines of a key one by one; false stops the composition.
class TSDefCompose {
public:
    virtual bool Append(const ComposedDefine& define) = 0;

protected:
    ~TSDefCompose() = default;
};

// Writes "|NAME" or "|NAME VALUE" into a caller's buffer, which always stays terminated.
class TComposeString : public TSDefCompose {
public:
    // The buffer starts as the empty text (nothing is written when the capacity is 0).
    TComposeString(char* pBuffer, uint32_t uCapacity);
    // False when the bar, the name and the terminator do not fit; with a value, false when the
    // space, the value and the terminator do not fit (the name then stays written).
    bool Append(const ComposedDefine& define) override;

private:
    char* m_pWrite;
    uint32_t m_uLeft;  // bytes from m_pWrite to the buffer's end, the terminator's place included
};

// A permutation of an effect. In memory the rest-define pointer widens the record to 32 bytes;
// keys compare and hash by field, never by raw bytes. Nothing here is stored on disk.
struct ShaderKey {
    // Every define of the parsed string that is in no table, each preceded by a bar, in the
    // order met; the empty text when none.
    TAV::StrID m_idDefines;
    uint64_t m_uDefines = 0;          // material flags
    uint32_t m_uPassDefines = 0;      // pass flags
    uint32_t m_uGeomDefines = 0;      // bits 0-4 vertex format (1-based, 0 none), 5-9 geometry flags
    uint16_t m_uOpDefines = 0;        // bits 0-11 drawing options, 12-15 point-light count
    uint16_t m_uPlatformDefines = 0;  // platform flags

    void Clear() { *this = ShaderKey(); }

    // Clears the key and reads the defines after the first bar (text before it is ignored);
    // false, with the key cleared, when the text holds no bar. Rest defines beyond 2047
    // characters are dropped from the last whole define on (logged once).
    static bool Parse(const char* szText, ShaderKey& key);
    // Hands the key's defines to the composer in the fixed order: platform, material, pass,
    // geometry and option flags, the vertex format, the point lights, the rest defines. False as
    // soon as one Append answers false.
    static bool Compose(const ShaderKey& key, TSDefCompose& composer);

    bool operator==(const ShaderKey& o) const;
    bool operator!=(const ShaderKey& o) const { return !(*this == o); }
};

// Flag bits other units test.
constexpr uint32_t kGeomVertexFormatMask = 0x1F;
constexpr uint32_t kGeomInstancing = 0x200;
constexpr uint16_t kOpShadow = 0x2;
constexpr uint32_t kPassExpLight = 0x40;
constexpr uint32_t kMaxRestDefineChars = 2047;

// The tables in their fixed row order (first match wins in parsing, first emitting row wins in
// composing).
struct ShaderDefineTable {
    const ShaderDefine* m_pRows;
    size_t m_uCount;
};
enum ShaderDefineTableId { kTablePlatform, kTableMaterial, kTablePass, kTableGeometry, kTableOptions, kTableCount };
ShaderDefineTable GetShaderDefineTable(int nTable);

// The identity of a shader in the caches: the effect file name and the key.
struct ShaderCacheKey {
    TAV::StrID m_idName;
    ShaderKey m_Key;

    bool operator==(const ShaderCacheKey& o) const { return m_idName == o.m_idName && m_Key == o.m_Key; }
    bool operator!=(const ShaderCacheKey& o) const { return !(*this == o); }
    // A total order over the fields (names by identity); stable within a run.
    bool operator<(const ShaderCacheKey& o) const;
    // h = w0 * 5^6 + ... + w6 over the seven 32-bit values (name and rest texts reduced to 32
    // bits), in 32-bit arithmetic.
    uint32_t Hash() const;
};

struct ShaderCacheKeyHash {
    size_t operator()(const ShaderCacheKey& k) const { return k.Hash(); }
};

}  // namespace GX
