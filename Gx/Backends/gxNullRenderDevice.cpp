// The null render device: resources in memory, no drawing, the render-target listing as its report.
#include "Gx/Backends/gxNullRenderDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Gx/Device/gxDeviceStats.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

// Stands in for a graphics API by holding resources in plain memory. The Create calls build a
// Resource and pass it to Add, which gives it to the handle table; later calls reach it again
// through Find. Buffer access goes through BufferRange and texture access through Level, and both
// answer null for a bad handle or range. Texel is the one source of storage sizes, so allocation,
// copies and pitches agree. Bindings, viewport and draw totals live in m_Core. Init has to run
// before there is a back buffer.
NullRenderDevice::NullRenderDevice(int32_t nDisplayWidth, int32_t nDisplayHeight, int32_t nType)
    : m_nDisplayWidth(nDisplayWidth), m_nDisplayHeight(nDisplayHeight), m_nType(nType)
{
    // An empty viewport until one is set or a colour target is bound.
    m_Core.Output().SetWholeViewport(0, 0);
}

NullRenderDevice::~NullRenderDevice()
{
    // The table holds bare pointers and the device owns what they point to. The cast lets delete
    // run the destructor of Resource, which frees its vectors; deleting a null entry does nothing.
    for (int32_t i = 0; i < m_Table.Size(); ++i)
        delete static_cast<Resource*>(m_Table.Get(i));
}

std::vector<uint8_t>* NullRenderDevice::BufferBytes(int32_t nHandle) const
{
    Resource* p = Find(nHandle);
    if (!p || (p->m_nType != kResVertexBuffer && p->m_nType != kResIndexBuffer))
        return nullptr;
    // The first access allocates the zeroed bytes. m_nSize is fixed at creation, so later calls
    // resize to the same size and pointers handed out earlier stay valid.
    p->m_Bytes.resize(size_t(p->m_nSize));
    return &p->m_Bytes;
}

void NullRenderDevice::AccumulateFrameStats()
{
    RenderDevice::AccumulateFrameStats();
    ++m_uFrames;
}

uint32_t NullRenderDevice::Report(float fSeconds, uint32_t, int32_t, char* szBuffer, uint32_t uSize)
{
    StatsText text(szBuffer, uSize);
    text.Printf("%0.2f fps %0.2f ms\n", FramesPerSecond(m_uFrames, fSeconds), MsPerFrame(fSeconds, m_uFrames));
    WriteRenderTargetList(text, m_Table, *this);
    // Cleared only after the rate and the listing are written, so the next report covers just the
    // frames counted since this one.
    m_uFrames = 0;
    m_Core.ClearTotals();
    return text.Length();
}

bool NullRenderDevice::Init()
{
    RecordRenderThread();
    if (m_bFailInit)
        return false;
    RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("display");
    desc.m_nWidth = m_nDisplayWidth;
    desc.m_nHeight = m_nDisplayHeight;
    desc.m_nFormat = kFormatBGRA8;
    m_nBackBuffer = AddRenderTarget(desc);
    // The slot is written directly and not through SetRenderTarget, so the viewport stays the
    // empty box from the constructor until the caller sets one or binds colour target 0.
    m_Core.Output().m_anColor[0] = m_nBackBuffer;
    // With m_bFailCreate set, Add refuses the display target and Init fails here too.
    return m_nBackBuffer != kNoResource;
}

int32_t NullRenderDevice::CreateConstantBuffer(int32_t nBytes, int32_t)
{
    auto p = std::make_unique<Resource>();
    p->m_nType = kResConstantBuffer;
    // Allocated at once, unlike vertex and index buffers, because UpdateConstantBuffer copies
    // straight into m_Bytes and BufferBytes turns this type away. A negative size becomes an empty
    // buffer.
    p->m_Bytes.resize(size_t(std::max(nBytes, 0)));
    return Add(std::move(p));
}

int32_t NullRenderDevice::CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags)
{
    return AddTexture(kResTexture, nWidth, nHeight, 1, 1, nMips, nFormat, nFlags);
}

int32_t NullRenderDevice::CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags)
{
    // A cube is a square texture with depth 1 and six faces, so each mip level adds six entries to
    // m_Levels.
    return AddTexture(kResCubeTexture, nSize, nSize, 1, 6, nMips, nFormat, nFlags);
}

int32_t NullRenderDevice::CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips,
                                              int32_t nFormat, int32_t nFlags)
{
    return AddTexture(kResVolumeTexture, nWidth, nHeight, nDepth, 1, nMips, nFormat, nFlags);
}

int32_t NullRenderDevice::CreateVertexBuffer(int32_t nBytes, int32_t nFlags)
{
    return AddBuffer(kResVertexBuffer, nBytes, nFlags);
}

int32_t NullRenderDevice::CreateIndexBuffer(int32_t nBytes, int32_t nFlags)
{
    return AddBuffer(kResIndexBuffer, nBytes, nFlags);
}

int32_t NullRenderDevice::CreateVertexDeclaration(int32_t nCount, const VertexElement* pElements)
{
    // The elements are checked before anything is allocated: one type outside the range rejects
    // the whole declaration.
    for (int32_t i = 0; i < nCount; ++i)
        if (pElements[i].m_nType < kElemFloat1 || pElements[i].m_nType > kElemUShort4N)
            return kNoResource;
    auto p = std::make_unique<Resource>();
    p->m_nType = kResVertexDeclaration;
    p->m_Elements.assign(pElements, pElements + nCount);
    return Add(std::move(p));
}

void NullRenderDevice::ReleaseResource(int32_t nHandle)
{
    Resource* p = Find(nHandle);
    if (!p)
        return;
    if (p->m_nType == kResRenderTarget) {
        OutputState& out = m_Core.Output();
        // Both colour slots and the depth slot are searched, since one handle may sit in more than
        // one; otherwise a binding would outlive its target.
        for (int32_t* pBound : {&out.m_anColor[0], &out.m_anColor[1], &out.m_nDepthTarget})
            if (*pBound == nHandle)
                *pBound = kNoResource;
        ForgetRenderTarget(nHandle);
    }
    // Taken out of the table before the delete, so the table does not keep a pointer to freed
    // memory.
    m_Table.Remove(nHandle);
    delete p;
}

int32_t NullRenderDevice::GetDepthFormat()
{
    return kFormatD24S8;
}

bool NullRenderDevice::IsFormatSupported(int32_t nFormat, int32_t)
{
    return Texel(nFormat).m_nBytes > 0;
}

void NullRenderDevice::GetTextureInfo(int32_t nHandle, TextureInfo* pInfo)
{
    *pInfo = TextureInfo();
    Resource* p = Find(nHandle);
    if (!p)
        return;
    // The type is reported for any live handle. A buffer or declaration stops after it, with the
    // other fields at the defaults set above.
    pInfo->m_nType = p->m_nType;
    if (!IsTexture(p))
        return;
    pInfo->m_nWidth = p->m_nWidth;
    pInfo->m_nHeight = p->m_nHeight;
    pInfo->m_nDepth = p->m_nDepth;
    pInfo->m_nMips = p->m_nMips;
    pInfo->m_nFormat = p->m_nFormat;
}

void NullRenderDevice::UpdateConstantBuffer(int32_t nHandle, int32_t nBytes, const void* pData)
{
    Resource* p = Find(nHandle);
    // Copies no more than the buffer holds: 80 bytes sent to a 64-byte buffer write the first 64
    // and drop the rest.
    if (p && p->m_nType == kResConstantBuffer && nBytes >= 0)
        memcpy(p->m_Bytes.data(), pData, std::min(size_t(nBytes), p->m_Bytes.size()));
}

void NullRenderDevice::UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t, const void* pData)
{
    // BufferRange has already checked the range. A count of 0 means up to the end: offset 16 in a
    // 64-byte buffer copies 48 bytes.
    if (uint8_t* pRange = BufferRange(nHandle, nOffset, nBytes))
        memcpy(pRange, pData, size_t(nBytes ? nBytes : int32_t(BufferBytes(nHandle)->size()) - nOffset));
}

int32_t NullRenderDevice::LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t, void** ppOut)
{
    uint8_t* pRange = m_bFailLock ? nullptr : BufferRange(nHandle, nOffset, nBytes);
    *ppOut = pRange;
    if (!pRange)
        return 1;
    // The caller writes into the stored bytes themselves, so the lock count is mere bookkeeping
    // and unlocking has nothing to copy back.
    ++Find(nHandle)->m_nLocks;
    return 0;
}

void NullRenderDevice::UnlockBuffer(int32_t nHandle)
{
    // An unlock without a matching lock is ignored, which keeps the count from going below zero.
    if (Resource* p = Find(nHandle); p && p->m_nLocks > 0)
        --p->m_nLocks;
}

void NullRenderDevice::UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY,
                                     int32_t nWidth, int32_t nHeight, int32_t nPitch, const void* pData)
{
    CopyRect(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, const_cast<void*>(pData), true);
}

void NullRenderDevice::ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY,
                                   int32_t nWidth, int32_t nHeight, int32_t nPitch, void* pData)
{
    CopyRect(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData, false);
}

int32_t NullRenderDevice::LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t,
                                      int32_t, int32_t, int32_t* pPitch, void** ppOut)
{
    *ppOut = nullptr;
    std::vector<uint8_t>* pLevel = m_bFailLock ? nullptr : Level(nHandle, nMip, nFace);
    if (!pLevel)
        return 1;
    const Resource* p = Find(nHandle);
    const TexelBlock block = Texel(p->m_nFormat);
    // A stored row is a row of blocks, while the pitch handed out is per pixel row, as CopyRect
    // expects it. A DXT1 level 64 texels wide has 16 blocks of 8 bytes, 128 bytes in a row, and a
    // pitch of 128 / 4 = 32.
    const int32_t nRowBytes = RowBytes(p, nMip);
    *pPitch = nRowBytes / block.m_nHeight;
    *ppOut = pLevel->data() + size_t(nY / block.m_nHeight) * size_t(nRowBytes) +
             size_t(nX / block.m_nWidth) * size_t(block.m_nBytes);
    return 0;
}

void NullRenderDevice::DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t, int32_t, int32_t nInstanceCount)
{
    m_Core.CountIndexedDraw(nPrimitive, nIndexCount, nInstanceCount);
}

void NullRenderDevice::SetViewport(const TAV::Box* pRect)
{
    if (pRect)
        m_Core.StoreViewport(*pRect);
}

void NullRenderDevice::SetDepthRange(float fMinimum, float fMaximum)
{
    m_Core.StoreDepthRange(fMinimum, fMaximum);
}

int32_t NullRenderDevice::CreateRenderTarget(const RenderTargetDesc* pDesc)
{
    return AddRenderTarget(*pDesc);
}

void NullRenderDevice::SetRenderTarget(int32_t nIndex, int32_t nTarget)
{
    if (nIndex > 1)
        return;
    // A negative index means the depth slot; 0 and 1 are the colour slots.
    OutputState& out = m_Core.Output();
    (nIndex < 0 ? out.m_nDepthTarget : out.m_anColor[nIndex]) = nTarget;
    // Binding marks the target as not resolved, and ResolveRenderTarget sets the mark again.
    m_Core.SetTargetResolved(nTarget, false);
    // Only colour slot 0 moves the viewport. A handle that is no render target is still stored in
    // the slot but leaves the viewport alone.
    if (Resource* p = Target(nTarget); p && nIndex == 0)
        out.SetWholeViewport(p->m_Desc.m_nWidth, p->m_Desc.m_nHeight);
}

void NullRenderDevice::ResolveRenderTarget(int32_t nTarget, const TAV::Box*)
{
    // No texels are copied: a target's level is the same memory that texture reads use, so only
    // the mark changes.
    m_Core.SetTargetResolved(nTarget, true);
}

NullRenderDevice::TexelBlock NullRenderDevice::Texel(int32_t nFormat)
{
    switch (nFormat) {
    case kFormatDXT1: case kFormatPVRTC4RGB: case kFormatPVRTC4RGBA: return {4, 4, 8};
    case kFormatDXT3: case kFormatDXT5: return {4, 4, 16};
    case kFormatPVRTC2RGB: case kFormatPVRTC2RGBA: return {8, 4, 8};
    case kFormatR8: return {1, 1, 1};
    case kFormatB5G6R5: case kFormatA1R5G5B5: case kFormatX1R5G5B5: case kFormatA4R4G4B4:
    case kFormatR16F: case kFormatD16: case kFormatC16: return {1, 1, 2};
    case kFormatBGR24: return {1, 1, 3};
    case kFormatRGBA16: case kFormatRGBA16F: case kFormatRG32F: case kFormatD24FS8: return {1, 1, 8};
    case kFormatRGBA32F: return {1, 1, 16};
    // Zero bytes mean no storage. IsFormatSupported says no and AddTexture refuses such a format,
    // but AddRenderTarget accepts it and keeps an empty level.
    case kFormatNULL: return {1, 1, 0};
    // Formats without a case of their own take 4 bytes a texel if numbered 0 to 39; numbers
    // outside that count as unsupported.
    default: return {1, 1, nFormat >= 0 && nFormat <= 39 ? 4 : 0};
    }
}

int32_t NullRenderDevice::LevelSide(int32_t n, int32_t nMip)
{
    // Halves the side once per level but never below 1: a side of 10 gives 5, 2, 1 and then stays
    // at 1.
    return std::max(n >> nMip, 1);
}

bool NullRenderDevice::IsTexture(const Resource* p)
{
    // A range test on the type number, so it depends on the order of the kRes constants. Render
    // targets count as textures and can be read and updated like them.
    return p->m_nType >= kResTexture && p->m_nType <= kResRenderTarget;
}

int32_t NullRenderDevice::RowBytes(const Resource* p, int32_t nMip)
{
    const TexelBlock b = Texel(p->m_nFormat);
    // Rounds up to whole blocks: 10 texels of DXT1 need (10 + 3) / 4 = 3 blocks, 24 bytes.
    return (LevelSide(p->m_nWidth, nMip) + b.m_nWidth - 1) / b.m_nWidth * b.m_nBytes;
}

int32_t NullRenderDevice::Rows(const Resource* p, int32_t nMip)
{
    const TexelBlock b = Texel(p->m_nFormat);
    // Counts block rows over all depth slices of the level, so RowBytes times Rows is the size of
    // one face at that level.
    return (LevelSide(p->m_nHeight, nMip) + b.m_nHeight - 1) / b.m_nHeight * LevelSide(p->m_nDepth, nMip);
}

int32_t NullRenderDevice::Add(std::unique_ptr<Resource> p)
{
    if (m_bFailCreate)
        return kNoResource;
    const int32_t nType = p->m_nType;
    const int32_t nHandle = m_Table.Add(nType, p.get());
    // Ownership passes to the table only once it has given a handle; on either failure the
    // unique_ptr frees the resource on return.
    if (nHandle != kNoResource)
        p.release();
    return nHandle;
}

int32_t NullRenderDevice::AddBuffer(int32_t nType, int32_t nBytes, int32_t nFlags)
{
    if (nBytes <= 0)
        return kNoResource;
    auto p = std::make_unique<Resource>();
    p->m_nType = nType;
    p->m_nFlags = nFlags;
    // Only the size is noted here; BufferBytes makes the storage on first use.
    p->m_nSize = nBytes;
    return Add(std::move(p));
}

int32_t NullRenderDevice::AddTexture(int32_t nType, int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nFaces,
                                     int32_t nMips, int32_t nFormat, int32_t nFlags)
{
    if (nWidth <= 0 || nHeight <= 0 || nDepth <= 0 || Texel(nFormat).m_nBytes == 0)
        return kNoResource;
    auto p = std::make_unique<Resource>();
    p->m_nType = nType;
    p->m_nWidth = nWidth;
    p->m_nHeight = nHeight;
    p->m_nDepth = nDepth;
    p->m_nFaces = nFaces;
    p->m_nFormat = nFormat;
    p->m_nFlags = nFlags;
    int32_t nFull = 1;
    // Counts the levels down to a largest side of 1: for 256 x 64 the shift reaches zero at 9, so
    // the full chain has 9 levels. A request of zero, below zero or above that gets the full
    // chain.
    while ((std::max({nWidth, nHeight, nDepth}) >> nFull) > 0)
        ++nFull;
    p->m_nMips = nMips <= 0 || nMips > nFull ? nFull : nMips;
    // Levels outside, faces inside: Level computes its index from this order, so the two must
    // change together.
    for (int32_t nMip = 0; nMip < p->m_nMips; ++nMip)
        for (int32_t nFace = 0; nFace < nFaces; ++nFace)
            p->m_Levels.emplace_back(size_t(RowBytes(p.get(), nMip)) * size_t(Rows(p.get(), nMip)));
    return Add(std::move(p));
}

int32_t NullRenderDevice::AddRenderTarget(const RenderTargetDesc& desc)
{
    auto p = std::make_unique<Resource>();
    p->m_nType = kResRenderTarget;
    p->m_Desc = desc;
    // The stored size is at least 1 x 1, while m_Desc keeps the caller's numbers. Mips, faces and
    // depth stay 1, so level 0 is the only one.
    p->m_nWidth = std::max(desc.m_nWidth, 1);
    p->m_nHeight = std::max(desc.m_nHeight, 1);
    p->m_nFormat = desc.m_nFormat;
    p->m_Levels.emplace_back(size_t(RowBytes(p.get(), 0)) * size_t(Rows(p.get(), 0)));
    const int32_t nHandle = Add(std::move(p));
    TrackRenderTarget(nHandle, desc.m_Name);
    return nHandle;
}

uint8_t* NullRenderDevice::BufferRange(int32_t nHandle, int32_t nOffset, int32_t nBytes) const
{
    std::vector<uint8_t>* pBytes = BufferBytes(nHandle);
    // The offset is checked first, so the subtraction cannot wrap, and comparing with what is left
    // avoids adding offset and count. An offset equal to the size passes with a count of 0, an
    // empty range.
    if (!pBytes || nOffset < 0 || nBytes < 0 || size_t(nOffset) > pBytes->size() ||
        size_t(nBytes) > pBytes->size() - size_t(nOffset))
        return nullptr;
    return pBytes->data() + nOffset;
}

std::vector<uint8_t>* NullRenderDevice::Level(int32_t nHandle, int32_t nMip, int32_t nFace) const
{
    Resource* p = Find(nHandle);
    if (!p || !IsTexture(p) || nMip < 0 || nMip >= p->m_nMips || nFace < 0 || nFace >= p->m_nFaces)
        return nullptr;
    // Cube face 2 at mip 1 is entry 1 * 6 + 2 = 8.
    return &p->m_Levels[size_t(nMip * p->m_nFaces + nFace)];
}

void NullRenderDevice::CopyRect(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                                int32_t nHeight, int32_t nPitch, void* pData, bool bUpload)
{
    std::vector<uint8_t>* pLevel = Level(nHandle, nMip, nFace);
    if (!pLevel || !pData)
        return;
    const Resource* p = Find(nHandle);
    const TexelBlock b = Texel(p->m_nFormat);
    const int32_t nLevelW = LevelSide(p->m_nWidth, nMip), nLevelH = LevelSide(p->m_nHeight, nMip);
    // Width and height both 0 mean the rest of the level from (nX, nY); just one of them at 0 is
    // rejected below.
    if (nWidth == 0 && nHeight == 0) {
        nWidth = nLevelW - nX;
        nHeight = nLevelH - nY;
    }
    if (nX < 0 || nY < 0 || nWidth <= 0 || nHeight <= 0 || nX + nWidth > nLevelW || nY + nHeight > nLevelH)
        return;
    const int32_t nRowBytes = RowBytes(p, nMip);
    const int32_t nCopy = (nWidth + b.m_nWidth - 1) / b.m_nWidth * b.m_nBytes;
    const int32_t nBlockRows = (nHeight + b.m_nHeight - 1) / b.m_nHeight;
    auto* pCaller = static_cast<uint8_t*>(pData);
    for (int32_t r = 0; r < nBlockRows; ++r) {
        // Position and row count are in blocks, so for block formats nX and nY round down to the
        // block that holds them.
        uint8_t* pTexels = pLevel->data() + size_t(nY / b.m_nHeight + r) * size_t(nRowBytes) +
                           size_t(nX / b.m_nWidth) * size_t(b.m_nBytes);
        // The caller's pitch is per pixel row, so one block row moves nPitch times the block
        // height: 4 x 32 = 128 bytes for DXT1 at pitch 32.
        uint8_t* pMemory = pCaller + ptrdiff_t(r) * nPitch * b.m_nHeight;
        if (bUpload)
            memcpy(pTexels, pMemory, size_t(nCopy));
        else
            memcpy(pMemory, pTexels, size_t(nCopy));
    }
}

RenderDevice* CreateNullRenderDevice()
{
    // The engine allocator throws when it has no memory; the factory's callers expect null.
    try {
        // The default arguments give a 1024 x 768 display and a device that reports itself as
        // kDeviceOpenGL.
        return new NullRenderDevice();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace GX
