// Direct3D 9 resources: the format table and pixel sizes, textures and buffers with their creation, locks and transfers, the level-surface cache, fills and scaled copies, and the default pool released and re-created around a device reset.
#include <algorithm>
#include <cstring>
#include <new>

#include "Gx/D3D9/d3d9Local.h"

namespace GX {

namespace {

// Keeps textures and buffers as records in a handle table, each remembering the parameters needed
// to create its Direct3D object again. Transfers, locks, fills and copies first resolve a handle,
// mip and face to one level through GetD3D9Level, then choose between locking it directly and
// going through a temporary surface. Open texture locks are kept in a shared list until they are
// unlocked or dropped. Around a device reset the default-pool objects are released and later
// re-created inside the same records, so handles stay valid. The device class methods at the end
// mostly forward to these functions.
struct FormatRow {
    int32_t m_nId;
    D3DFORMAT m_eFormat;
};
// Maps the renderer's format numbers to Direct3D formats. The numbers have gaps, so the table is
// searched and never indexed; both lookups take the first matching row.
const FormatRow kFormats[] = {
    {0, D3DFMT_DXT1},          {1, D3DFMT_DXT3},          {2, D3DFMT_DXT5},          {3, D3DFMT_A8R8G8B8},
    {4, D3DFMT_R5G6B5},        {5, D3DFMT_A1R5G5B5},      {6, D3DFMT_X1R5G5B5},      {7, D3DFMT_A4R4G4B4},
    {8, D3DFMT_A2R10G10B10},   {9, D3DFMT_X8R8G8B8},      {11, D3DFMT_L8},           {13, D3DFMT_X8B8G8R8},
    {14, D3DFMT_A8B8G8R8},     {17, D3DFMT_A16B16G16R16}, {18, D3DFMT_R16F},         {19, D3DFMT_G16R16F},
    {20, D3DFMT_A16B16G16R16F}, {21, D3DFMT_R32F},        {22, D3DFMT_G32R32F},      {23, D3DFMT_A32B32G32R32F},
    {26, kD3D9INTZ},           {28, D3DFMT_D16},          {30, D3DFMT_D24S8},        {32, kD3D9NULL},
    {33, kD3D9DF24},           {34, kD3D9RAWZ},           {35, D3DFMT_D24FS8},
};

// Rounds up to a multiple of nBlock for a non-negative n: with blocks of 4, a width of 10 becomes
// 13 / 4 * 4 = 12, and 12 stays 12.
int32_t Align(int32_t n, int32_t nBlock)
{
    return (n + nBlock - 1) / nBlock * nBlock;
}

// Copies nRows rows of nBytes between two pitches.
void CopyRows(uint8_t* pDest, int32_t nDestPitch, const uint8_t* pSource, int32_t nSourcePitch, int32_t nRows,
              int32_t nBytes)
{
    for (int32_t i = 0; i < nRows; ++i)
        std::memcpy(pDest + ptrdiff_t(i) * nDestPitch, pSource + ptrdiff_t(i) * nSourcePitch, size_t(nBytes));
}

// Width and height 0 reach the edge of the level; false for a rectangle that leaves it, which
// no lock or copy may touch.
bool ClipRect(const D3D9Level& level, int32_t nX, int32_t nY, int32_t& nWidth, int32_t& nHeight)
{
    // Only both sizes at 0 mean the rest of the level: at (16, 8) in a 64 by 32 level they become
    // 48 by 24. A single zero is refused below. Nothing is ever shrunk to fit, and callers must go
    // on with the sizes written back here.
    if (nWidth == 0 && nHeight == 0) {
        nWidth = level.m_nWidth - nX;
        nHeight = level.m_nHeight - nY;
    }
    return nX >= 0 && nY >= 0 && nWidth > 0 && nHeight > 0 && nX + nWidth <= level.m_nWidth &&
           nY + nHeight <= level.m_nHeight;
}

// Creates the Direct3D object from the parameters stored in the record, both for a new texture and
// after a reset. The record must therefore keep its size, level count, usage, format and pool
// unchanged for its whole life.
bool CreateTextureObject(D3D9Texture& texture)
{
    IDirect3DDevice9* pDevice = D9S().m_pDevice;
    HRESULT hr = E_FAIL;
    // A level count of 0 asks Direct3D for the full mip chain. The count it really made comes from
    // GetLevelCount, which is why later checks use that and not m_nLevels.
    const UINT uLevels = UINT(std::max(0, texture.m_nLevels));
    if (texture.m_nType == kResTexture) {
        IDirect3DTexture9* p = nullptr;
        hr = pDevice->CreateTexture(UINT(texture.m_nWidth), UINT(texture.m_nHeight), uLevels, texture.m_uUsage,
                                    texture.m_eFormat, texture.m_ePool, &p, nullptr);
        texture.m_pTexture = p;
    } else if (texture.m_nType == kResCubeTexture) {
        IDirect3DCubeTexture9* p = nullptr;
        hr = pDevice->CreateCubeTexture(UINT(texture.m_nWidth), uLevels, texture.m_uUsage, texture.m_eFormat,
                                        texture.m_ePool, &p, nullptr);
        texture.m_pTexture = p;
    } else {
        IDirect3DVolumeTexture9* p = nullptr;
        hr = pDevice->CreateVolumeTexture(UINT(texture.m_nWidth), UINT(texture.m_nHeight), UINT(texture.m_nDepth),
                                          uLevels, texture.m_uUsage, texture.m_eFormat, texture.m_ePool, &p, nullptr);
        texture.m_pTexture = p;
    }
    if (FAILED(hr))
        texture.m_pTexture = nullptr;
    return texture.m_pTexture != nullptr;
}

// Gives back the cached level references. They keep the texture's memory alive, so they must go
// before the texture itself is released, above all before a reset. The emptied list makes
// GetD3D9Level build the cache again.
void DropLevels(D3D9Texture& texture)
{
    for (IUnknown*& p : texture.m_Levels)
        D3D9Release(p);
    texture.m_Levels.clear();
}

// Like CreateTextureObject, works from the stored record alone, so that it can run again after a
// reset. Index buffers hold 16-bit indices whatever the caller wants, which limits an index to
// 65535.
bool CreateBufferObject(D3D9Buffer& buffer)
{
    IDirect3DDevice9* pDevice = D9S().m_pDevice;
    HRESULT hr;
    if (buffer.m_nType == kResVertexBuffer) {
        IDirect3DVertexBuffer9* p = nullptr;
        hr = pDevice->CreateVertexBuffer(UINT(buffer.m_nSize), buffer.m_uUsage, 0, buffer.m_ePool, &p, nullptr);
        buffer.m_pBuffer = p;
    } else {
        IDirect3DIndexBuffer9* p = nullptr;
        hr = pDevice->CreateIndexBuffer(UINT(buffer.m_nSize), buffer.m_uUsage, D3DFMT_INDEX16, buffer.m_ePool, &p,
                                        nullptr);
        buffer.m_pBuffer = p;
    }
    if (FAILED(hr))
        buffer.m_pBuffer = nullptr;
    return buffer.m_pBuffer != nullptr;
}

// Returns null for a handle of another type. The type check must come first, because the table
// stores untyped pointers and the cast itself checks nothing.
D3D9Buffer* GetBuffer(int32_t nHandle)
{
    const int32_t nType = D9S().m_Table.GetType(nHandle);
    if (nType != kResVertexBuffer && nType != kResIndexBuffer)
        return nullptr;
    return static_cast<D3D9Buffer*>(D9S().m_Table.Get(nHandle));
}

// A lockable render target of a rectangle's size holding that part of a level (no filtering);
// null when Direct3D refuses.
IDirect3DSurface9* CopyToLockableTarget(const D3D9Level& level, const RECT& rect)
{
    IDirect3DSurface9* pTemporary = nullptr;
    if (FAILED(D9S().m_pDevice->CreateRenderTarget(UINT(rect.right - rect.left), UINT(rect.bottom - rect.top),
                                                   level.m_eFormat, D3DMULTISAMPLE_NONE, 0, TRUE, &pTemporary,
                                                   nullptr)))
        return nullptr;
    // StretchRect copies on the graphics card, so this waits for nothing; the stall comes when the
    // caller locks the result. After a failed copy the return relies on D3D9Release clearing the
    // pointer.
    if (FAILED(D9S().m_pDevice->StretchRect(level.m_pSurface, &rect, pTemporary, nullptr, D3DTEXF_NONE)))
        D3D9Release(pTemporary);
    return pTemporary;
}

// A default-pool render-target surface holding the rectangle of a surface from another pool,
// or null (block formats, or a failed call). Managed surfaces are read through a system-memory
// copy, the only source UpdateSurface takes.
IDirect3DSurface9* StageInDefaultPool(IDirect3DSurface9* pSurface, const D3DSURFACE_DESC& desc, const RECT& rect)
{
    IDirect3DDevice9* pDevice = D9S().m_pDevice;
    const D3D9PixelSize size = GetD3D9PixelSize(desc.Format);
    const UINT uWidth = UINT(rect.right - rect.left), uHeight = UINT(rect.bottom - rect.top);
    // Block-compressed formats cannot be render targets, and depth formats cannot be colour
    // targets. With one pixel to a block, the row size below is simply width times bits over 8.
    if (size.m_nBlock != 1 || size.m_bDepth)
        return nullptr;
    IDirect3DSurface9* pStaged = nullptr;
    if (FAILED(pDevice->CreateRenderTarget(uWidth, uHeight, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &pStaged,
                                           nullptr)))
        return nullptr;
    IDirect3DSurface9* pSystem = nullptr;
    const RECT* pFrom = &rect;
    // A system-memory surface can be the source of UpdateSurface as it is. The extra reference
    // lets the release at the end treat it like a surface made here.
    if (desc.Pool == D3DPOOL_SYSTEMMEM) {
        pSystem = pSurface;
        pSystem->AddRef();
    } else if (SUCCEEDED(pDevice->CreateOffscreenPlainSurface(uWidth, uHeight, desc.Format, D3DPOOL_SYSTEMMEM,
                                                                &pSystem, nullptr))) {
        D3DLOCKED_RECT from, to;
        bool bCopied = false;
        if (SUCCEEDED(pSurface->LockRect(&from, &rect, D3DLOCK_READONLY))) {
            // The source is already locked at this point, so it must be unlocked whether or not
            // the system-memory surface can be locked as well.
            if (SUCCEEDED(pSystem->LockRect(&to, nullptr, 0))) {
                CopyRows(static_cast<uint8_t*>(to.pBits), to.Pitch, static_cast<const uint8_t*>(from.pBits), from.Pitch,
                         int32_t(uHeight), int32_t(uWidth) * size.m_nBits / 8);
                pSystem->UnlockRect();
                bCopied = true;
            }
            pSurface->UnlockRect();
        }
        if (!bCopied)
            D3D9Release(pSystem);
        // The system copy holds just the rectangle, starting at its own corner, so it is uploaded
        // whole. In the other case pFrom still selects the rectangle within the full surface.
        pFrom = nullptr;
    }
    // Without a filled system surface there is nothing to upload, and the staged target is
    // released so that the caller gets null and not undefined pixels.
    if (!pSystem || FAILED(pDevice->UpdateSurface(pSystem, pFrom, pStaged, nullptr)))
        D3D9Release(pStaged);
    D3D9Release(pSystem);
    return pStaged;
}

}  // namespace

// A number that is not in the table gives D3DFMT_UNKNOWN, which IsD3D9FormatSupported takes as
// unsupported.
D3DFORMAT ToD3D9Format(int32_t nFormat)
{
    for (const FormatRow& row : kFormats)
        if (row.m_nId == nFormat)
            return row.m_eFormat;
    return D3DFMT_UNKNOWN;
}

int32_t FromD3D9Format(D3DFORMAT eFormat)
{
    for (const FormatRow& row : kFormats)
        if (row.m_eFormat == eFormat)
            return row.m_nId;
    return -1;
}

// Gives bits per pixel, the side of a block in pixels and whether the format is depth. A row of
// blocks takes aligned width * bits * block / 8 bytes: DXT1 at width 10 is 12 * 4 * 4 / 8 = 24
// bytes, three blocks of 8.
D3D9PixelSize GetD3D9PixelSize(D3DFORMAT eFormat)
{
    // The four-character depth codes are not members of the enumeration.
    switch (uint32_t(eFormat)) {
        case uint32_t(D3DFMT_DXT1): return {4, 4, false};
        case uint32_t(D3DFMT_DXT3):
        case uint32_t(D3DFMT_DXT5): return {8, 4, false};
        case uint32_t(D3DFMT_L8):
        case uint32_t(D3DFMT_A8): return {8, 1, false};
        case uint32_t(D3DFMT_R5G6B5):
        case uint32_t(D3DFMT_X1R5G5B5):
        case uint32_t(D3DFMT_A1R5G5B5):
        case uint32_t(D3DFMT_A4R4G4B4):
        case uint32_t(D3DFMT_X4R4G4B4):
        case uint32_t(D3DFMT_A8L8):
        case uint32_t(D3DFMT_R16F): return {16, 1, false};
        case uint32_t(D3DFMT_A8R8G8B8):
        case uint32_t(D3DFMT_X8R8G8B8):
        case uint32_t(D3DFMT_A2B10G10R10):
        case uint32_t(D3DFMT_A8B8G8R8):
        case uint32_t(D3DFMT_X8B8G8R8):
        case uint32_t(D3DFMT_G16R16):
        case uint32_t(D3DFMT_A2R10G10B10):
        case uint32_t(D3DFMT_G16R16F):
        case uint32_t(D3DFMT_R32F): return {32, 1, false};
        case uint32_t(D3DFMT_A16B16G16R16):
        case uint32_t(D3DFMT_A16B16G16R16F):
        case uint32_t(D3DFMT_G32R32F): return {64, 1, false};
        case uint32_t(D3DFMT_A32B32G32R32F): return {128, 1, false};
        case uint32_t(D3DFMT_D24S8):
        case uint32_t(D3DFMT_D24X8):
        case uint32_t(kD3D9INTZ):
        case uint32_t(kD3D9RAWZ):
        case uint32_t(kD3D9DF24): return {32, 1, true};
        case uint32_t(D3DFMT_D16): return {16, 1, true};
        // A format not listed gets the same answer as DXT1, and its block of 4 makes
        // StageInDefaultPool refuse it.
        default: return {4, 4, false};
    }
}

// Clamps each channel to 0..1 and cuts the fraction off: 0.5 gives 127, and only 1.0 reaches 255.
// The channels are packed as A8R8G8B8, the order ColorFill expects.
uint32_t PackD3D9Color(float fR, float fG, float fB, float fA)
{
    auto Byte = [](float f) { return uint32_t(std::clamp(f, 0.0f, 1.0f) * 255.0f); };
    return D3DCOLOR_ARGB(Byte(fA), Byte(fR), Byte(fG), Byte(fB));
}

D3D9Texture* GetD3D9Texture(int32_t nHandle)
{
    const int32_t nType = D9S().m_Table.GetType(nHandle);
    if (nType != kResTexture && nType != kResCubeTexture && nType != kResVolumeTexture)
        return nullptr;
    return static_cast<D3D9Texture*>(D9S().m_Table.Get(nHandle));
}

// Resolves a handle, mip and face to one surface or volume with its real size and format. The
// pointers in the result are borrowed from the target or from the texture's level cache, so code
// that keeps one beyond the call must add its own reference. A false result also covers a texture
// whose object was not re-created after a reset.
bool GetD3D9Level(int32_t nHandle, int32_t nMip, int32_t nFace, D3D9Level& level)
{
    level = D3D9Level();
    // A render target has one surface here, so mip and face are ignored for it. The lockable flag
    // is not set on this path, which sends callers to their temporary-surface branches.
    if (D3D9Target* pTarget = GetD3D9Target(nHandle)) {
        D3DSURFACE_DESC desc;
        if (!pTarget->m_pSurface || FAILED(pTarget->m_pSurface->GetDesc(&desc)))
            return false;
        level.m_pSurface = pTarget->m_pSurface;
        level.m_nWidth = int32_t(desc.Width);
        level.m_nHeight = int32_t(desc.Height);
        level.m_eFormat = desc.Format;
        return true;
    }
    D3D9Texture* pTexture = GetD3D9Texture(nHandle);
    if (!pTexture || !pTexture->m_pTexture || nMip < 0 || nMip >= int32_t(pTexture->m_pTexture->GetLevelCount()))
        return false;
    // Only cube maps have their face checked here. For a volume the callers use nFace as the slice
    // number and compare it with the level's depth themselves.
    const bool bCube = pTexture->m_nType == kResCubeTexture;
    if (bCube && (nFace < 0 || nFace > 5))
        return false;
    if (pTexture->m_Levels.empty())
        pTexture->m_Levels.assign(pTexture->m_pTexture->GetLevelCount() * (bCube ? 6 : 1), nullptr);
    // The cache holds six faces for each mip of a cube map: face 2 of mip 1 is entry 2 + 6 * 1 =
    // 8. Other textures have one entry for each mip. The reference taken by the first query stays
    // in the cache until DropLevels.
    IUnknown*& pCached = pTexture->m_Levels[size_t(bCube ? nFace + 6 * nMip : nMip)];
    HRESULT hr = S_OK;
    if (!pCached) {
        if (pTexture->m_nType == kResTexture) {
            IDirect3DSurface9* p = nullptr;
            hr = static_cast<IDirect3DTexture9*>(pTexture->m_pTexture)->GetSurfaceLevel(UINT(nMip), &p);
            pCached = p;
        } else if (bCube) {
            IDirect3DSurface9* p = nullptr;
            hr = static_cast<IDirect3DCubeTexture9*>(pTexture->m_pTexture)
                     ->GetCubeMapSurface(D3DCUBEMAP_FACES(nFace), UINT(nMip), &p);
            pCached = p;
        } else {
            IDirect3DVolume9* p = nullptr;
            hr = static_cast<IDirect3DVolumeTexture9*>(pTexture->m_pTexture)->GetVolumeLevel(UINT(nMip), &p);
            pCached = p;
        }
    }
    if (FAILED(hr) || !pCached) {
        // The entry is left null, so that the next call asks Direct3D again.
        pCached = nullptr;
        return false;
    }
    // Managed and dynamic textures can be locked in place. Any other level needs a temporary
    // surface for reading and writing.
    level.m_bLockable = pTexture->m_ePool == D3DPOOL_MANAGED || (pTexture->m_uUsage & D3DUSAGE_DYNAMIC);
    if (pTexture->m_nType == kResVolumeTexture) {
        level.m_pVolume = static_cast<IDirect3DVolume9*>(pCached);
        D3DVOLUME_DESC desc;
        level.m_pVolume->GetDesc(&desc);
        level.m_nWidth = int32_t(desc.Width);
        level.m_nHeight = int32_t(desc.Height);
        level.m_nDepth = int32_t(desc.Depth);
        level.m_eFormat = desc.Format;
    } else {
        level.m_pSurface = static_cast<IDirect3DSurface9*>(pCached);
        D3DSURFACE_DESC desc;
        level.m_pSurface->GetDesc(&desc);
        level.m_nWidth = int32_t(desc.Width);
        level.m_nHeight = int32_t(desc.Height);
        level.m_eFormat = desc.Format;
    }
    return true;
}

// Creates the record, then the Direct3D object, then the handle; a failure at any stage undoes the
// earlier ones and returns a value that is no valid handle. A mip count of 0 is allowed and means
// the full chain, while sizes must be positive.
int32_t CreateD3D9Texture(int32_t nType, int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips,
                          int32_t nFormat, int32_t nFlags)
{
    if (nWidth <= 0 || nHeight <= 0 || nDepth <= 0 || nMips < 0)
        return kNoResource;
    auto* pTexture = new (std::nothrow) D3D9Texture;
    if (!pTexture)
        return kNoResource;
    pTexture->m_nType = nType;
    pTexture->m_nWidth = nWidth;
    pTexture->m_nHeight = nHeight;
    pTexture->m_nDepth = nDepth;
    pTexture->m_nLevels = nMips;
    pTexture->m_eFormat = ToD3D9Format(nFormat);
    pTexture->m_uUsage = ((nFlags & kTexDynamic) ? D3DUSAGE_DYNAMIC : 0) | ((nFlags & kTexAutoMips) ? D3DUSAGE_AUTOGENMIPMAP : 0);
    // Direct3D 9 does not allow dynamic usage in the managed pool, so dynamic textures go to the
    // default pool and must be released and re-created around a reset. Managed ones survive it.
    pTexture->m_ePool = (nFlags & kTexDynamic) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    if (!CreateTextureObject(*pTexture)) {
        delete pTexture;
        return kNoResource;
    }
    const int32_t nHandle = D9S().m_Table.Add(nType, pTexture);
    if (nHandle < 0)
        ReleaseD3D9Texture(pTexture);
    return nHandle;
}

// The level references go first, then the texture, then the record. It does not touch the handle
// table or open locks; ReleaseResource takes care of those.
void ReleaseD3D9Texture(D3D9Texture* pTexture)
{
    DropLevels(*pTexture);
    D3D9Release(pTexture->m_pTexture);
    delete pTexture;
}

int32_t CreateD3D9Buffer(int32_t nType, int32_t nBytes, int32_t nFlags)
{
    D3D9State& s = D9S();
    // A size of 0 or less takes the same path as a failed allocation, including the report for
    // index buffers below.
    auto* pBuffer = nBytes > 0 ? new (std::nothrow) D3D9Buffer : nullptr;
    if (pBuffer) {
        pBuffer->m_nType = nType;
        pBuffer->m_nSize = nBytes;
        // A buffer is write-only unless the caller asks to read it, which lets the driver place it
        // in memory that is fast for the card but slow or impossible to read from the processor.
        pBuffer->m_uUsage = ((nFlags & kBufferDynamic) ? D3DUSAGE_DYNAMIC : 0) | ((nFlags & kBufferReadable) ? 0 : D3DUSAGE_WRITEONLY);
        pBuffer->m_ePool = (nFlags & kBufferDynamic) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        if (!CreateBufferObject(*pBuffer)) {
            delete pBuffer;
            pBuffer = nullptr;
        }
    }
    if (!pBuffer) {
        // The renderer cannot draw without its index buffers, so their failure is reported.
        if (nType == kResIndexBuffer)
            s.m_pCore->SetResourceFailed(true);
        return kNoResource;
    }
    const int32_t nHandle = s.m_Table.Add(nType, pBuffer);
    if (nHandle < 0)
        ReleaseD3D9Buffer(pBuffer);
    return nHandle;
}

void ReleaseD3D9Buffer(D3D9Buffer* pBuffer)
{
    D3D9Release(pBuffer->m_pBuffer);
    delete pBuffer;
}

// Drops the Direct3D objects that would make Reset fail but keeps their records, so each handle
// still names its type and creation parameters. Managed resources are left alone, since Direct3D
// restores them itself.
void ReleaseD3D9DefaultPool()
{
    D3D9State& s = D9S();
    for (int32_t i = 0; i < s.m_Table.Size(); ++i) {
        if (D3D9Texture* pTexture = GetD3D9Texture(i)) {
            if (pTexture->m_ePool == D3DPOOL_DEFAULT) {
                // Open locks hold references to level surfaces, and so does the level cache. Both
                // have to go before the texture, or its memory would live on and Reset would
                // refuse.
                DropD3D9Locks(i);
                DropLevels(*pTexture);
                D3D9Release(pTexture->m_pTexture);
            }
        } else if (D3D9Buffer* pBuffer = GetBuffer(i)) {
            if (pBuffer->m_ePool == D3DPOOL_DEFAULT)
                D3D9Release(pBuffer->m_pBuffer);
        }
    }
}

void RecreateD3D9DefaultPool()
{
    D3D9State& s = D9S();
    // A resource that cannot come back keeps its handle with no object (every operation on it does
    // nothing) and is reported, so the renderer can react.
    for (int32_t i = 0; i < s.m_Table.Size(); ++i) {
        if (D3D9Texture* pTexture = GetD3D9Texture(i)) {
            // Only records whose object is gone are rebuilt, so a resource that still has its
            // object is never created over. The contents are not restored and have to be written
            // again.
            if (pTexture->m_ePool == D3DPOOL_DEFAULT && !pTexture->m_pTexture && !CreateTextureObject(*pTexture))
                s.m_pCore->SetResourceFailed(true);
        } else if (D3D9Buffer* pBuffer = GetBuffer(i)) {
            if (pBuffer->m_ePool == D3DPOOL_DEFAULT && !pBuffer->m_pBuffer && !CreateBufferObject(*pBuffer))
                s.m_pCore->SetResourceFailed(true);
        }
    }
}

// Locks a byte range and returns 0 or the Direct3D error, with *ppOut null on every failure. A
// size of 0 means from the offset to the end: in a buffer of 1000 bytes, offset 900 and size 0
// lock 100 bytes.
int32_t LockD3D9Buffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, void** ppOut)
{
    *ppOut = nullptr;
    D3D9Buffer* pBuffer = GetBuffer(nHandle);
    if (!pBuffer || !pBuffer->m_pBuffer)
        return int32_t(D3DERR_INVALIDCALL);
    if (nBytes == 0)
        nBytes = pBuffer->m_nSize - nOffset;
    // The size is compared with the space left and not added to the offset, so a huge size cannot
    // overflow the test. In the 1000-byte buffer, 200 bytes at offset 900 are refused because only
    // 100 are left.
    if (nOffset < 0 || nBytes <= 0 || nBytes > pBuffer->m_nSize - nOffset)
        return int32_t(D3DERR_INVALIDCALL);
    const int32_t nAccess = nFlags & kLockReadWrite;
    DWORD uLock = 0;
    // No access bits at all count as reading. Discard and no-overwrite are valid only for dynamic
    // buffers, so they are passed on for a pure write to one of those; no-overwrite wins if both
    // are set.
    if (nAccess == kLockRead || nAccess == 0)
        uLock = D3DLOCK_READONLY;
    else if (nAccess == kLockWrite && (pBuffer->m_uUsage & D3DUSAGE_DYNAMIC))
        uLock = (nFlags & kLockNoOverwrite) ? D3DLOCK_NOOVERWRITE : (nFlags & kLockDiscard) ? D3DLOCK_DISCARD : 0;
    HRESULT hr;
    if (pBuffer->m_nType == kResVertexBuffer)
        hr = static_cast<IDirect3DVertexBuffer9*>(pBuffer->m_pBuffer)->Lock(UINT(nOffset), UINT(nBytes), ppOut, uLock);
    else
        hr = static_cast<IDirect3DIndexBuffer9*>(pBuffer->m_pBuffer)->Lock(UINT(nOffset), UINT(nBytes), ppOut, uLock);
    if (FAILED(hr))
        *ppOut = nullptr;
    return int32_t(hr);
}

void UnlockD3D9Buffer(int32_t nHandle)
{
    D3D9Buffer* pBuffer = GetBuffer(nHandle);
    if (!pBuffer || !pBuffer->m_pBuffer)
        return;
    if (pBuffer->m_nType == kResVertexBuffer)
        static_cast<IDirect3DVertexBuffer9*>(pBuffer->m_pBuffer)->Unlock();
    else
        static_cast<IDirect3DIndexBuffer9*>(pBuffer->m_pBuffer)->Unlock();
}

void UpdateD3D9Buffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, const void* pData)
{
    D3D9Buffer* pBuffer = GetBuffer(nHandle);
    if (!pBuffer || !pData)
        return;
    // The size has to be worked out here as well, because LockD3D9Buffer changes only its own copy
    // and the memcpy below needs the real count. Bad ranges are left for the lock to refuse, so
    // nothing is copied for them.
    if (nBytes == 0)
        nBytes = pBuffer->m_nSize - nOffset;
    void* pOut = nullptr;
    if (LockD3D9Buffer(nHandle, nOffset, nBytes, nFlags | kLockWrite, &pOut) != 0)
        return;
    std::memcpy(pOut, pData, size_t(nBytes));
    UnlockD3D9Buffer(nHandle);
}

// Writes a rectangle of one level from memory that starts at the rectangle's top left corner.
// nPitch counts bytes for one row of pixels even in block formats. Bad handles, rectangles outside
// the level and refused Direct3D calls end it without a report.
void UpdateD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                       int32_t nHeight, int32_t nPitch, const void* pData)
{
    D3D9Level level;
    if (!pData || !GetD3D9Level(nHandle, nMip, nFace, level) || !ClipRect(level, nX, nY, nWidth, nHeight))
        return;
    const D3D9PixelSize size = GetD3D9PixelSize(level.m_eFormat);
    // A partial block at the right or bottom edge is still a whole block in memory.
    const int32_t nRowBytes = Align(nWidth, size.m_nBlock) * size.m_nBits * size.m_nBlock / 8;
    const int32_t nRows = Align(nHeight, size.m_nBlock) / size.m_nBlock;
    const auto* pSource = static_cast<const uint8_t*>(pData);
    // The source advances one row of blocks at a time. For DXT1 of width 64 the caller's pitch is
    // 32 bytes a pixel row, and 32 * 4 = 128 bytes is one row of 16 blocks of 8 bytes.
    const int32_t nSourcePitch = nPitch * size.m_nBlock;
    if (level.m_pVolume) {
        if (!level.m_bLockable || nFace < 0 || nFace >= level.m_nDepth)
            return;
        // In a volume nFace is the slice, and the box is one slice deep. The end coordinates are
        // exclusive.
        const D3DBOX box = {UINT(nX), UINT(nY), UINT(nX + nWidth), UINT(nY + nHeight), UINT(nFace), UINT(nFace + 1)};
        D3DLOCKED_BOX locked;
        if (FAILED(level.m_pVolume->LockBox(&locked, &box, 0)))
            return;
        CopyRows(static_cast<uint8_t*>(locked.pBits), locked.RowPitch, pSource, nSourcePitch, nRows, nRowBytes);
        level.m_pVolume->UnlockBox();
        return;
    }
    const RECT rect = {nX, nY, nX + nWidth, nY + nHeight};
    D3DLOCKED_RECT locked;
    if (level.m_bLockable) {
        if (FAILED(level.m_pSurface->LockRect(&locked, &rect, 0)))
            return;
        CopyRows(static_cast<uint8_t*>(locked.pBits), locked.Pitch, pSource, nSourcePitch, nRows, nRowBytes);
        level.m_pSurface->UnlockRect();
        return;
    }
    // A level that cannot be locked is written through a system-memory surface of the rectangle's
    // size, which UpdateSurface then places at (nX, nY). The surface is released whether or not it
    // could be locked.
    IDirect3DSurface9* pTemporary = nullptr;
    if (FAILED(D9S().m_pDevice->CreateOffscreenPlainSurface(UINT(nWidth), UINT(nHeight), level.m_eFormat,
                                                            D3DPOOL_SYSTEMMEM, &pTemporary, nullptr)))
        return;
    if (SUCCEEDED(pTemporary->LockRect(&locked, nullptr, 0))) {
        CopyRows(static_cast<uint8_t*>(locked.pBits), locked.Pitch, pSource, nSourcePitch, nRows, nRowBytes);
        pTemporary->UnlockRect();
        const POINT at = {nX, nY};
        D9S().m_pDevice->UpdateSurface(pTemporary, nullptr, level.m_pSurface, &at);
    }
    pTemporary->Release();
}

// Copies a rectangle of a level to the caller's memory, with the same pitch rule as
// UpdateD3D9Texture. Volumes have no surface and are not read, and a failure leaves the caller's
// memory as it was, so the caller cannot tell from the call itself.
void ReadD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                     int32_t nHeight, int32_t nPitch, void* pData)
{
    D3D9Level level;
    if (!pData || !GetD3D9Level(nHandle, nMip, nFace, level) || !level.m_pSurface ||
        !ClipRect(level, nX, nY, nWidth, nHeight))
        return;
    const D3D9PixelSize size = GetD3D9PixelSize(level.m_eFormat);
    const RECT rect = {nX, nY, nX + nWidth, nY + nHeight};
    IDirect3DSurface9* pSurface = level.m_pSurface;
    IDirect3DSurface9* pTemporary = nullptr;
    if (!level.m_bLockable) {
        // Depth surfaces cannot be copied to a lockable colour target, so they are not read.
        if (size.m_bDepth)
            return;
        pTemporary = CopyToLockableTarget(level, rect);
        if (!pTemporary)
            return;
        pSurface = pTemporary;
    }
    D3DLOCKED_RECT locked;
    // The temporary holds only the rectangle and is locked whole; a lockable level is locked at
    // the rectangle's own place. In both cases pBits points to the first pixel wanted.
    if (SUCCEEDED(pSurface->LockRect(&locked, pTemporary ? nullptr : &rect, D3DLOCK_READONLY))) {
        CopyRows(static_cast<uint8_t*>(pData), nPitch * size.m_nBlock, static_cast<const uint8_t*>(locked.pBits),
                 locked.Pitch, Align(nHeight, size.m_nBlock) / size.m_nBlock,
                 Align(nWidth, size.m_nBlock) * size.m_nBits * size.m_nBlock / 8);
        pSurface->UnlockRect();
    }
    D3D9Release(pTemporary);
}

// Gives the caller a pointer into a level, or into a temporary that stands for it, and records the
// lock so that UnlockD3D9Texture can finish the work from handle, mip and face alone. On failure
// the outputs are null and 0 and no lock is recorded, so no unlock is needed.
int32_t LockD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                        int32_t nHeight, int32_t nFlags, int32_t* pPitch, void** ppOut)
{
    *ppOut = nullptr;
    if (pPitch)
        *pPitch = 0;
    D3D9Level level;
    if (!GetD3D9Level(nHandle, nMip, nFace, level) || !ClipRect(level, nX, nY, nWidth, nHeight))
        return int32_t(D3DERR_INVALIDCALL);
    const D3D9PixelSize size = GetD3D9PixelSize(level.m_eFormat);
    const int32_t nAccess = nFlags & kLockReadWrite;
    // No access bits count as reading, as with buffers. A discard request is not passed on for
    // textures: it becomes an ordinary write lock.
    const DWORD uLock = (nAccess == 0 || nAccess == kLockRead)                         ? D3DLOCK_READONLY
                        : (nAccess == kLockWrite && (nFlags & kLockNoOverwrite)) ? D3DLOCK_NOOVERWRITE
                                                                                      : 0;
    D3D9Lock lock;
    lock.m_nHandle = nHandle;
    lock.m_nMip = nMip;
    lock.m_nFace = nFace;
    lock.m_Rect = {nX, nY, nX + nWidth, nY + nHeight};
    lock.m_uFlags = uLock;
    void* pBits = nullptr;
    int32_t nLockedPitch = 0;
    HRESULT hr = D3DERR_INVALIDCALL;
    if (level.m_pVolume) {
        if (!level.m_bLockable || nFace < 0 || nFace >= level.m_nDepth)
            return int32_t(D3DERR_INVALIDCALL);
        const D3DBOX box = {UINT(nX), UINT(nY), UINT(nX + nWidth), UINT(nY + nHeight), UINT(nFace), UINT(nFace + 1)};
        D3DLOCKED_BOX locked;
        hr = level.m_pVolume->LockBox(&locked, &box, uLock);
        lock.m_pVolume = level.m_pVolume;
        pBits = locked.pBits;
        nLockedPitch = locked.RowPitch;
    } else if (level.m_bLockable) {
        D3DLOCKED_RECT locked;
        hr = level.m_pSurface->LockRect(&locked, &lock.m_Rect, uLock);
        lock.m_pLevel = level.m_pSurface;
        pBits = locked.pBits;
        nLockedPitch = locked.Pitch;
    } else {
        // A level that cannot be locked is replaced by a temporary of the rectangle's size; depth
        // levels are refused.
        if (size.m_bDepth)
            return int32_t(D3DERR_INVALIDCALL);
        const bool bRead = uLock & D3DLOCK_READONLY;
        const bool bWhole = nX == 0 && nY == 0 && nWidth == level.m_nWidth && nHeight == level.m_nHeight;
        lock.m_pLevel = level.m_pSurface;
        // GetRenderTargetData needs two surfaces of equal size, so reading only a part goes
        // through a lockable target that StretchRect fills.
        if (bRead && !bWhole) {
            lock.m_pTemporary = CopyToLockableTarget(level, lock.m_Rect);
            // Tells the unlock that the temporary is a render target in the default pool, which
            // UpdateSurface would not accept as a source.
            lock.m_bTemporaryIsTarget = true;
        } else if (SUCCEEDED(D9S().m_pDevice->CreateOffscreenPlainSurface(UINT(nWidth), UINT(nHeight), level.m_eFormat,
                                                                         D3DPOOL_SYSTEMMEM, &lock.m_pTemporary, nullptr)) &&
                   bRead && FAILED(D9S().m_pDevice->GetRenderTargetData(level.m_pSurface, lock.m_pTemporary))) {
            D3D9Release(lock.m_pTemporary);
        }
        if (!lock.m_pTemporary)
            return int32_t(D3DERR_INVALIDCALL);
        D3DLOCKED_RECT locked;
        hr = lock.m_pTemporary->LockRect(&locked, nullptr, 0);
        pBits = locked.pBits;
        nLockedPitch = locked.Pitch;
        if (FAILED(hr))
            D3D9Release(lock.m_pTemporary);
    }
    if (FAILED(hr))
        return int32_t(hr);
    // The lock keeps its own reference, so the level outlives a change to the level cache while
    // the caller still writes to it. UnlockD3D9Texture or DropD3D9Locks gives it back.
    level.m_pSurface ? level.m_pSurface->AddRef() : level.m_pVolume->AddRef();
    D9S().m_Locks.push_back(lock);
    *ppOut = pBits;
    // Turns the pitch of a row of blocks into bytes for one row of pixels: 128 for DXT1 of width
    // 64 becomes 32. That is the same unit that UpdateD3D9Texture and ReadD3D9Texture take.
    if (pPitch)
        *pPitch = nLockedPitch / size.m_nBlock;
    return 0;
}

// Ends the oldest open lock on this handle, mip and face; without one it does nothing. For a
// temporary, this is the moment the written pixels reach the texture.
void UnlockD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace)
{
    std::vector<D3D9Lock>& locks = D9S().m_Locks;
    const auto it = std::find_if(locks.begin(), locks.end(), [&](const D3D9Lock& l) {
        return l.m_nHandle == nHandle && l.m_nMip == nMip && l.m_nFace == nFace;
    });
    if (it == locks.end())
        return;
    // The entry is copied out before the erase, which invalidates the iterator and any reference
    // into the list.
    D3D9Lock lock = *it;
    locks.erase(it);
    if (lock.m_pVolume) {
        lock.m_pVolume->UnlockBox();
        lock.m_pVolume->Release();
        return;
    }
    if (!lock.m_pTemporary) {
        lock.m_pLevel->UnlockRect();
        lock.m_pLevel->Release();
        return;
    }
    // The temporary must be unlocked before it can be the source of a copy. A read-only lock skips
    // the upload, so anything the caller changed in it is lost.
    lock.m_pTemporary->UnlockRect();
    if (!(lock.m_uFlags & D3DLOCK_READONLY)) {
        if (lock.m_bTemporaryIsTarget) {
            D9S().m_pDevice->StretchRect(lock.m_pTemporary, nullptr, lock.m_pLevel, &lock.m_Rect, D3DTEXF_NONE);
        } else {
            const POINT at = {lock.m_Rect.left, lock.m_Rect.top};
            D9S().m_pDevice->UpdateSurface(lock.m_pTemporary, nullptr, lock.m_pLevel, &at);
        }
    }
    lock.m_pTemporary->Release();
    lock.m_pLevel->Release();
}

// Ends all locks of a handle without uploading their temporaries, because the resource is about to
// be released or lost. Pointers handed out by those locks are invalid afterwards.
void DropD3D9Locks(int32_t nHandle)
{
    std::vector<D3D9Lock>& locks = D9S().m_Locks;
    for (size_t i = 0; i < locks.size();) {
        D3D9Lock& lock = locks[i];
        if (lock.m_nHandle != nHandle) {
            ++i;
            continue;
        }
        if (lock.m_pVolume) {
            lock.m_pVolume->UnlockBox();
            lock.m_pVolume->Release();
        } else {
            (lock.m_pTemporary ? lock.m_pTemporary : lock.m_pLevel)->UnlockRect();
            D3D9Release(lock.m_pTemporary);
            lock.m_pLevel->Release();
        }
        // The erase moves the next entry to index i, so i is not advanced here. Advancing it would
        // skip a second lock of the same handle that follows directly.
        locks.erase(locks.begin() + ptrdiff_t(i));
    }
}

// Fills one level with a single colour. A lockable level is written by the processor, one prepared
// row copied to each line; other surfaces are filled by the card. For a volume only the slice
// nFace is filled.
void FillD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA)
{
    const uint32_t uColor = PackD3D9Color(fR, fG, fB, fA);
    D3D9Level level;
    if (!GetD3D9Level(nHandle, nMip, nFace, level))
        return;
    if (!level.m_bLockable) {
        if (level.m_pSurface)
            D9S().m_pDevice->ColorFill(level.m_pSurface, nullptr, uColor);
        return;
    }
    auto Unit = [](float f) { return std::clamp(f, 0.0f, 1.0f); };
    const D3D9PixelSize size = GetD3D9PixelSize(level.m_eFormat);
    std::vector<uint8_t> row(size_t(level.m_nWidth) * size_t(size.m_nBits) / 8);
    // Only whole values are written, so the row is never overrun. The row length is width times
    // bits over 8, a whole number of values for each format handled below.
    auto Repeat = [&row](const void* pValue, size_t uBytes) {
        for (size_t i = 0; i + uBytes <= row.size(); i += uBytes)
            std::memcpy(row.data() + i, pValue, uBytes);
    };
    switch (level.m_eFormat) {
        case D3DFMT_A8R8G8B8: Repeat(&uColor, 4); break;
        case D3DFMT_X8R8G8B8: {
            // The unused byte is set to 255, so that the pixel counts as opaque where it is read
            // as alpha.
            const uint32_t u = uColor | 0xFF000000u;
            Repeat(&u, 4);
            break;
        }
        // The only float format handled here takes red as given, without the clamp to 0..1 that
        // the other formats apply.
        case D3DFMT_R32F: Repeat(&fR, 4); break;
        case D3DFMT_R5G6B5: {
            // Each channel is scaled to its own width and cut down: pure red gives 31 << 11 =
            // 0xF800, and green has 6 bits, so it scales by 63.
            const uint16_t u = uint16_t(uint32_t(Unit(fR) * 31) << 11 | uint32_t(Unit(fG) * 63) << 5 | uint32_t(Unit(fB) * 31));
            Repeat(&u, 2);
            break;
        }
        case D3DFMT_A1R5G5B5: {
            // The single alpha bit is set from 0.5 upwards, while the colour channels are cut
            // down: 0.5 * 31 = 15.5 is stored as 15.
            const uint16_t u = uint16_t((fA >= 0.5f ? 0x8000u : 0u) | uint32_t(Unit(fR) * 31) << 10 |
                                        uint32_t(Unit(fG) * 31) << 5 | uint32_t(Unit(fB) * 31));
            Repeat(&u, 2);
            break;
        }
        case D3DFMT_L8: {
            const uint8_t u = uint8_t(Unit(fR) * 255);
            Repeat(&u, 1);
            break;
        }
        case D3DFMT_A16B16G16R16: {
            const uint16_t a[4] = {uint16_t(Unit(fR) * 65535), uint16_t(Unit(fG) * 65535), uint16_t(Unit(fB) * 65535),
                                   uint16_t(Unit(fA) * 65535)};
            Repeat(a, 8);
            break;
        }
        default: return;  // no row to repeat in other formats
    }
    int32_t nPitch = 0;
    void* pBits = nullptr;
    // Zero position and size lock the whole level. The formats that reach this line have one pixel
    // to a block, so the returned pitch is the true distance between rows.
    if (LockD3D9Texture(nHandle, nMip, nFace, 0, 0, 0, 0, kLockWrite | kLockDiscard, &nPitch, &pBits) != 0)
        return;
    for (int32_t y = 0; y < level.m_nHeight; ++y)
        std::memcpy(static_cast<uint8_t*>(pBits) + ptrdiff_t(y) * nPitch, row.data(), row.size());
    UnlockD3D9Texture(nHandle, nMip, nFace);
}

// Copies a rectangle between two levels, scaling when the sizes differ. Sizes given as 0 by 0 mean
// the rest of the level, separately for source and destination. Volumes, bad rectangles and failed
// staging copy nothing and report nothing.
void BlitD3D9(int32_t nDest, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY, int32_t nDW, int32_t nDH,
              int32_t nSource, int32_t nSourceMip, int32_t nSourceFace, int32_t nSX, int32_t nSY, int32_t nSW,
              int32_t nSH, int32_t nFilter)
{
    D3D9Level dest, source;
    if (!GetD3D9Level(nDest, nDestMip, nDestFace, dest) || !dest.m_pSurface ||
        !GetD3D9Level(nSource, nSourceMip, nSourceFace, source) || !source.m_pSurface ||
        !ClipRect(dest, nDX, nDY, nDW, nDH) || !ClipRect(source, nSX, nSY, nSW, nSH))
        return;
    const RECT destRect = {nDX, nDY, nDX + nDW, nDY + nDH};
    RECT sourceRect = {nSX, nSY, nSX + nSW, nSY + nSH};
    // The references keep both surfaces alive whatever the copy does to the level caches.
    dest.m_pSurface->AddRef();
    IDirect3DSurface9* pSource = source.m_pSurface;
    pSource->AddRef();
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(pSource->GetDesc(&desc)) && desc.Pool != D3DPOOL_DEFAULT) {
        // StretchRect reads only default-pool surfaces: the rectangle of a managed or
        // system-memory level goes through a default-pool target first.
        IDirect3DSurface9* pStaged = StageInDefaultPool(pSource, desc, sourceRect);
        // The source's reference is given back before the staged surface takes its place, since
        // that one comes with its own. If staging failed, pSource is null, the copy is skipped and
        // only the destination's reference is left to release.
        pSource->Release();
        pSource = pStaged;
        // The staged surface holds just the rectangle, so the source now starts at (0, 0).
        sourceRect = {0, 0, nSW, nSH};
    }
    if (pSource) {
        D9S().m_pDevice->StretchRect(pSource, &sourceRect, dest.m_pSurface, &destRect,
                                     nFilter == kFilterLinearNoMips ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        pSource->Release();
    }
    dest.m_pSurface->Release();
}

// Describes a render target from its stored description, and a texture from its real top level
// with the format turned back into the renderer's number, or -1 if it has none. For any other
// handle only the reserved field is written, so the caller should set the rest beforehand.
void GetD3D9TextureInfo(int32_t nHandle, TextureInfo* pInfo)
{
    if (!pInfo)
        return;
    pInfo->m_nReserved = 0;
    if (D3D9Target* pTarget = GetD3D9Target(nHandle)) {
        // A target with only a surface and no texture, such as the window's back buffer, counts as
        // one mip.
        const int32_t nMips = pTarget->m_pTexture ? int32_t(pTarget->m_pTexture->GetLevelCount()) : 1;
        *pInfo = {kResRenderTarget, pTarget->m_Desc.m_nWidth, pTarget->m_Desc.m_nHeight, 1, nMips,
                  pTarget->m_Desc.m_nFormat, 0};
        return;
    }
    D3D9Texture* pTexture = GetD3D9Texture(nHandle);
    D3D9Level level;
    if (!pTexture || !GetD3D9Level(nHandle, 0, 0, level))
        return;
    *pInfo = {pTexture->m_nType, level.m_nWidth, level.m_nHeight, level.m_nDepth,
              int32_t(pTexture->m_pTexture->GetLevelCount()), FromD3D9Format(level.m_eFormat), 0};
}

// Asks the driver whether a two-dimensional texture of this format can have all the requested
// usages at once, next to an X8R8G8B8 display. Cube and volume textures are not asked about
// separately.
bool IsD3D9FormatSupported(int32_t nFormat, int32_t nUsage)
{
    D3D9State& s = D9S();
    const D3DFORMAT eFormat = ToD3D9Format(nFormat);
    if (eFormat == D3DFMT_UNKNOWN || !s.m_pD3D)
        return false;
    DWORD uUsage = 0;
    if (nUsage & kUsageRenderTarget)
        uUsage |= D3DUSAGE_RENDERTARGET;
    if (nUsage & kUsageDepthStencil)
        uUsage |= D3DUSAGE_DEPTHSTENCIL;
    if (nUsage & kUsageAutoMips)
        uUsage |= D3DUSAGE_AUTOGENMIPMAP;
    // An automatic-mip answer of "works, but not here" is a success code other than S_OK.
    return s.m_pD3D->CheckDeviceFormat(s.m_uAdapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, uUsage, D3DRTYPE_TEXTURE,
                                       eFormat) == D3D_OK;
}

// The device operations on resources.

int32_t D3D9RenderDevice::CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags)
{
    return CreateD3D9Texture(kResTexture, nWidth, nHeight, 1, nMips, nFormat, nFlags);
}

int32_t D3D9RenderDevice::CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags)
{
    return CreateD3D9Texture(kResCubeTexture, nSize, nSize, 1, nMips, nFormat, nFlags);
}

int32_t D3D9RenderDevice::CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips, int32_t nFormat, int32_t nFlags)
{
    return CreateD3D9Texture(kResVolumeTexture, nWidth, nHeight, nDepth, nMips, nFormat, nFlags);
}

// Elements sorted by stream (stable); an unknown type refuses the declaration.
int32_t D3D9RenderDevice::CreateVertexDeclaration(int32_t nCount, const VertexElement* pElements)
{
    // Both tables are indexed by the renderer's own type and usage numbers, so their order is part
    // of the interface. They have ten rows each, matching the 0 to 9 checked below. The second
    // value of a usage is its index: usage 7 is the second texture coordinate set.
    static const BYTE kTypes[] = {D3DDECLTYPE_FLOAT1,    D3DDECLTYPE_FLOAT2,    D3DDECLTYPE_FLOAT3,
                                  D3DDECLTYPE_FLOAT4,    D3DDECLTYPE_D3DCOLOR,  D3DDECLTYPE_UBYTE4N,
                                  D3DDECLTYPE_SHORT2N,   D3DDECLTYPE_SHORT4N,   D3DDECLTYPE_USHORT2N,
                                  D3DDECLTYPE_USHORT4N};
    static const BYTE kUsages[][2] = {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_BLENDWEIGHT, 0},
                                      {D3DDECLUSAGE_BLENDINDICES, 0}, {D3DDECLUSAGE_NORMAL, 0},
                                      {D3DDECLUSAGE_COLOR, 0},    {D3DDECLUSAGE_COLOR, 1},
                                      {D3DDECLUSAGE_TEXCOORD, 0}, {D3DDECLUSAGE_TEXCOORD, 1},
                                      {D3DDECLUSAGE_TEXCOORD, 2}, {D3DDECLUSAGE_TEXCOORD, 3}};
    if (nCount < 0 || nCount > 16 || (nCount && !pElements))
        return kNoResource;
    std::vector<VertexElement> sorted(pElements, pElements + nCount);
    // Direct3D wants the elements of a declaration grouped by ascending stream. The stable sort
    // keeps the caller's order within a stream, which also settles which element is the last one
    // for the instance flag below.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VertexElement& a, const VertexElement& b) { return a.m_nStream < b.m_nStream; });
    std::vector<D3DVERTEXELEMENT9> elements;
    auto* pRecord = new D3D9Declaration;
    for (const VertexElement& e : sorted) {
        // These checks keep the two table lookups and the per-stream instance array within their
        // bounds. The record already exists by now and has to be deleted on the way out.
        if (e.m_nType < 0 || e.m_nType > 9 || e.m_nUsage < 0 || e.m_nUsage > 9 || e.m_nStream < 0 || e.m_nStream > 1) {
            delete pRecord;
            return kNoResource;
        }
        elements.push_back({WORD(e.m_nStream), WORD(e.m_nOffset), kTypes[e.m_nType], D3DDECLMETHOD_DEFAULT,
                            kUsages[e.m_nUsage][0], kUsages[e.m_nUsage][1]});
        pRecord->m_anInstance[e.m_nStream] = e.m_nInstance ? 1 : 0;  // the stream's last element decides
    }
    // Direct3D finds the length of the list by this end marker, as no count is passed.
    elements.push_back(D3DDECL_END());
    D9S().m_pDevice->CreateVertexDeclaration(elements.data(), &pRecord->m_pDecl);
    const int32_t nHandle = D9S().m_Table.Add(kResVertexDeclaration, pRecord);
    if (nHandle < 0) {
        D3D9Release(pRecord->m_pDecl);
        delete pRecord;
    }
    return nHandle;
}

// Releases whatever the handle names and frees the handle for reuse. A free handle is ignored, and
// so is the window's back buffer, which only the destructor removes. Open locks and cached
// bindings are cleared first, while the handle still names this resource.
void D3D9RenderDevice::ReleaseResource(int32_t nHandle)
{
    D3D9State& s = D9S();
    const int32_t nType = s.m_Table.GetType(nHandle);
    if (nType == kResFree || nHandle == s.m_nBackBuffer)
        return;
    DropD3D9Locks(nHandle);
    for (D3D9Sampler& sampler : s.m_Samplers)
        if (sampler.m_nTexture == nHandle)  // the next SetTexture of the reused handle is sent
            sampler.m_nTexture = kStateReset;
    if (nType == kResTexture || nType == kResCubeTexture || nType == kResVolumeTexture) {
        ReleaseD3D9Texture(GetD3D9Texture(nHandle));
    } else if (nType == kResRenderTarget) {
        // Index -1 is the depth target, 0 and 1 are the colour targets. A target still in use is
        // unbound before its surface goes, so the device does not go on drawing to a handle that
        // no longer exists.
        for (int i = -1; i < 2; ++i)
            if (GetRenderTarget(i) == nHandle)
                SetRenderTarget(i, -1);
        auto* pTarget = GetD3D9Target(nHandle);
        D3D9Release(pTarget->m_pSurface);
        D3D9Release(pTarget->m_pTexture);
        delete pTarget;
        ForgetRenderTarget(nHandle);
    } else if (nType == kResVertexBuffer || nType == kResIndexBuffer) {
        ReleaseD3D9Buffer(static_cast<D3D9Buffer*>(s.m_Table.Get(nHandle)));
    } else if (nType == kResVertexDeclaration) {
        auto* pDecl = static_cast<D3D9Declaration*>(s.m_Table.Get(nHandle));
        D3D9Release(pDecl->m_pDecl);
        delete pDecl;
    }
    // Comes last, because the lookups above still need the table's type and pointer for this
    // handle.
    s.m_Table.Remove(nHandle);
}

void D3D9RenderDevice::UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, const void* pData)
{
    UpdateD3D9Buffer(nHandle, nOffset, nBytes, nFlags, pData);
}

int32_t D3D9RenderDevice::LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, void** ppOut)
{
    return LockD3D9Buffer(nHandle, nOffset, nBytes, nFlags, ppOut);
}

void D3D9RenderDevice::UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight, int32_t nPitch, const void* pData)
{
    UpdateD3D9Texture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData);
}

void D3D9RenderDevice::ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight, int32_t nPitch, void* pData)
{
    ReadD3D9Texture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData);
}

int32_t D3D9RenderDevice::LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight, int32_t nFlags, int32_t* pPitch, void** ppOut)
{
    return LockD3D9Texture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nFlags, pPitch, ppOut);
}

void D3D9RenderDevice::Blit(int32_t nDest, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY, int32_t nDW, int32_t nDH, int32_t nSource, int32_t nSourceMip, int32_t nSourceFace, int32_t nSX, int32_t nSY, int32_t nSW, int32_t nSH, int32_t nFilter)
{
    BlitD3D9(nDest, nDestMip, nDestFace, nDX, nDY, nDW, nDH, nSource, nSourceMip, nSourceFace, nSX, nSY, nSW, nSH,
             nFilter);
}

void D3D9RenderDevice::FillTexture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA)
{
    // Targets are filled on the card straight away; one without a surface, as after a failed
    // re-creation, is left alone. Textures go on to FillD3D9Texture, which chooses the way by
    // format and pool.
    if (D3D9Target* pTarget = GetD3D9Target(nHandle)) {
        if (pTarget->m_pSurface)
            D9S().m_pDevice->ColorFill(pTarget->m_pSurface, nullptr, PackD3D9Color(fR, fG, fB, fA));
        return;
    }
    FillD3D9Texture(nHandle, nMip, nFace, fR, fG, fB, fA);
}

}  // namespace GX
