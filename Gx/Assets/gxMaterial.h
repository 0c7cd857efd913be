// Material records with their defaults, and the loading of compiled material libraries (name table, records and strings).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Gx/Assets/gxSSVTable.h"
#include "Gx/Shader/gxShaderHooks.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Tav/Core/crStrID.h"

namespace GX {

enum MaterialSlot : int32_t {
    kSlotDiffuse, kSlotNormal, kSlotGloss, kSlotColorization, kSlotEnvMask, kSlotAO, kSlotSI, kSlotMTMask, kSlotSSMask,
    kSlotDissolve, kMaterialSlotCount
};

// Special kinds of a material (m_iSpecial).
enum MaterialSpecial : int32_t {
    kSpecialNone, kSpecialWater, kSpecialDecal, kSpecialRoad, kSpecialOilSpill, kSpecialCable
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

// Material word bits the loader and shader selection set or test.
constexpr uint64_t kDefineAlphaTest = 0x10000;
constexpr uint64_t kDefineColorization = 0x800;

// The renderer's instance cap: 1000 until gx.MaxInstanceCap is set, then its value when it lies
// in 1..32, else 32.
extern int32_t g_nInstanceCap;
// Sets the cap from gx.MaxInstanceCap as its on-change hook does (the render loop, before a frame).
void ApplyMaxInstanceCap();

// Texture ids by name through the texture manager (residency mode 0: loaded whole, 2: a dynamic
// slot), and their release; -1 and nothing while no texture manager exists (GX::g_pTextureManager).
int32_t AcquireMaterialTexture(const char* szName, uint8_t uMode);
void ReleaseMaterialTexture(int32_t nId);
// Registers a texture in residency mode 0 and asks for its device texture, which loads it now.
void LoadWholeTexture(const char* szName);

// The device texture and remap of a texture id, as effect binding takes them; -1 and the
// identity while no texture manager exists.
ShaderTexture GetMaterialShaderTexture(int32_t nId);
// The fields effect binding reads of a material.
void FillShaderMaterialView(const Material& m, ShaderMaterialView& view);

// Releases every texture slot (set to -1) and empties the shader key.
void ReleaseMaterial(Material& m);
// Turns a record read from a library into a usable one: texture ids for its slots (SSMask never
// from the file), the alpha-test and instancing bits, the define string, the interned names,
// the flag and colour-count clean-up.
void FixupMaterial(Material& m, const MaterialStrings& strings);
// 0 when the slot's channel-0 bit is set, 1 for its channel-1 bit, else -1.
int32_t GetMaterialSlotChannel(const Material& m, int32_t nSlot);
// The records of the material's description file: itself and its sub-materials.
inline int32_t GetMaterialRecordCount(const Material& m) { return m.m_iNumSubMaterials + 1; }

class IMaterialManager {
public:
    virtual ~IMaterialManager() = default;
    // Loads every library of "BinAssets/"; the argument is not read.
    virtual void LoadAll(int nUnused) = 0;
    // The first library's record of that name; the error material for an unknown or null
    // name, never null. Records stay valid while the manager lives.
    virtual Material* FindMaterial(const char* szName) = 0;
    virtual void Unused(void*) {}
};

class MaterialManager : public IMaterialManager {
public:
    MaterialManager() = default;
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;
    // Releases every record's textures, then the error material's.
    ~MaterialManager() override;

    void LoadAll(int nUnused) override;
    Material* FindMaterial(const char* szName) override;

    // Loads the library whose name table is szPath (".cmtlbin") with its side files szPath +
    // ".materials" and szPath + ".strings". Null on success; the file system's errors as they
    // come; "Invalid Format" for a malformed file; "Allocation Error" when the records cannot be
    // held.
    static const char* LoadLibrary(MaterialLibrary& entry, const char* szPath, const MaterialFixup& fixup);
    // Releases a library's records (their textures only once fixed up) and frees it.
    static void ReleaseLibrary(MaterialLibrary& entry);

    Material m_ErrorMaterial;
    std::vector<MaterialLibrary> m_Libraries;
};

// The renderer's manager; null until the render engine makes it.
extern IMaterialManager* g_pMaterialManager;

}  // namespace GX
