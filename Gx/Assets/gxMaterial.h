// Material records with their defaults, and the loading of compiled material libraries (name table, records and strings).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "Gx/Assets/gxSSVTable.h"
#include "Tav/Core/crStrID.h"

namespace GX {

enum MaterialSlot : int32_t {
    kSlotDiffuse, kSlotNormal, kSlotGloss, kSlotColorization, kSlotEnvMask, kSlotAO, kSlotSI, kSlotMTMask, kSlotSSMask,
    kSlotDissolve, kMaterialSlotCount
};

// How a surface is drawn. In the library file each record is 168 bytes at fixed offsets with
// string offsets where this record holds names; the loader decodes it field by field.
struct Material {
    int32_t m_aTextures[kMaterialSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // GX::TextureId, -1 none
    // The shader key: the define string and the five words.
    TAV::StrID m_idDefines;
    uint64_t m_uDefines = 0;
    uint32_t m_uPassDefines = 0;
    uint32_t m_uGeomDefines = 0;
    uint16_t m_uOpDefines = 0;
    uint16_t m_uPlatformDefines = 0;
    TAV::StrID m_idName;
    TAV::StrID m_idKind;
    float m_GlossColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_uFlags = 0xA;
    int32_t m_iOpacity = 100;
    int32_t m_iNumInstances = 1;
    int32_t m_iBlend = 0;
    int32_t m_iParamA = 0;
    int32_t m_iWind = 0;
    int32_t m_iSpecial = 0;
    float m_fParamB = 0.0f, m_fParamC = 0.0f;
    float m_fUOffset = 0.0f, m_fVOffset = 0.0f, m_fUSize = 1.0f, m_fVSize = 1.0f;
    int32_t m_iNumSubMaterials = 0;
    int32_t m_iParamD = 0;
    float m_fTexDistanceScale = 1.0f;
    uint32_t m_uSortOrder = 0;
    float m_fDepthSmoothRange = 0.0f;
    float m_fStretchFactor1 = 1.0f, m_fStretchFactor2 = 1.0f;
};

constexpr size_t kMaterialRecordSize = 168;

// The texts one stored record refers to, checked to lie inside the strings file; null where the
// record has -1. The texture slots of the record still hold their string offsets.
struct MaterialStrings {
    const char* m_aszTextures[kMaterialSlotCount] = {};
    const char* m_szName = nullptr;
    const char* m_szKind = nullptr;
};

// Turns a decoded record into a usable one (texture ids, interned names, shader defines); run
// once per record, in file order, while the strings are held.
using MaterialFixup = std::function<void(Material&, const MaterialStrings&)>;

// One loaded library: the whole name-table file and the records. The name table and the records
// are kept as soon as each exists, also when a later step fails, so that the owner can release
// them; m_bFixedUp tells whether the texture slots hold textures or still string offsets.
struct MaterialLibrary {
    std::unique_ptr<uint8_t[]> m_pNameTable;
    size_t m_uNameTableSize = 0;
    SSVTable m_Table;
    std::unique_ptr<Material[]> m_pMaterials;
    uint32_t m_uMaterialCount = 0;
    bool m_bFixedUp = false;

    // The record of a name, null when the name is absent or its value indexes no record.
    Material* Find(const char* szName) const;
};

class MaterialManager {
public:
    // Loads the library whose name table is szPath (".cmtlbin") with its side files szPath +
    // ".materials" and szPath + ".strings". Null on success; the file system's errors as they
    // come; "Invalid Format" for a malformed file; "Allocation Error" when the records cannot be
    // held.
    static const char* LoadLibrary(MaterialLibrary& entry, const char* szPath, const MaterialFixup& fixup);
};

}  // namespace GX
