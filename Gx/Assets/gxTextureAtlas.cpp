// The texture atlas managers: the "index.bin" reader, registration of sub-textures and pages in the texture table, remaps and sizes, and the page reads.
#include "Gx/Assets/gxTextureAtlas.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "Gx/Assets/gxTextureTable.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crStrID.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileOps.h"

namespace GX {

namespace {

// Turns an atlas folder's index into a table from sub-texture id to page id and remap, then drives
// the reads of the pages. Load parses the whole index before it registers names, and the entries
// it fills are what the lookups and page reads work on. Pixel data, sizes and device textures stay
// in the shared texture table, reached by id. StartPageReads comes after Load, and PollPageReads
// is then called until it returns true, since it alone takes in the results of queued reads.
constexpr uint8_t kMagic[4] = {'S', 'L', 'T', 'A'};
constexpr int32_t kVersion = 1;

// A cursor over the index bytes; every read fails once the bytes run out.
struct Cursor {
    const uint8_t* p;
    size_t uLeft;

    bool Int(int32_t& n)
    {
        // A failed read leaves the cursor where it was, so the last one to three bytes of a cut
        // file are never touched.
        if (uLeft < 4)
            return false;
        n = int32_t(TAV::LoadLE32(p));
        p += 4;
        uLeft -= 4;
        return true;
    }
    bool Float(float& f)
    {
        int32_t n = 0;
        if (!Int(n))
            return false;
        // Copies the bit pattern instead of converting the number: the stored integer 0x3F800000
        // becomes 1.0, not 1065353216.0.
        memcpy(&f, &n, 4);
        return true;
    }
    // A length and that many bytes; a length outside 0..kMaxAtlasName is refused like a cut.
    bool Name(std::string& s)
    {
        int32_t n = 0;
        // The sign is tested before the cast to size_t. The length itself is already consumed when
        // this fails, which does no harm because ReadAtlasIndex stops at the first failure.
        if (!Int(n) || n < 0 || n > kMaxAtlasName || size_t(n) > uLeft)
            return false;
        s.assign(reinterpret_cast<const char*>(p), size_t(n));
        p += n;
        uLeft -= size_t(n);
        return true;
    }
};

}  // namespace

bool ReadAtlasIndex(const uint8_t* p, size_t uSize, std::vector<AtlasIndexRecord>& out)
{
    out.clear();
    Cursor c{p, uSize};
    int32_t nVersion = 0;
    // Eight bytes are the magic and the version. The size test comes first, so p is not read for
    // an empty buffer, where it may be null.
    if (uSize < 8 || memcmp(p, kMagic, 4) != 0)
        return false;
    c.p += 4;
    c.uLeft -= 4;
    if (!c.Int(nVersion) || nVersion != kVersion)
        return false;
    for (;;) {
        AtlasIndexRecord r;
        // The format has no record count, so running out of bytes is the normal end and counts as
        // success. A record that fails halfway is still local here and is dropped whole.
        if (!c.Name(r.m_sName) || !c.Name(r.m_sPage) || !c.Float(r.m_Remap.m_fUOffset) ||
            !c.Float(r.m_Remap.m_fVOffset) || !c.Float(r.m_Remap.m_fUScale) || !c.Float(r.m_Remap.m_fVScale))
            return true;
        out.push_back(std::move(r));
    }
}

std::vector<uint8_t> WriteAtlasIndex(const std::vector<AtlasIndexRecord>& records)
{
    std::vector<uint8_t> b(kMagic, kMagic + 4);
    auto Put = [&](uint32_t u) {
        uint8_t q[4];
        TAV::StoreLE32(q, u);
        b.insert(b.end(), q, q + 4);
    };
    auto PutFloat = [&](float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        Put(u);
    };
    auto PutName = [&](const std::string& s) {
        // Cuts to the limit the reader enforces. A 1500-byte name is written as length 1023 with
        // 1023 bytes; written in full, it would end the reading at that record.
        const size_t n = std::min(s.size(), size_t(kMaxAtlasName));
        Put(uint32_t(n));
        b.insert(b.end(), s.begin(), s.begin() + std::ptrdiff_t(n));
    };
    Put(uint32_t(kVersion));
    for (const AtlasIndexRecord& r : records) {
        PutName(r.m_sName);
        PutName(r.m_sPage);
        for (float f : {r.m_Remap.m_fUOffset, r.m_Remap.m_fVOffset, r.m_Remap.m_fUScale, r.m_Remap.m_fVScale})
            PutFloat(f);
    }
    return b;
}

void TextureAtlasMgr::Load(const char* szFolder, uint32_t uResidency)
{
    const std::string sFolder = szFolder ? szFolder : "";
    const std::string sIndex = sFolder + "index.bin";
    TAV::RefPtr<TAV::IBlock> pBlock;
    // A true result from either read call means failure, and the entries are then left as they
    // were.
    if (TAV::FS::LoadFile(pBlock, sIndex.c_str()))
        return;
    std::vector<uint8_t> bytes;
    if (TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes))
        return;
    std::vector<AtlasIndexRecord> records;
    if (!ReadAtlasIndex(bytes.data(), bytes.size(), records))
        return;
    // A name the table already knows keeps its id, and uMode is not applied to it. Records that
    // share a page therefore get the same page id.
    auto Register = [&](const std::string& sName, uint8_t uMode) {
        const TAV::StrID name(sName.c_str());
        const TextureId nId = m_pTable->Find(name);
        return nId != -1 ? nId : m_pTable->Add(name, uMode);
    };
    for (const AtlasIndexRecord& r : records) {
        const TextureId nSub = Register(r.m_sName, uint8_t(uResidency));
        // "@font.dds" becomes "CommonAssets/System/font.dds", while "font.dds" is taken from the
        // folder. The empty test guards the look at the first character.
        const std::string sPage =
            !r.m_sPage.empty() && r.m_sPage[0] == '@' ? "CommonAssets/System/" + r.m_sPage.substr(1) : sFolder + r.m_sPage;
        const TextureId nPage = Register(sPage, kResidencyWhole);
        if (nSub < 0 || nPage < 0)
            continue;
        if (m_pTable->Record(nPage).m_File.IsEmpty()) {
            TAV::Debug::SetSourceLine("Gx/reTextureAtlasMgr", 0);
            TAV::g_LogDebug.Printf("Missing atlas '%s'", sPage.c_str());
        }
        // Entries are indexed by texture id, so the vector grows to the highest id: id 40 needs 41
        // entries, and the gaps keep page -1, which FindEntry treats as no entry. If a sub-texture
        // is named twice, the later record's page and remap win.
        if (size_t(nSub) >= m_Entries.size())
            m_Entries.resize(size_t(nSub) + 1);
        AtlasEntry& e = m_Entries[size_t(nSub)];
        e.m_nPage = nPage;
        e.m_Remap = r.m_Remap;
    }
}

const AtlasEntry* TextureAtlasMgr::FindEntry(int32_t nTexture) const
{
    if (nTexture < 0 || size_t(nTexture) >= m_Entries.size() || m_Entries[size_t(nTexture)].m_nPage < 0)
        return nullptr;
    return &m_Entries[size_t(nTexture)];
}

bool TextureAtlasMgr::HasEntry(int32_t nTexture) const
{
    return FindEntry(nTexture) != nullptr;
}

int32_t TextureAtlasMgr::GetDeviceTexture(int32_t nTexture) const
{
    const AtlasEntry* e = FindEntry(nTexture);
    return e ? m_pTable->Record(e->m_nPage).m_nDevice : -1;
}

TextureRemap TextureAtlasMgr::GetRemap(int32_t nTexture) const
{
    const AtlasEntry* e = FindEntry(nTexture);
    return e ? e->m_Remap : TextureRemap();
}

TAV::Point TextureAtlasMgr::GetSize(int32_t nTexture)
{
    const AtlasEntry* e = FindEntry(nTexture);
    if (!e)
        return TAV::Point(0, 0, INT_MAX);
    TextureRecord& sub = m_pTable->Record(nTexture);
    if (sub.m_uWidth && sub.m_uHeight)
        return TAV::Point(sub.m_uWidth, sub.m_uHeight, INT_MAX);
    // The page's record is read only after GetInfo has been called for it, as the size is computed
    // from its width and height.
    m_pTable->GetInfo(e->m_nPage);
    const TextureRecord& page = m_pTable->Record(e->m_nPage);
    // The cast drops the fraction: a page 1024 wide with scale 0.1 gives 102.
    const int32_t nWidth = int32_t(float(page.m_uWidth) * e->m_Remap.m_fUScale);
    const int32_t nHeight = int32_t(float(page.m_uHeight) * e->m_Remap.m_fVScale);
    // The record holds 16 bits: a remap beyond the page is not cached.
    if (nWidth > 0 && nHeight > 0 && nWidth <= 0xFFFF && nHeight <= 0xFFFF) {
        m_pTable->Record(nTexture).m_uWidth = uint16_t(nWidth);
        m_pTable->Record(nTexture).m_uHeight = uint16_t(nHeight);
    }
    return TAV::Point(nWidth, nHeight, INT_MAX);
}

void TextureAtlasMgr::StartPageReads()
{
    // Pages already handled in this call. If entries 3 and 5 share a page, entry 3 carries the
    // read and entry 5 keeps its own read fields unchanged.
    std::vector<int32_t> started;
    for (AtlasEntry& e : m_Entries) {
        if (e.m_nPage < 0 || std::find(started.begin(), started.end(), e.m_nPage) != started.end())
            continue;
        started.push_back(e.m_nPage);
        e.m_nReadState = kReadUnknown;
        int32_t nRead = -1;
        {
            std::lock_guard<std::recursive_mutex> lock(m_pTable->m_LoadLock);
            m_pTable->GetInfo(e.m_nPage);
            // A read by levels is started only when the page has a device texture, or one can be
            // created now. Otherwise nRead stays -1 and the page takes the branch that loads at
            // once.
            if (IsReadByLevels(TextureFormat(m_pTable->Record(e.m_nPage).m_uFormat)) &&
                (m_pTable->Record(e.m_nPage).m_nDevice != -1 || m_pTable->CreateDeviceTexture(e.m_nPage)))
                nRead = m_pTable->StartRead(e.m_nPage, -1);
        }
        if (nRead != -1) {
            e.m_nPendingRead = nRead;
            e.m_nReadState = kReadPending;
        } else {
            // Formats loaded whole do not go through the read queue; a page without a file fails.
            const bool bFile = !m_pTable->Record(e.m_nPage).m_File.IsEmpty();
            e.m_nReadState = bFile && m_pTable->LoadNow(e.m_nPage) ? kReadDone : kReadFailed;
        }
    }
}

bool TextureAtlasMgr::PollPageReads()
{
    bool bDone = true;
    // The loop does not stop at the first pending read, so one call polls them all. A failed read
    // ends the wait just as a finished one does; m_nReadState tells them apart.
    for (AtlasEntry& e : m_Entries) {
        if (e.m_nPendingRead == -1)
            continue;
        e.m_nReadState = m_pTable->PollRead(e.m_nPendingRead);
        if (e.m_nReadState == kReadPending)
            bDone = false;
        else
            e.m_nPendingRead = -1;
    }
    return bDone;
}

bool TextureAtlasMgr::AllLoaded() const
{
    // Looks only at the read numbers and does not poll, so it turns true after PollPageReads has
    // cleared them. It is also true when no read was started.
    for (const AtlasEntry& e : m_Entries)
        if (e.m_nPendingRead != -1)
            return false;
    return true;
}

void TextureAtlasMgr::ReleasePageTextures()
{
    for (AtlasEntry& e : m_Entries) {
        // The upper bound keeps page ids that the table no longer covers from reaching it.
        if (e.m_nPage < 0 || e.m_nPage >= m_pTable->GetCount())
            continue;
        e.m_nPendingRead = -1;
        m_pTable->ReleaseDeviceTexture(e.m_nPage);
    }
}

}  // namespace GX
