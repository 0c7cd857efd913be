// The texture table's records: registration with file resolution, header lookup, device-texture creation and whole loads.
#include "Gx/Assets/gxTextureTable.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Gx/Assets/gxImage.h"
#include "Gx/Assets/gxTextureConvert.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

namespace {

// This sizes the reservation in Reserve and is not a limit: Add never checks it, and beyond it the
// record vector simply reallocates.
ORB::LuaInt g_nMaxTextures("gx.MaxTextures", nullptr, 5000, false);

// The result points into szName just past the last dot, so "ui/rock.dds" gives "dds". A dot before
// the last slash belongs to a directory, so "a.b/c" gives null. A trailing dot gives an empty
// string, not null.
const char* FindExtension(const char* szName)
{
    const char* szDot = strrchr(szName, '.');
    const char* szSlash = strrchr(szName, '/');
    return szDot && (!szSlash || szDot > szSlash) ? szDot + 1 : nullptr;
}

// The whole file, null when it cannot be read.
bool ReadFile(const char* szPath, std::vector<uint8_t>& out)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    if (TAV::FS::Open(pBlock, szPath, TAV::FS::omRead | TAV::FS::omShareRead) || !pBlock)
        return false;
    out.resize(pBlock->GetSize());
    // An empty file counts as read and leaves out empty. Open and Read return something non-null
    // on failure, hence the negation.
    return out.empty() || !pBlock->Read(0, out.data(), uint32_t(out.size()));
}

}  // namespace

// A null name, a name without an extension and an unlisted extension all give kTexFileInvalid.
// That includes bmp and png, which ResolveFileName may still return; GetInfo then marks such a
// record invalid.
TextureFileKind GetTextureFileKind(const char* szFile)
{
    static const struct {
        const char* szExt;
        TextureFileKind eKind;
    } kinds[] = {{"tga", kTexFileTga}, {"dds", kTexFileDds}, {"xtex", kTexFileXtex}, {"ptc", kTexFilePtc},
                 {"pvr", kTexFilePvr}, {"jpg", kTexFileJpg}, {"crvt", kTexFileCrvt}};
    const char* szExt = szFile ? FindExtension(szFile) : nullptr;
    if (szExt)
        for (const auto& k : kinds)
            if (TAV::EqualNoCaseAscii(szExt, k.szExt))
                return k.eKind;
    return kTexFileInvalid;
}

bool IsReadByLevels(TextureFormat nFormat)
{
    // A 1x1 level is enough of a probe, since a size of 0 means that the format has no level
    // sizes.
    return GetMipByteSize(1, 1, nFormat) != 0;
}

CTextureLowLevel::CTextureLowLevel()
{
    // The const Record hands this record out without resetting it, so it must be right from the
    // start. The known flag makes GetInfo leave it alone, and the invalid flag makes
    // CreateDeviceTexture refuse it.
    m_Invalid.m_uInfo = kTexInfoKnown | kTexInfoInvalid;
    m_Invalid.m_uMode = kResidencyAsync;
    Reserve();
}

CTextureLowLevel::~CTextureLowLevel()
{
    // The ids are copied first because CancelRead erases from m_Reads, which would break a loop
    // over the map. They come from the map and not from the records, as LoadNow's reads are not
    // stored in any record.
    std::vector<int32_t> reads;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ReadLock);
        for (const auto& entry : m_Reads)
            reads.push_back(entry.first);
    }
    for (int32_t nRead : reads)
        CancelRead(nRead);
    // This comes after the cancelling, so that no read task is still writing into a locked level
    // when its texture goes.
    ReleaseAllDeviceTextures();
}

void CTextureLowLevel::Reserve()
{
    // A zero or negative setting reserves nothing; cast to size_t, a negative one would become a
    // huge request.
    if (g_nMaxTextures.m_nValue > 0)
        m_Records.reserve(size_t(g_nMaxTextures.m_nValue));
}

TextureRecord& CTextureLowLevel::Record(TextureId nId)
{
    if (nId < 0 || nId >= GetCount()) {
        // Callers may only read it; a stray write is undone here.
        m_Invalid = TextureRecord();
        m_Invalid.m_uInfo = kTexInfoKnown | kTexInfoInvalid;
        m_Invalid.m_uMode = kResidencyAsync;
        return m_Invalid;
    }
    return m_Records[size_t(nId)];
}

const TextureRecord& CTextureLowLevel::Record(TextureId nId) const
{
    return nId < 0 || nId >= GetCount() ? m_Invalid : m_Records[size_t(nId)];
}

TextureId CTextureLowLevel::Find(TAV::StrID name) const
{
    auto it = m_Ids.find(name);
    return it == m_Ids.end() ? -1 : it->second;
}

TextureId CTextureLowLevel::Add(TAV::StrID name, uint8_t uMode)
{
    // The id is the index the record is about to take: with three records present, the new one
    // gets 3. The name is entered under it before the push, so nothing may add a record in
    // between.
    const TextureId nId = GetCount();
    m_Ids.emplace(name, nId);
    TextureRecord record;
    record.m_Name = name;
    record.m_File = ResolveFileName(name.c_str());
    record.m_uMode = uMode;
    m_Records.push_back(record);
    // This must follow the push, because GetInfo reaches the record through its id.
    GetInfo(nId);
    return nId;
}

TAV::StrID CTextureLowLevel::ResolveFileName(const char* szName) const
{
    TextureHeader header;
    if (m_Headers.FindByText(szName, header) || TAV::FS::Exists(szName))
        return TAV::StrID(szName);
    const char* szExt = FindExtension(szName);
    if (!szExt)
        return TAV::StrID();
    static const char* const kCandidates[] = {"dds", "tga", "crvt", "jpg", "bmp", "png"};
    // The base keeps its dot: for "rock.png" it is the five characters "rock.", and the first
    // candidate becomes "rock.dds".
    const std::string sBase(szName, size_t(szExt - szName));
    // This loop finishes before the file system is asked, so a cached "rock.jpg" wins over a
    // "rock.dds" that exists only as a file.
    for (const char* szCandidate : kCandidates)
        if (m_Headers.FindByText((sBase + szCandidate).c_str(), header))
            return TAV::StrID((sBase + szCandidate).c_str());
    for (const char* szCandidate : kCandidates)
        if (TAV::FS::Exists((sBase + szCandidate).c_str()))
            return TAV::StrID((sBase + szCandidate).c_str());
    return TAV::StrID();
}

void CTextureLowLevel::GetInfo(TextureId nId)
{
    TextureRecord& r = Record(nId);
    // A record without a file returns here with the known flag unset, which is why
    // CreateDeviceTexture later refuses it.
    if (r.m_File.IsEmpty() || (r.m_uInfo & kTexInfoKnown) || nId < 0 || nId >= GetCount())
        return;
    r.m_uKind = GetTextureFileKind(r.m_File.c_str());
    if (r.m_uKind == kTexFileInvalid || r.m_uKind == kTexFileJpg) {
        r.m_uInfo = kTexInfoKnown | kTexInfoInvalid;
        return;
    }
    // The TGA branch below sets no mip count and relies on this 1; a cached header overwrites it.
    r.m_uMips = 1;
    TextureHeader header;
    if (m_Headers.Find(r.m_File, header)) {
        r.m_uWidth = uint16_t(header.m_nWidth);
        r.m_uHeight = uint16_t(header.m_nHeight);
        // The field is an unsigned byte, so a negative format is stored as 255.
        // CreateDeviceTexture and LoadNow turn it back into -1.
        r.m_uFormat = header.m_nFormat < 0 ? kNoTextureFormat : uint8_t(header.m_nFormat);
        r.m_uMips = uint8_t(header.m_nMipCount);
        if (header.m_uFlags & kTextureHeaderCubeMap)
            r.m_uInfo |= kTexInfoCube;
        r.m_uInfo |= kTexInfoKnown;
        return;
    }
    if (r.m_uKind == kTexFileTga) {
        // The header is the file's first 18 bytes.
        uint8_t tga[18];
        TAV::RefPtr<TAV::IBlock> pBlock;
        if (!TAV::FS::Open(pBlock, r.m_File.c_str(), TAV::FS::omRead | TAV::FS::omShareRead) && pBlock &&
            !pBlock->Read(0, tga, sizeof(tga)) && ReadTextureHeader(tga, sizeof(tga), header)) {
            r.m_uWidth = uint16_t(header.m_nWidth);
            r.m_uHeight = uint16_t(header.m_nHeight);
            r.m_uFormat = header.m_nFormat < 0 ? kNoTextureFormat : uint8_t(header.m_nFormat);
            r.m_uInfo |= kTexInfoKnown;
            return;
        }
    }
    // Reached when no header is cached and the file is not a TGA with a readable header. Setting
    // the known flag as well stops later calls from trying again.
    r.m_uInfo = kTexInfoKnown | kTexInfoInvalid;
}

void CTextureLowLevel::MarkDamaged(TextureId nId, const char* szWhat)
{
    TextureRecord& r = Record(nId);
    g_LogGX.Printf("ERROR: Texture '%s' is damaged: %s", r.m_File.c_str(), szWhat);
    ReleaseDeviceTexture(nId);
    // The flags are added, so size, format and kind stay. From here on StartRead returns -1 for an
    // asynchronous record and CreateDeviceTexture fails.
    r.m_uInfo |= kTexInfoKnown | kTexInfoInvalid;
}

bool CTextureLowLevel::RefuseShortFile(TextureId nId)
{
    const TextureRecord& r = Record(nId);
    TextureHeader header;
    if (r.m_uKind == kTexFileTga || !m_Headers.Find(r.m_File, header) || !IsReadByLevels(header.m_nFormat))
        return false;
    // A missing file is no damaged one: its read fails as it always did.
    if (!TAV::FS::Exists(r.m_File.c_str()))
        return false;
    const uint64_t uEnd = GetTextureFileEnd(header);
    const uint64_t uSize = TAV::FS::GetFileSize(r.m_File.c_str());
    // Only a shortfall counts: if the levels end at 1400, a file of 1000 bytes is damaged, while
    // one of 1400 or more passes.
    if (uSize >= uEnd)
        return false;
    char szWhat[128];
    snprintf(szWhat, sizeof(szWhat), "%llu bytes where its levels end at %llu", static_cast<unsigned long long>(uSize),
             static_cast<unsigned long long>(uEnd));
    MarkDamaged(nId, szWhat);
    return true;
}

bool CTextureLowLevel::CreateDeviceTexture(TextureId nId)
{
    TextureRecord& r = Record(nId);
    // An existing texture is kept, so repeated calls are harmless and skip the file size check.
    if (r.m_nDevice != -1)
        return true;
    if (!(r.m_uInfo & kTexInfoKnown) || r.IsInvalid() || !r.m_uWidth || !r.m_uHeight || !g_pRenderDevice) {
        g_LogGX.Printf("ERROR: Can not create texture for '%s' (info not loaded/valid)", r.m_File.c_str());
        return false;
    }
    // A file shorter than its record's levels would leave a texture no data backs, as large as
    // the record claims.
    if (RefuseShortFile(nId))
        return false;
    const int32_t nFormat = r.m_uFormat == kNoTextureFormat ? -1 : r.m_uFormat;
    // A cube map has square faces, so the width alone gives their side.
    if (r.m_uInfo & kTexInfoCube)
        r.m_nDevice = g_pRenderDevice->CreateCubeTexture(r.m_uWidth, r.m_uMips, nFormat, 0);
    else
        r.m_nDevice = g_pRenderDevice->CreateTexture(r.m_uWidth, r.m_uHeight, r.m_uMips, nFormat, 0);
    return r.m_nDevice != -1;
}

bool CTextureLowLevel::LoadImageFile(TextureId nId)
{
    const TAV::StrID file = Record(nId).m_File;
    std::vector<uint8_t> data;
    if (!ReadFile(file.c_str(), data))
        return false;
    int32_t nDevice = -1;
    if (strstr(file.c_str(), ".norm.tga")) {
        // The packer works in place on the pixels: they are our private copy.
        const size_t kHeader = 18;
        // Byte 2 of a TGA header is the image type, and 2 means uncompressed true colour. Only
        // then do the pixels have the fixed size that the arithmetic below assumes.
        if (data.size() < kHeader || data[2] != 2)
            return false;
        // Both sides are 16-bit little-endian: the bytes 0x00, 0x02 give 512.
        const int32_t nWidth = data[12] | data[13] << 8, nHeight = data[14] | data[15] << 8;
        const int32_t nBytes = data[16] / 8;
        // Byte 0 is the length of the ID field between header and pixels; with an ID of 10 bytes
        // the pixels start at 28.
        const size_t uStart = kHeader + data[0];
        if (nBytes <= 0 || data.size() < uStart + size_t(nWidth) * size_t(nHeight) * size_t(nBytes))
            return false;
        // Bit 0x20 of the descriptor marks rows stored top first, so the flag passed is true for a
        // bottom-up image.
        nDevice = PackNormalMap(nWidth, nHeight, nBytes, (data[17] & 0x20) == 0, data.data() + uStart);
    } else {
        std::string sRefusal;
        nDevice = CreateTextureFromMemory(data.data(), data.size(), &sRefusal);
        // A refusal text means the data itself is bad, and the record turns invalid. A plain -1
        // without a text fails this load but leaves the record valid.
        if (!sRefusal.empty()) {
            MarkDamaged(nId, sRefusal.c_str());
            return false;
        }
    }
    Record(nId).m_nDevice = nDevice;
    return nDevice != -1;
}

bool CTextureLowLevel::LoadNow(TextureId nId)
{
    // The lock is held through the whole wait below, so StartRead and AllReadsDone on other
    // threads block until this load ends.
    std::lock_guard<std::recursive_mutex> lock(m_LoadLock);
    if (Record(nId).m_uKind == kTexFileTga)
        return LoadImageFile(nId);
    // A DDS whose levels have no known size (24-bit, 16-bit, 8-bit, byte-swapped layouts) is
    // parsed whole; other kinds of such a format have no parser that could.
    const uint8_t uFormat = Record(nId).m_uFormat;
    if (Record(nId).m_uKind == kTexFileDds && !IsReadByLevels(uFormat == kNoTextureFormat ? -1 : uFormat))
        return LoadImageFile(nId);
    if (!CreateDeviceTexture(nId))
        return false;
    const TextureRecord& r = Record(nId);
    // The crvt test comes first because ReadWhole handles cube maps itself. A read that could not
    // start gives -1, an id never handed out, so PollRead answers kReadUnknown and the load
    // returns false.
    const int32_t nRead = r.m_uKind == kTexFileCrvt      ? ReadWhole(r.m_File, r.m_nDevice)
                          : (r.m_uInfo & kTexInfoCube) ? ReadCubeMips(r.m_File, r.m_nDevice)
                                                       : ReadMips(r.m_File, r.m_nDevice);
    int32_t nState = PollRead(nRead);
    while (nState == kReadPending) {
        Record(nId).m_uLoadState = kLoadReading;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        nState = PollRead(nRead);
    }
    // The cast works because PollRead's answers and the load states share their numbers: 1 is
    // reading, 2 failed, 3 done. Renumbering one enum means renumbering the other.
    Record(nId).m_uLoadState = uint8_t(nState);
    return nState == kReadDone;
}

int32_t CTextureLowLevel::StartRead(TextureId nId, int32_t nTarget)
{
    std::lock_guard<std::recursive_mutex> lock(m_LoadLock);
    // Only asynchronous records get a device texture made here and their load state changed; for
    // other modes the caller's target is used as it is.
    if (Record(nId).m_uMode == kResidencyAsync) {
        if (nTarget == -1 && Record(nId).m_nDevice == -1)
            CreateDeviceTexture(nId);
        // Found damaged: nothing will be read.
        if (Record(nId).IsInvalid())
            return -1;
        Record(nId).m_uLoadState = kLoadReading;
    }
    TextureRecord& r = Record(nId);
    // This may still be -1 when no texture could be created; the read functions then refuse and
    // return -1.
    if (nTarget == -1)
        nTarget = r.m_nDevice;
    if (r.m_uKind == kTexFileCrvt)
        return r.m_nRead = ReadWhole(r.m_File, nTarget);
    if (r.m_uInfo & kTexInfoCube)
        return r.m_nRead = ReadCubeMips(r.m_File, nTarget);
    return ReadMips(r.m_File, nTarget);
}

void CTextureLowLevel::ReleaseDeviceTexture(TextureId nId)
{
    if (nId < 0 || nId >= GetCount())
        return;
    // A read still writing into the texture must end before the texture goes.
    if (Record(nId).m_nRead != -1)
        CancelRead(Record(nId).m_nRead);
    // The reference is taken only now because CancelRead runs other tasks while it waits. Should
    // one of them register a texture, the vector could move and leave an earlier reference
    // dangling.
    TextureRecord& r = Record(nId);
    r.m_nRead = -1;
    r.m_uLoadState = kLoadNone;
    if (r.m_nDevice != -1 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(r.m_nDevice);
    // The header information is untouched, so CreateDeviceTexture can make the texture again
    // without another GetInfo.
    r.m_nDevice = -1;
}

void CTextureLowLevel::ReleaseAllDeviceTextures()
{
    for (TextureId nId = 0; nId < GetCount(); ++nId)
        ReleaseDeviceTexture(nId);
}

}  // namespace GX
