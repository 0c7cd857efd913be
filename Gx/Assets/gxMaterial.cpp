// Material libraries: the name table read whole, the 168-byte records decoded field by field, and their strings checked before the fix-up.
#include "Gx/Assets/gxMaterial.h"

#include <cstring>
#include <new>
#include <string>

#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

namespace {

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
    for (int32_t i = 0; i < kMaterialSlotCount; ++i)
        m.m_aTextures[i] = LoadInt(p + 4 * i);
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
    if (nOffset < 0 || size_t(nOffset) >= uSize || !memchr(pData + nOffset, 0, uSize - size_t(nOffset)))
        return nullptr;
    return reinterpret_cast<const char*>(pData + nOffset);
}

const char* ReadAll(TAV::IBlock* pBlock, std::unique_ptr<uint8_t[]>& out, size_t& uSize, const char* szPath)
{
    uSize = pBlock->GetSize();
    out.reset(new (std::nothrow) uint8_t[uSize ? uSize : 1]);
    if (!out)
        return TAV::FormatError(TAV::g_szErrAllocation, "unable to allocate %zu bytes for %s", uSize, szPath);
    return uSize ? pBlock->Read(0, out.get(), uint32_t(uSize)) : nullptr;
}

}  // namespace

Material* MaterialLibrary::Find(const char* szName) const
{
    uint32_t uIndex = 0;
    if (!m_Table.Find(szName, uIndex) || uIndex >= m_uMaterialCount)
        return nullptr;
    return &m_pMaterials[uIndex];
}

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
    const size_t uDataSize = uStringsSize - kFileHeaderSize;
    std::unique_ptr<MaterialStrings[]> pTexts(new (std::nothrow) MaterialStrings[uCount ? uCount : 1]);
    if (!pTexts)
        return TAV::FormatError(TAV::g_szErrAllocation, "unable to hold %zu materials of %s", uCount, sMaterials.c_str());
    for (size_t i = 0; i < uCount; ++i) {
        const Material& m = entry.m_pMaterials[i];
        MaterialStrings& s = pTexts[i];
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
    if (fixup)
        for (size_t i = 0; i < uCount; ++i)
            fixup(entry.m_pMaterials[i], pTexts[i]);
    entry.m_bFixedUp = bool(fixup);
    return nullptr;
}

}  // namespace GX
