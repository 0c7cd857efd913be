// Material libraries: the name table read whole, the 168-byte records decoded field by field, and their strings checked before the fix-up.
#include "Gx/Assets/gxMaterial.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Gx/Assets/gxTextureManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

namespace {

// Loads material libraries from three files apiece and answers lookups by name.
// MaterialManager::LoadAll finds the libraries and has LoadLibrary read the name table, decode the
// records and resolve their strings; FixupMaterial then swaps string offsets for texture ids and
// derives shader defines. Before that step m_aTextures holds offsets, after it ids, and m_bFixedUp
// records which, so that ReleaseLibrary gives back ids only. Textures are fetched and released
// through g_pTextureManager.
constexpr size_t kFileHeaderSize = 8;

float LoadFloat(const uint8_t* p)
{
    float f;
    memcpy(&f, p, 4);
    return f;
}
int32_t LoadInt(const uint8_t* p)
{
    return int32_t(TAV::LoadLE32(p));
}

// Decodes the stored fields; the name and kind offsets come back apart, as the record holds
// interned names there.
void DecodeRecord(const uint8_t* p, Material& m, int32_t& nName, int32_t& nKind)
{
    // These are string offsets until FixupMaterial replaces them with texture ids; -1 marks an
    // empty slot in both meanings.
    for (int32_t i = 0; i < kMaterialSlotCount; ++i)
        m.m_aTextures[i] = LoadInt(p + 4 * i);
    // The low word comes first; the high one is widened before the shift, as shifting a 32-bit
    // value by 32 is undefined.
    m.m_uDefines = uint64_t(TAV::LoadLE32(p + 44)) | uint64_t(TAV::LoadLE32(p + 48)) << 32;
    m.m_uPassDefines = TAV::LoadLE32(p + 52);
    m.m_uGeomDefines = TAV::LoadLE32(p + 56);
    m.m_uOpDefines = TAV::LoadLE16(p + 60);
    m.m_uPlatformDefines = TAV::LoadLE16(p + 62);
    nName = LoadInt(p + 64);
    nKind = LoadInt(p + 68);
    for (int32_t i = 0; i < 4; ++i)
        m.m_GlossColor[i] = LoadFloat(p + 72 + 4 * i);
    m.m_uFlags = TAV::LoadLE32(p + 88);
    m.m_iOpacity = LoadInt(p + 92);
    m.m_iNumInstances = LoadInt(p + 96);
    m.m_iBlend = LoadInt(p + 100);
    m.m_iParamA = LoadInt(p + 104);
    m.m_iWind = LoadInt(p + 108);
    m.m_iSpecial = LoadInt(p + 112);
    m.m_fParamB = LoadFloat(p + 116);
    m.m_fParamC = LoadFloat(p + 120);
    m.m_fUOffset = LoadFloat(p + 124);
    m.m_fVOffset = LoadFloat(p + 128);
    m.m_fUSize = LoadFloat(p + 132);
    m.m_fVSize = LoadFloat(p + 136);
    m.m_iNumSubMaterials = LoadInt(p + 140);
    m.m_iParamD = LoadInt(p + 144);
    m.m_fTexDistanceScale = LoadFloat(p + 148);
    m.m_uSortOrder = TAV::LoadLE32(p + 152);
    m.m_fDepthSmoothRange = LoadFloat(p + 156);
    m.m_fStretchFactor1 = LoadFloat(p + 160);
    m.m_fStretchFactor2 = LoadFloat(p + 164);
}

// The text at an offset of the string data; null when it starts outside or has no terminator.
const char* StringAt(const uint8_t* pData, size_t uSize, int32_t nOffset)
{
    // The sign is tested before the cast, which would turn -1 into a huge size. Finding the
    // terminator here is what lets later code treat the result as a C string.
    if (nOffset < 0 || size_t(nOffset) >= uSize || !memchr(pData + nOffset, 0, uSize - size_t(nOffset)))
        return nullptr;
    return reinterpret_cast<const char*>(pData + nOffset);
}

const char* ReadAll(TAV::IBlock* pBlock, std::unique_ptr<uint8_t[]>& out, size_t& uSize, const char* szPath)
{
    uSize = pBlock->GetSize();
    // An empty block still gets a byte, so out is non-null and success means a usable pointer.
    out.reset(new (std::nothrow) uint8_t[uSize ? uSize : 1]);
    if (!out)
        return TAV::FormatError(TAV::g_szErrAllocation, "unable to allocate %zu bytes for %s", uSize, szPath);
    return uSize ? pBlock->Read(0, out.get(), uint32_t(uSize)) : nullptr;
}

}  // namespace

Material* MaterialLibrary::Find(const char* szName) const
{
    uint32_t uIndex = 0;
    // Names and records come from different files, so an index past the records counts as not
    // found. The pointer returned is good until ReleaseLibrary drops the array.
    if (!m_Table.Find(szName, uIndex) || uIndex >= m_uMaterialCount)
        return nullptr;
    return &m_pMaterials[uIndex];
}

// An error can leave entry half filled, without m_bFixedUp having been set here; the caller then
// passes it to ReleaseLibrary, as LoadAll does.
const char* MaterialManager::LoadLibrary(MaterialLibrary& entry, const char* szPath, const MaterialFixup& fixup)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    if (const char* szErr = TAV::FS::Open(pBlock, szPath, TAV::FS::omRead | TAV::FS::omShareRead))
        return szErr;
    if (const char* szErr = ReadAll(pBlock.Get(), entry.m_pNameTable, entry.m_uNameTableSize, szPath))
        return szErr;
    if (!entry.m_Table.Open(entry.m_pNameTable.get(), entry.m_uNameTableSize))
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "Failed parsing of materials SSV %s", szPath);

    const std::string sMaterials = std::string(szPath) + ".materials";
    if (const char* szErr = TAV::FS::Open(pBlock, sMaterials.c_str(), TAV::FS::omRead | TAV::FS::omShareRead))
        return szErr;
    const size_t uSize = pBlock->GetSize();
    uint8_t head[kFileHeaderSize];
    if (uSize < 4 || pBlock->Read(0, head, 4) || memcmp(head, "SLTM", 4) != 0)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "Invalid header of materials file %s", sMaterials.c_str());
    if (uSize < 8 || pBlock->Read(4, head + 4, 4) || TAV::LoadLE32(head + 4) != 2)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "Unsupported version of materials file %s", sMaterials.c_str());
    // A tail shorter than a record belongs to no record and is ignored.
    const size_t uCount = (uSize - kFileHeaderSize) / kMaterialRecordSize;
    entry.m_pMaterials.reset(new (std::nothrow) Material[uCount ? uCount : 1]);
    std::unique_ptr<uint8_t[]> pPayload(new (std::nothrow) uint8_t[uCount * kMaterialRecordSize + 1]);
    if (!entry.m_pMaterials || !pPayload)
        return TAV::FormatError(TAV::g_szErrAllocation, "unable to hold %zu materials of %s", uCount, sMaterials.c_str());
    entry.m_uMaterialCount = uint32_t(uCount);
    if (uCount)
        if (const char* szErr = pBlock->Read(kFileHeaderSize, pPayload.get(), uint32_t(uCount * kMaterialRecordSize)))
            return szErr;
    // Two entries a record: the name offset at 2 * i and the kind offset at 2 * i + 1, held here
    // until the strings are read.
    std::unique_ptr<int32_t[]> pNames(new (std::nothrow) int32_t[2 * uCount + 1]);
    if (!pNames)
        return TAV::FormatError(TAV::g_szErrAllocation, "unable to hold %zu materials of %s", uCount, sMaterials.c_str());
    for (size_t i = 0; i < uCount; ++i)
        DecodeRecord(pPayload.get() + i * kMaterialRecordSize, entry.m_pMaterials[i], pNames[2 * i], pNames[2 * i + 1]);
    pPayload.reset();

    const std::string sStrings = std::string(szPath) + ".strings";
    if (const char* szErr = TAV::FS::Open(pBlock, sStrings.c_str(), TAV::FS::omRead | TAV::FS::omShareRead))
        return szErr;
    std::unique_ptr<uint8_t[]> pStrings;
    size_t uStringsSize = 0;
    if (const char* szErr = ReadAll(pBlock.Get(), pStrings, uStringsSize, sStrings.c_str()))
        return szErr;
    pBlock = nullptr;
    if (uStringsSize < 4 || memcmp(pStrings.get(), "SRTS", 4) != 0)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "Invalid header of materials strings file %s", sStrings.c_str());
    if (uStringsSize < 8 || TAV::LoadLE32(pStrings.get() + 4) != 0)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "Unsupported version of materials strings %s", sStrings.c_str());

    // Every text of every record is checked before any record is fixed up, so a library either
    // loads whole or keeps its string offsets untouched.
    const uint8_t* pData = pStrings.get() + kFileHeaderSize;
    // The version check has ensured at least 8 bytes, so this cannot wrap. Offsets count from
    // behind the header: offset 0 is byte 8 of the file.
    const size_t uDataSize = uStringsSize - kFileHeaderSize;
    std::unique_ptr<MaterialStrings[]> pTexts(new (std::nothrow) MaterialStrings[uCount ? uCount : 1]);
    if (!pTexts)
        return TAV::FormatError(TAV::g_szErrAllocation, "unable to hold %zu materials of %s", uCount, sMaterials.c_str());
    for (size_t i = 0; i < uCount; ++i) {
        const Material& m = entry.m_pMaterials[i];
        MaterialStrings& s = pTexts[i];
        // A name is required, so an offset of -1 fails here, while the kind and the textures may
        // be -1 for none.
        bool bValid = (s.m_szName = StringAt(pData, uDataSize, pNames[2 * i])) != nullptr;
        if (pNames[2 * i + 1] != -1)
            bValid &= (s.m_szKind = StringAt(pData, uDataSize, pNames[2 * i + 1])) != nullptr;
        for (int32_t t = 0; t < kMaterialSlotCount; ++t)
            if (m.m_aTextures[t] != -1)
                bValid &= (s.m_aszTextures[t] = StringAt(pData, uDataSize, m.m_aTextures[t])) != nullptr;
        if (!bValid)
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "String offset outside the strings of material %zu of %s", i,
                                    sMaterials.c_str());
    }
    // The texts point into pStrings, which is freed on return, so the fix-up must copy or intern
    // what it keeps. Without a fix-up the records keep their offsets.
    if (fixup)
        for (size_t i = 0; i < uCount; ++i)
            fixup(entry.m_pMaterials[i], pTexts[i]);
    // Set last, once the slots hold texture ids; ReleaseLibrary would otherwise release string
    // offsets as if they were ids.
    entry.m_bFixedUp = bool(fixup);
    return nullptr;
}

// Starts at 1000 and stays so until OnMaxInstanceCapChanged runs, which brings it into 1 to 32. It
// is applied in FixupMaterial, so a change does not reach materials already loaded.
int32_t g_nInstanceCap = 1000;
IMaterialManager* g_pMaterialManager = nullptr;

static void OnMaxInstanceCapChanged(ORB::LuaVar& var)
{
    const int32_t n = static_cast<ORB::LuaInt&>(var);
    // Out-of-range values become 32 at either end: 0 and 1000 both give 32, 12 stays 12.
    g_nInstanceCap = (n >= 1 && n <= 32) ? n : 32;
}
static ORB::LuaInt g_nMaxInstanceCap("gx.MaxInstanceCap", &OnMaxInstanceCapChanged, 1000, false);

void ApplyMaxInstanceCap()
{
    OnMaxInstanceCapChanged(g_nMaxInstanceCap);
}

namespace {

// Channel-0 and channel-1 bits of each slot in the material word (0: the slot has none).
constexpr uint64_t kSlotChannelBits[kMaterialSlotCount][2] = {
    {0x1, 0x100000}, {0x2, 0x4}, {0x8, 0x10}, {0x800, 0}, {0x400, 0x80000},
    {0x20, 0x40},    {0x80, 0x100}, {0x1000000, 0}, {0x2000000, 0}, {0x4000, 0},
};

constexpr uint32_t kFlagAlphaTest = 0x2;
constexpr uint32_t kFlagMaskedCM = 0x4000;
constexpr uint32_t kFlagDtmDisable = 0x40000;
constexpr uint32_t kFlagSunFacing = 0x400000;
constexpr uint32_t kFlagShadowBlob = 0x1000000;
// Cleared from the stored flags at fix-up, so a file cannot set them.
constexpr uint32_t kFlagsReservedForOp = 0x80000 | 0x2000000;
constexpr uint32_t kFlagsNotForSpecial = 0x8 | 0x200;

}  // namespace

void FillShaderMaterialView(const Material& m, ShaderMaterialView& view)
{
    // Slots are passed on as texture ids, so the material must have been fixed up; an empty slot
    // gives a default ShaderTexture.
    for (int32_t i = 0; i < kMaterialSlotCount; ++i)
        view.m_aTextures[i] = m.m_aTextures[i] == -1 ? ShaderTexture() : GetMaterialShaderTexture(m.m_aTextures[i]);
    view.m_fUOffset = m.m_fUOffset;
    view.m_fVOffset = m.m_fVOffset;
    view.m_fUSize = m.m_fUSize;
    view.m_fVSize = m.m_fVSize;
    for (int i = 0; i < 4; ++i)
        view.m_aGlossColor[i] = m.m_GlossColor[i];
    view.m_nWindResponse = m.m_iWind;
    view.m_fDepthSmoothRange = m.m_fDepthSmoothRange;
}

void ReleaseMaterial(Material& m)
{
    // Taken by reference so the slot becomes -1 once released; a second call then releases nothing
    // twice. Name, kind and flags stay.
    for (int32_t& nId : m.m_aTextures) {
        if (nId != -1)
            ReleaseMaterialTexture(nId);
        nId = -1;
    }
    m.m_idDefines = TAV::StrID();
    m.m_uDefines = 0;
    m.m_uPassDefines = 0;
    m.m_uGeomDefines = 0;
    m.m_uOpDefines = 0;
    m.m_uPlatformDefines = 0;
}

void FixupMaterial(Material& m, const MaterialStrings& strings)
{
    const bool bDtmDisable = (m.m_uFlags & kFlagDtmDisable) != 0;
    m.m_uFlags &= ~kFlagsReservedForOp;
    for (int32_t i = 0; i < kMaterialSlotCount; ++i) {
        // An id acquired here is given back by ReleaseMaterial. A missing text, an empty one and
        // an offset of -1 all end as -1, so no offset survives in a slot.
        const char* szName = strings.m_aszTextures[i];
        // The SSMask slot is never taken from the file.
        if (i == kSlotSSMask || m.m_aTextures[i] == -1 || !szName || !*szName)
            m.m_aTextures[i] = -1;
        else
            m.m_aTextures[i] = AcquireMaterialTexture(szName, bDtmDisable ? 0 : 2);
    }
    if (m.m_uFlags & kFlagAlphaTest)
        m.m_uDefines |= kDefineAlphaTest;
    // The cap only lowers the count. With a cap of 1 nothing above 1 remains, and no instancing
    // define is added.
    m.m_iNumInstances = std::min(m.m_iNumInstances, g_nInstanceCap);
    if (m.m_iNumInstances > 1)
        m.m_uGeomDefines |= kGeomInstancing;
    // Built in a fixed order, so equal combinations give equal text: sun facing with m_iSpecial 2
    // gives "|SUNFACINGSHADING|DECAL".
    std::string sDefines;
    if (m.m_uFlags & kFlagSunFacing)
        sDefines += "|SUNFACINGSHADING";
    if (m.m_uFlags & kFlagMaskedCM)
        sDefines += "|MASKED_CM";
    if (m.m_fDepthSmoothRange > 0.0f && m.m_iBlend != 0)
        sDefines += "|DEPTHSMOOTH";
    if (m.m_uFlags & kFlagShadowBlob)
        sDefines += "|SHADOWBLOB";
    if (m.m_iSpecial == 2)
        sDefines += "|DECAL";
    else if (m.m_iSpecial == 3)
        sDefines += "|ROAD";
    m.m_idDefines = sDefines.empty() ? TAV::StrID() : TAV::StrID(sDefines.c_str());
    m.m_idName = TAV::StrID(strings.m_szName);
    m.m_idKind = strings.m_szKind ? TAV::StrID(strings.m_szKind) : TAV::StrID();
    if (m.m_iSpecial != 0)
        m.m_uFlags &= ~kFlagsNotForSpecial;
    // High bits survive only with the colorization define. The channel bits of the slots,
    // 0x2000000 at the highest, lie under the mask, so GetMaterialSlotChannel is not affected.
    if (!(m.m_uDefines & kDefineColorization))
        m.m_uDefines &= 0x3FFFFFFFull;
}

int32_t GetMaterialSlotChannel(const Material& m, int32_t nSlot)
{
    if (nSlot < 0 || nSlot >= kMaterialSlotCount)
        return -1;
    // Channel 0 wins when both bits are set. For slot 1, 0x2 gives 0, 0x4 gives 1, 0x6 gives 0 and
    // neither gives -1.
    if (m.m_uDefines & kSlotChannelBits[nSlot][0])
        return 0;
    if (kSlotChannelBits[nSlot][1] && (m.m_uDefines & kSlotChannelBits[nSlot][1]))
        return 1;
    return -1;
}

void MaterialManager::ReleaseLibrary(MaterialLibrary& entry)
{
    // Records of a library dropped before its fix-up hold string offsets, not textures.
    if (entry.m_bFixedUp)
        for (uint32_t i = 0; i < entry.m_uMaterialCount; ++i)
            ReleaseMaterial(entry.m_pMaterials[i]);
    entry.m_pMaterials.reset();
    entry.m_uMaterialCount = 0;
    entry.m_pNameTable.reset();
    entry.m_uNameTableSize = 0;
    entry.m_bFixedUp = false;
}

MaterialManager::~MaterialManager()
{
    for (MaterialLibrary& entry : m_Libraries)
        ReleaseLibrary(entry);
    ReleaseMaterial(m_ErrorMaterial);
}

void MaterialManager::LoadAll(int)
{
    // FindMaterial returns this one for a null or unknown name, so it is set up even when no
    // library loads.
    m_ErrorMaterial.m_idName = TAV::StrID("error material");
    m_ErrorMaterial.m_idKind = TAV::StrID("mesh-phong");
    m_ErrorMaterial.m_iNumSubMaterials = 0;
    m_ErrorMaterial.m_uGeomDefines = 1;
    std::vector<std::string> files;
    TAV::FS::FindFiles("BinAssets/", files, "*.cmtlbin", false);
    // Space for all files up front keeps emplace_back from moving the libraries while the loop
    // runs.
    m_Libraries.reserve(m_Libraries.size() + files.size());
    for (const std::string& sPath : files) {
        m_Libraries.emplace_back();
        MaterialLibrary& entry = m_Libraries.back();
        // A library that fails is dropped and the rest still load. The failure comes before any
        // fix-up, so ReleaseLibrary has memory to free but no textures.
        if (LoadLibrary(entry, sPath.c_str(), &FixupMaterial)) {
            ReleaseLibrary(entry);
            m_Libraries.pop_back();
            continue;
        }
        // A material set is read as the record and the sub-materials after it; a count running
        // past the library's records (or below zero) would read outside the array.
        for (uint32_t i = 0; i < entry.m_uMaterialCount; ++i) {
            Material& m = entry.m_pMaterials[i];
            // With 10 records, record 7 may claim at most 10 - 7 - 1 = 2 sub-materials and the
            // last one 0.
            m.m_iNumSubMaterials = std::clamp(m.m_iNumSubMaterials, 0, int32_t(entry.m_uMaterialCount - i - 1));
        }
    }
}

Material* MaterialManager::FindMaterial(const char* szName)
{
    // Libraries are searched in load order, so the first to hold a name hides later ones. The
    // result is not null, but changes made through it for an unknown name would reach the shared
    // error material.
    if (szName)
        for (const MaterialLibrary& entry : m_Libraries)
            if (Material* p = entry.Find(szName))
                return p;
    return &m_ErrorMaterial;
}

int32_t AcquireMaterialTexture(const char* szName, uint8_t uMode)
{
    // Without a manager the -1 reads as an empty slot to the rest of the code.
    return g_pTextureManager ? g_pTextureManager->GetTexture(szName, uMode) : -1;
}

void ReleaseMaterialTexture(int32_t nId)
{
    if (g_pTextureManager)
        g_pTextureManager->ReleaseTexture(nId);
}

void LoadWholeTexture(const char* szName)
{
    if (!g_pTextureManager)
        return;
    // Asking for the device texture loads a whole texture at once.
    g_pTextureManager->GetDeviceTexture(g_pTextureManager->GetTexture(szName, 0));
}

ShaderTexture GetMaterialShaderTexture(int32_t nId)
{
    ShaderTexture t;
    if (g_pTextureManager) {
        t.m_nDevice = g_pTextureManager->GetDeviceTexture(nId);
        t.m_Remap = g_pTextureManager->GetTextureRemap(nId);
    }
    return t;
}

}  // namespace GX
