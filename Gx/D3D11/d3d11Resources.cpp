// Direct3D 11 resources: the format table, textures and their locks, buffers, constant buffers, vertex declarations with their input signatures, and render targets.
#include <algorithm>
#include <cstring>

#include "Gx/D3D11/d3d11Local.h"
#include "Gx/Device/gxRenderError.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

namespace {

// Creates Direct3D 11 textures, buffers, vertex declarations and render targets, moves data
// between them and CPU memory, and frees them. Callers hold integer handles, which the device
// state's table turns into records. Creation looks up the engine's format number in the table
// below. A lock either maps the resource, maps a staging copy or hands out plain memory, and notes
// which; the matching unlock reads that note to unmap or upload. The update and read methods build
// on these locks or upload directly. Resolves fill the single-sample copies that were made along
// with the targets.
constexpr D3D11Format kFormats[] = {
    {0, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_TYPELESS, 4, 4, false},
    {1, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_TYPELESS, 8, 4, false},
    {2, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_TYPELESS, 8, 4, false},
    {3, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_TYPELESS, 32, 1, false},
    {8, DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R10G10B10A2_TYPELESS, 32, 1, false},
    {9, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8X8_TYPELESS, 32, 1, false},
    {11, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_TYPELESS, 8, 1, false},
    {14, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_TYPELESS, 32, 1, false},
    {17, DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_TYPELESS, 64, 1, false},
    {18, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_TYPELESS, 16, 1, false},
    {19, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_TYPELESS, 32, 1, false},
    {20, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_TYPELESS, 64, 1, false},
    {21, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_TYPELESS, 32, 1, false},
    {22, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_TYPELESS, 64, 1, false},
    {23, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_TYPELESS, 128, 1, false},
    {26, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24G8_TYPELESS, 32, 1, true},
    {24, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_TYPELESS, 16, 1, true},
    {30, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24G8_TYPELESS, 32, 1, true},
    {28, DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_TYPELESS, 16, 1, true},
};

// For positive n, gives the next multiple of nBlock: RoundUp(5, 4) is 8 / 4 * 4 = 8, and
// RoundUp(8, 4) is 11 / 4 * 4 = 8 as well. A block of 1 returns n unchanged, so uncompressed
// formats can take the same path as block formats.
int32_t RoundUp(int32_t n, int32_t nBlock) { return (n + nBlock - 1) / nBlock * nBlock; }

// Counts the levels down to a size of 1, halving and rounding down each time: 256 takes eight
// halvings and gives 9, while 5 goes to 2 and then 1 and gives 3. Callers pass the largest
// dimension, since the chain goes on until that one reaches 1.
int32_t FullChain(int32_t nLargest)
{
    int32_t nLevels = 1;
    while (nLargest > 1) {
        nLargest >>= 1;
        ++nLevels;
    }
    return nLevels;
}

// Turns the engine's lock flags into a map mode. The no-overwrite and discard flags count only for
// a pure write lock, and no-overwrite wins when both are set. A combination that is neither pure
// read nor pure write maps for both.
D3D11_MAP MapMode(int32_t nFlags)
{
    switch (nFlags & kLockReadWrite) {
        case kLockRead: return D3D11_MAP_READ;
        case kLockWrite:
            return nFlags & kLockNoOverwrite ? D3D11_MAP_WRITE_NO_OVERWRITE
                                             : nFlags & kLockDiscard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE;
        default: return D3D11_MAP_READ_WRITE;
    }
}

// The texture, format and lock list behind a texture or render-target handle.
struct LockTarget {
    ID3D11Resource* m_pResource = nullptr;
    // This and the next two members point into the owning record, so LockTexture and UnlockTexture
    // change the resource's own staging copy, reference count and lock list. They must not be used
    // after the resource is released.
    ID3D11Resource** m_ppReadCopy = nullptr;
    int32_t* m_pnReadCopyRefs = nullptr;
    std::vector<D3D11Lock>* m_pLocks = nullptr;
    const D3D11Format* m_pFormat = nullptr;
    int32_t m_nWidth = 0, m_nHeight = 0, m_nMips = 1;
    bool m_bCube = false;
    D3D11_USAGE m_eUsage = D3D11_USAGE_DEFAULT;

    // A width or height of 0 becomes the rest of level nMip from nX or nY.
    void ReachEdge(int32_t nMip, int32_t nX, int32_t nY, int32_t& nWidth, int32_t& nHeight) const
    {
        // The level's size is the top size shifted down, but at least 1. With a width of 256,
        // level 2 is 64 wide, so a width of 0 from nX = 16 becomes 48. A start beyond the edge
        // gives a negative size, which UpdateTexture rejects.
        if (nWidth == 0)
            nWidth = std::max(1, m_nWidth >> nMip) - nX;
        if (nHeight == 0)
            nHeight = std::max(1, m_nHeight >> nMip) - nY;
    }
};
// Gives textures and render targets one common form, so that the lock code needs no separate
// paths. It returns false for other handle types, for a record whose API texture was not created
// and for a format number outside the table. Render targets count as default usage and are not
// cubes.
bool FindLockTarget(int32_t nHandle, LockTarget& out)
{
    if (D3D11Texture* pTexture = GetD3D11Texture(nHandle)) {
        out = {pTexture->m_pTexture, &pTexture->m_pReadCopy, &pTexture->m_nReadCopyRefs, &pTexture->m_Locks,
               FindD3D11Format(pTexture->m_nFormat), pTexture->m_nWidth, pTexture->m_nHeight, pTexture->m_nMips,
               D3S().m_Table.GetType(nHandle) == kResCubeTexture, pTexture->m_eUsage};
        return out.m_pResource && out.m_pFormat;
    }
    if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(nHandle)) {
        out = {pTarget->m_pTexture, &pTarget->m_pReadCopy, &pTarget->m_nReadCopyRefs, &pTarget->m_Locks,
               FindD3D11Format(pTarget->m_Desc.m_nFormat), pTarget->m_Desc.m_nWidth, pTarget->m_Desc.m_nHeight,
               pTarget->m_nMips, false, D3D11_USAGE_DEFAULT};
        return out.m_pResource && out.m_pFormat;
    }
    return false;
}

// One MD5 compression step (RFC 1321) over a 64-byte block.
void Md5Block(uint32_t state[4], const uint8_t* pBlock)
{
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const uint32_t r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t w[16];
    // The copy avoids an unaligned read through pBlock. MD5 takes its words in little-endian
    // order, which is the native order on Windows.
    std::memcpy(w, pBlock, 64);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Four rounds of sixteen steps, each with its own mixing function and its own order of reading
    // the block. Step 16 reads word (5 * 16 + 1) % 16 = 1, step 17 word 6, step 32 word 5 and step
    // 48 word 0.
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        const uint32_t x = a + f + k[i] + w[g];
        // Rotates x left by r[i]. The amounts run from 4 to 23, so neither shift reaches the full
        // 32 bits, which would be undefined.
        b = b + ((x << r[i]) | (x >> (32 - r[i])));
        a = t;
    }
    // Adding to the old state, rather than replacing it, chains this block to the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Writes four bytes in native order at a byte offset that need not be aligned. The vector must
// already reach uAt + 4, as nothing grows here.
void Put32(std::vector<uint8_t>& out, size_t uAt, uint32_t u) { std::memcpy(out.data() + uAt, &u, 4); }

}  // namespace

// The table's columns are engine number, view format, resource format, bits per pixel, block edge
// in pixels and depth flag. For number 0 that means 4 bits and a 4 by 4 block, so one block takes
// 4 * 16 / 8 = 8 bytes. The engine numbers are unique, so the row order does not matter. The
// result points into the static table and stays valid; an unknown number gives null.
const D3D11Format* FindD3D11Format(int32_t nEngine)
{
    for (const D3D11Format& format : kFormats)
        if (format.m_nEngine == nEngine)
            return &format;
    return nullptr;
}

// DXGI_FORMAT_UNKNOWN means that the format has no sRGB twin. AllocateD3D11RenderTarget relies on
// that answer to decide whether to make the second set of views.
DXGI_FORMAT SRGBTwin(DXGI_FORMAT eFormat)
{
    switch (eFormat) {
        case DXGI_FORMAT_BC1_UNORM: return DXGI_FORMAT_BC1_UNORM_SRGB;
        case DXGI_FORMAT_BC2_UNORM: return DXGI_FORMAT_BC2_UNORM_SRGB;
        case DXGI_FORMAT_BC3_UNORM: return DXGI_FORMAT_BC3_UNORM_SRGB;
        case DXGI_FORMAT_B8G8R8A8_UNORM: return DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
        case DXGI_FORMAT_B8G8R8X8_UNORM: return DXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
        case DXGI_FORMAT_R8G8B8A8_UNORM: return DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
        default: return DXGI_FORMAT_UNKNOWN;
    }
}

// Takes the typeless or the typed name of a depth format and returns the typed one, because a
// depth-stencil view cannot be typeless. Other formats pass through unchanged.
DXGI_FORMAT DepthViewFormat(DXGI_FORMAT eFormat)
{
    if (eFormat == DXGI_FORMAT_R24G8_TYPELESS || eFormat == DXGI_FORMAT_D24_UNORM_S8_UINT)
        return DXGI_FORMAT_D24_UNORM_S8_UINT;
    if (eFormat == DXGI_FORMAT_R16_TYPELESS || eFormat == DXGI_FORMAT_D16_UNORM)
        return DXGI_FORMAT_D16_UNORM;
    return eFormat;
}

// Gives the format under which a shader reads the depth part of a typeless depth texture; for the
// 24-bit format the stencil bits are not visible through it. Typed formats are returned as they
// are, so callers that need a translation must pass the typeless name.
DXGI_FORMAT DepthShaderViewFormat(DXGI_FORMAT eFormat)
{
    if (eFormat == DXGI_FORMAT_R24G8_TYPELESS)
        return DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    if (eFormat == DXGI_FORMAT_R16_TYPELESS)
        return DXGI_FORMAT_R16_UNORM;
    return eFormat;
}

// The range test counts on the three texture types having consecutive values, from kResTexture to
// kResVolumeTexture. A new type placed between them would be cast to D3D11Texture here.
D3D11Texture* GetD3D11Texture(int32_t nHandle)
{
    const int32_t nType = D3S().m_Table.GetType(nHandle);
    if (nType < kResTexture || nType > kResVolumeTexture)
        return nullptr;
    return static_cast<D3D11Texture*>(D3S().m_Table.Get(nHandle));
}

D3D11RenderTarget* GetD3D11RenderTarget(int32_t nHandle)
{
    return D3S().m_Table.Get<D3D11RenderTarget>(nHandle, kResRenderTarget);
}

// Shared by the plain, cube and volume creators. It checks the format and sizes, derives usage and
// bind flags, creates the texture and its shader view, and enters the record in the table. The
// record gets its handle even when the API made no texture; m_pTexture is then null and
// FindLockTarget turns the handle down.
int32_t D3D11RenderDevice::CreateTextureRecord(int32_t nType, int32_t nWidth, int32_t nHeight, int32_t nDepth,
                                               int32_t nMips, int32_t nFormat, int32_t nFlags)
{
    D3D11DeviceState& s = D3S();
    const D3D11Format* pFormat = FindD3D11Format(nFormat);
    if (!pFormat || nWidth <= 0 || nHeight <= 0 || nDepth <= 0)
        return kNoResource;
    // Zero or fewer levels asks for the full chain. Depth counts only for volumes: 256 by 64 gives
    // 9 levels, and a 16 by 16 by 64 volume gives 7.
    if (nMips <= 0)
        nMips = FullChain(std::max({nWidth, nHeight, nType == kResVolumeTexture ? nDepth : 1}));
    auto* pTexture = new D3D11Texture;
    pTexture->m_nWidth = nWidth;
    pTexture->m_nHeight = nHeight;
    pTexture->m_nDepth = nType == kResVolumeTexture ? nDepth : 1;
    pTexture->m_nMips = nMips;
    pTexture->m_nFormat = nFormat;
    const bool bStaging = nFlags & kTexStaging;
    // Staging wins when both flags are set. The choice is kept in the record because the lock
    // methods later pick their path by it.
    pTexture->m_eUsage = bStaging ? D3D11_USAGE_STAGING : (nFlags & kTexDynamic) ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
    const UINT uCpu = bStaging ? D3D11_CPU_ACCESS_READ : (nFlags & kTexDynamic) ? D3D11_CPU_ACCESS_WRITE : 0;
    // Direct3D 11 allows no bind flags on a staging texture, so it also gets no shader view
    // further down.
    UINT uBind = bStaging ? 0 : D3D11_BIND_SHADER_RESOURCE;
    // Fills and scaled blits draw into texture levels through temporary render-target views,
    // which only textures bound as render targets can have.
    UINT uSupport = 0;
    if (!bStaging && !(nFlags & kTexDynamic) && nType != kResVolumeTexture && pFormat->m_nBlock == 1 &&
        SUCCEEDED(s.m_pDevice->CheckFormatSupport(pFormat->m_eView, &uSupport)) &&
        (uSupport & D3D11_FORMAT_SUPPORT_RENDER_TARGET))
        uBind |= D3D11_BIND_RENDER_TARGET;
    // The API accepts this flag only for a texture bound both as shader resource and as render
    // target, so it depends on the test above having added the second binding.
    UINT uMisc = (nFlags & kTexAutoMips) ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0;
    D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = pFormat->m_bDepth ? DepthShaderViewFormat(pFormat->m_eView) : pFormat->m_eView;
    if (nType == kResVolumeTexture) {
        D3D11_TEXTURE3D_DESC desc = {UINT(nWidth), UINT(nHeight), UINT(nDepth), UINT(nMips), pFormat->m_eResource,
                                     pTexture->m_eUsage, uBind, uCpu, uMisc};
        ID3D11Texture3D* p = nullptr;
        s.m_pDevice->CreateTexture3D(&desc, nullptr, &p);
        pTexture->m_pTexture = p;
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
        view.Texture3D.MipLevels = UINT(nMips);
    } else {
        // A cube is an array of six 2D faces, each with its full set of levels. That layout is why
        // the lock code computes a subresource as level + face * levels.
        if (nType == kResCubeTexture)
            uMisc |= D3D11_RESOURCE_MISC_TEXTURECUBE;
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = UINT(nWidth);
        desc.Height = UINT(nHeight);
        desc.MipLevels = UINT(nMips);
        desc.ArraySize = nType == kResCubeTexture ? 6 : 1;
        desc.Format = pFormat->m_eResource;
        desc.SampleDesc.Count = 1;
        desc.Usage = pTexture->m_eUsage;
        desc.BindFlags = uBind;
        desc.CPUAccessFlags = uCpu;
        desc.MiscFlags = uMisc;
        ID3D11Texture2D* p = nullptr;
        s.m_pDevice->CreateTexture2D(&desc, nullptr, &p);
        pTexture->m_pTexture = p;
        view.ViewDimension = nType == kResCubeTexture ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_SRV_DIMENSION_TEXTURE2D;
        // This also sets the level count of a cube view: the 2D and cube members of the union both
        // hold the first level followed by the number of levels.
        view.Texture2D.MipLevels = UINT(nMips);
    }
    if (!bStaging && pTexture->m_pTexture)
        s.m_pDevice->CreateShaderResourceView(pTexture->m_pTexture, &view, &pTexture->m_pView);
    const int32_t nHandle = s.m_Table.Add(nType, pTexture);
    if (nHandle < 0)
        delete pTexture;
    return nHandle;
}

int32_t D3D11RenderDevice::CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags)
{
    return CreateTextureRecord(kResTexture, nWidth, nHeight, 1, nMips, nFormat, nFlags);
}

int32_t D3D11RenderDevice::CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags)
{
    return CreateTextureRecord(kResCubeTexture, nSize, nSize, 1, nMips, nFormat, nFlags);
}

int32_t D3D11RenderDevice::CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips,
                                               int32_t nFormat, int32_t nFlags)
{
    return CreateTextureRecord(kResVolumeTexture, nWidth, nHeight, nDepth, nMips, nFormat, nFlags);
}

// The table holds the bare API buffer here, not a record of our own, so UpdateConstantBuffer and
// ReleaseResource cast to ID3D11Buffer. The buffer is dynamic because each update maps it with
// discard. Direct3D 11 wants nBytes to be a multiple of 16.
int32_t D3D11RenderDevice::CreateConstantBuffer(int32_t nBytes, int32_t)
{
    D3D11_BUFFER_DESC desc = {UINT(nBytes), D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* pBuffer = nullptr;
    D3S().m_pDevice->CreateBuffer(&desc, nullptr, &pBuffer);
    const int32_t nHandle = D3S().m_Table.Add(kResConstantBuffer, pBuffer);
    if (nHandle < 0)
        SafeRelease(pBuffer);
    return nHandle;
}

// Vertex and index buffers differ only in their bind flag and table type. The size and usage are
// kept in the record: LockBuffer checks ranges against the size and chooses between mapping and
// shadow memory by the usage.
static int32_t CreateD3D11Buffer(int32_t nType, int32_t nBytes, int32_t nFlags)
{
    auto* pBuffer = new D3D11Buffer;
    pBuffer->m_nSize = nBytes;
    pBuffer->m_eUsage = (nFlags & kBufferDynamic) ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = UINT(nBytes);
    desc.Usage = pBuffer->m_eUsage;
    desc.BindFlags = (nType == kResVertexBuffer ? D3D11_BIND_VERTEX_BUFFER : D3D11_BIND_INDEX_BUFFER) |
                     ((nFlags & kBufferStreamOut) ? D3D11_BIND_STREAM_OUTPUT : 0);
    desc.CPUAccessFlags = (nFlags & kBufferDynamic) ? D3D11_CPU_ACCESS_WRITE : 0;
    D3S().m_pDevice->CreateBuffer(&desc, nullptr, &pBuffer->m_pBuffer);
    const int32_t nHandle = D3S().m_Table.Add(nType, pBuffer);
    if (nHandle < 0) {
        SafeRelease(pBuffer->m_pBuffer);
        delete pBuffer;
    }
    return nHandle;
}

int32_t D3D11RenderDevice::CreateVertexBuffer(int32_t nBytes, int32_t nFlags)
{
    return CreateD3D11Buffer(kResVertexBuffer, nBytes, nFlags);
}

int32_t D3D11RenderDevice::CreateIndexBuffer(int32_t nBytes, int32_t nFlags)
{
    return CreateD3D11Buffer(kResIndexBuffer, nBytes, nFlags);
}

// Uses the MD5 start values and block step but pads the end differently, so a stock MD5 routine
// would give another result. The bit count stands at the front of the last block and uSize * 2 + 1
// in its final four bytes. For 100 bytes, 64 go through the loop and 36 are left; the last block
// then holds 800, the 36 bytes, 0x80 at offset 40 and 201 at offset 60.
void ContainerChecksum(const uint8_t* pData, uint32_t uSize, uint32_t aOut[4])
{
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const uint32_t uFull = uSize / 64 * 64;
    for (uint32_t u = 0; u < uFull; u += 64)
        Md5Block(state, pData + u);
    const uint32_t uLeft = uSize - uFull;
    const uint32_t uBits = uSize * 8, uTail = uSize * 2 + 1;
    uint8_t block[64] = {};
    // The short form needs 4 bytes for the bit count, one for the 0x80 marker and 4 for the tail.
    // With 55 bytes left the marker lands at offset 59, just before the tail at 60; with 56 it
    // would collide, so the data then gets a block of its own.
    if (uLeft < 56) {
        std::memcpy(block, &uBits, 4);
        std::memcpy(block + 4, pData + uFull, uLeft);
        block[4 + uLeft] = 0x80;
        std::memcpy(block + 60, &uTail, 4);
        Md5Block(state, block);
    } else {
        std::memcpy(block, pData + uFull, uLeft);
        block[uLeft] = 0x80;
        Md5Block(state, block);
        // The block must be cleared, or the data bytes just hashed would stay between the two
        // length fields.
        std::memset(block, 0, sizeof(block));
        std::memcpy(block, &uBits, 4);
        std::memcpy(block + 60, &uTail, 4);
        Md5Block(state, block);
    }
    std::memcpy(aOut, state, sizeof(state));
}

// Builds in memory the shader container that CreateInputLayout checks a layout against, holding
// nothing but an input signature. This lets a vertex declaration be created without a compiled
// vertex shader. The result lists exactly the given elements, in their order.
std::vector<uint8_t> BuildInputSignature(const std::vector<D3D11_INPUT_ELEMENT_DESC>& elements)
{
    const uint32_t n = uint32_t(elements.size());
    // The headers take 52 bytes, and each element adds a 24-byte entry and a 4-byte name. Two
    // elements give 52 + 48 + 8 = 108 bytes. The vector starts zeroed, which also supplies the
    // names' terminators.
    const uint32_t uTotal = 52 + 24 * n + 4 * n;
    std::vector<uint8_t> out(uTotal, 0);
    std::memcpy(out.data(), "DXBC", 4);
    Put32(out, 20, 1);
    Put32(out, 24, uTotal);
    Put32(out, 28, 1);
    Put32(out, 32, 36);
    std::memcpy(out.data() + 36, "ISGN", 4);
    // The chunk's size leaves out the 44 bytes up to and including this field: 108 - 44 = 64 for
    // two elements.
    Put32(out, 40, uTotal - 44);
    Put32(out, 44, n);
    Put32(out, 48, 8);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t uAt = 52 + 24 * size_t(i);
        // Name offsets count from byte 44, where the chunk's data starts, not from the start of
        // the container. With two elements, the second name is at 8 + 48 + 4 = 60, so at byte 104,
        // and fills the last four of the 108 bytes.
        const uint32_t uName = 8 + 24 * n + 4 * i;
        Put32(out, uAt, uName);
        Put32(out, uAt + 4, elements[i].SemanticIndex);
        Put32(out, uAt + 8, 0);
        Put32(out, uAt + 12, 3);
        Put32(out, uAt + 16, i);
        Put32(out, uAt + 20, 0x0F0F);
        // Three characters at most are copied, so the fourth byte stays zero and ends the name.
        // The semantic names used in CreateVertexDeclaration have two or three characters; a
        // longer one would be cut here and no longer match the layout.
        std::strncpy(reinterpret_cast<char*>(out.data() + 44 + uName), elements[i].SemanticName, 3);
    }
    uint32_t checksum[4];
    // This has to come last, because the checksum covers everything from byte 20 on, including the
    // sizes. The first 20 bytes, the tag and the checksum itself, are left out.
    ContainerChecksum(out.data() + 20, uTotal - 20, checksum);
    std::memcpy(out.data() + 4, checksum, 16);
    return out;
}

// Translates the engine's element list into an input layout. The usage picks the semantic name and
// is also its index, so usage 1 becomes WGT with index 1 and usage 8 becomes TCC with index 8;
// vertex shaders must declare the same pairs. The names are static strings, so the pointers kept
// in the record stay valid.
int32_t D3D11RenderDevice::CreateVertexDeclaration(int32_t nCount, const VertexElement* pElements)
{
    static const char* const kSemantics[] = {"POS", "WGT", "IND", "NM", "CA", "CB", "TCA", "TCB", "TCC", "TCD"};
    static const DXGI_FORMAT kTypes[] = {
        DXGI_FORMAT_R32_FLOAT,         DXGI_FORMAT_R32G32_FLOAT,     DXGI_FORMAT_R32G32B32_FLOAT,
        DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM,  DXGI_FORMAT_R8G8B8A8_UNORM,
        DXGI_FORMAT_R16G16_SNORM,      DXGI_FORMAT_R16G16B16A16_SNORM, DXGI_FORMAT_R16G16_UNORM,
        DXGI_FORMAT_R16G16B16A16_UNORM};
    // There are ten usages, so ten elements are the limit. An empty list may come with a null
    // pointer.
    if (nCount < 0 || nCount > 10 || (nCount && !pElements))
        return kNoResource;
    auto* pDecl = new D3D11Declaration;
    for (int32_t i = 0; i < nCount; ++i) {
        const VertexElement& e = pElements[i];
        if (e.m_nUsage < 0 || e.m_nUsage > 9) {
            delete pDecl;
            return kNoResource;
        }
        D3D11_INPUT_ELEMENT_DESC desc = {};
        desc.SemanticName = kSemantics[e.m_nUsage];
        desc.SemanticIndex = UINT(e.m_nUsage);
        // An unknown type does not end the loop as an unknown usage does; it becomes
        // DXGI_FORMAT_UNKNOWN and is left for CreateInputLayout to judge.
        desc.Format = e.m_nType >= 0 && e.m_nType <= 9 ? kTypes[e.m_nType] : DXGI_FORMAT_UNKNOWN;
        desc.InputSlot = UINT(e.m_nStream);
        desc.AlignedByteOffset = UINT(e.m_nOffset);
        // A positive m_nInstance makes the element advance once per that many instances; 0 or less
        // makes it advance with each vertex, for which the API requires a step rate of 0.
        desc.InputSlotClass = e.m_nInstance > 0 ? D3D11_INPUT_PER_INSTANCE_DATA : D3D11_INPUT_PER_VERTEX_DATA;
        desc.InstanceDataStepRate = e.m_nInstance > 0 ? UINT(e.m_nInstance) : 0;
        pDecl->m_Elements.push_back(desc);
    }
    const std::vector<uint8_t> signature = BuildInputSignature(pDecl->m_Elements);
    D3S().m_pDevice->CreateInputLayout(pDecl->m_Elements.data(), UINT(nCount), signature.data(), signature.size(),
                                      &pDecl->m_pLayout);
    const int32_t nHandle = D3S().m_Table.Add(kResVertexDeclaration, pDecl);
    if (nHandle < 0) {
        SafeRelease(pDecl->m_pLayout);
        delete pDecl;
    }
    return nHandle;
}

// Empties the record but does not delete it; that is left to the caller. It also serves half-built
// targets, whose missing parts are null.
void ReleaseD3D11RenderTarget(D3D11RenderTarget* pTarget)
{
    SafeRelease(pTarget->m_pView);
    SafeRelease(pTarget->m_pSRGBView);
    SafeRelease(pTarget->m_pCopyView);
    SafeRelease(pTarget->m_pCopySRGBView);
    SafeRelease(pTarget->m_pTargetView);
    SafeRelease(pTarget->m_pSRGBTargetView);
    SafeRelease(pTarget->m_pDepthView);
    SafeRelease(pTarget->m_pReadOnlyDepthView);
    SafeRelease(pTarget->m_pCopy);
    SafeRelease(pTarget->m_pTexture);
    // An open memory lock owns a block that is normally freed by UnlockTexture; this covers a
    // target released before its unlock.
    for (D3D11Lock& lock : pTarget->m_Locks)
        std::free(lock.m_pMemory);
    pTarget->m_Locks.clear();
}

// The table stores untyped pointers, so the handle's type decides which record is cast and freed.
// The back buffer is skipped because the device owns it until the destructor runs. Free handles
// are ignored, so releasing a handle that is already free does nothing.
void D3D11RenderDevice::ReleaseResource(int32_t nHandle)
{
    D3D11DeviceState& s = D3S();
    const int32_t nType = s.m_Table.GetType(nHandle);
    if (nType == kResFree || nHandle == s.m_nBackBuffer)
        return;
    void* pObject = s.m_Table.Get(nHandle);
    switch (nType) {
        case kResTexture:
        case kResCubeTexture:
        case kResVolumeTexture: {
            auto* pTexture = static_cast<D3D11Texture*>(pObject);
            SafeRelease(pTexture->m_pView);
            SafeRelease(pTexture->m_pSRGBView);
            SafeRelease(pTexture->m_pReadCopy);
            SafeRelease(pTexture->m_pTexture);
            for (D3D11Lock& lock : pTexture->m_Locks)
                std::free(lock.m_pMemory);
            delete pTexture;
            break;
        }
        case kResRenderTarget: {
            auto* pTarget = static_cast<D3D11RenderTarget*>(pObject);
            ReleaseD3D11RenderTarget(pTarget);
            delete pTarget;
            // This needs just the handle, so it may follow the delete.
            ForgetRenderTarget(nHandle);
            break;
        }
        case kResVertexBuffer:
        case kResIndexBuffer: {
            auto* pBuffer = static_cast<D3D11Buffer*>(pObject);
            SafeRelease(pBuffer->m_pReadCopy);
            SafeRelease(pBuffer->m_pBuffer);
            delete pBuffer;
            break;
        }
        case kResConstantBuffer: {
            auto* pBuffer = static_cast<ID3D11Buffer*>(pObject);
            SafeRelease(pBuffer);
            break;
        }
        case kResVertexDeclaration: {
            auto* pDecl = static_cast<D3D11Declaration*>(pObject);
            SafeRelease(pDecl->m_pLayout);
            delete pDecl;
            break;
        }
        default: break;
    }
    // Removal comes last, after the type and the pointer have been read from the entry.
    s.m_Table.Remove(nHandle);
}

int32_t D3D11RenderDevice::GetResourceType(int32_t nHandle)
{
    return D3S().m_Table.GetType(nHandle);
}

// Answers whether the adapter can use a format in all the requested ways at once. The driver is
// asked about the typed format, since typeless depth names tell it nothing about depth use or
// sampling.
bool D3D11RenderDevice::IsFormatSupported(int32_t nFormat, int32_t nUsage)
{
    const D3D11Format* pFormat = FindD3D11Format(nFormat);
    if (!pFormat)
        return false;
    UINT uSupport = 0;
    // These two numbers are typeless in the view column and must be readable by shaders whatever
    // the usage flags say. Depth use is checked first, under the depth view format, and then
    // texture support under the shader view format.
    if (nFormat == 28 || nFormat == 30) {
        if (nUsage & kUsageDepthStencil) {
            if (FAILED(D3S().m_pDevice->CheckFormatSupport(DepthViewFormat(pFormat->m_eView), &uSupport)) ||
                !(uSupport & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL))
                return false;
        }
        return SUCCEEDED(D3S().m_pDevice->CheckFormatSupport(DepthShaderViewFormat(pFormat->m_eView), &uSupport)) &&
               (uSupport & D3D11_FORMAT_SUPPORT_TEXTURE2D);
    }
    UINT uWanted = 0;
    if (nUsage & kUsageRenderTarget)
        uWanted |= D3D11_FORMAT_SUPPORT_RENDER_TARGET;
    if (nUsage & kUsageDepthStencil)
        uWanted |= D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    if (nUsage & kUsageAutoMips)
        uWanted |= D3D11_FORMAT_SUPPORT_MIP_AUTOGEN;
    const DXGI_FORMAT eCheck = pFormat->m_bDepth ? DepthViewFormat(pFormat->m_eView) : pFormat->m_eView;
    // All the wanted bits must be present, not just one of them. With no usage flags uWanted is 0,
    // and a successful query is enough.
    return SUCCEEDED(D3S().m_pDevice->CheckFormatSupport(eCheck, &uSupport)) && (uSupport & uWanted) == uWanted;
}

// For a handle that is neither a texture nor a render target, only m_nReserved is written and the
// other fields keep what the caller had in them.
void D3D11RenderDevice::GetTextureInfo(int32_t nHandle, TextureInfo* pInfo)
{
    const int32_t nType = D3S().m_Table.GetType(nHandle);
    pInfo->m_nReserved = 0;
    if (D3D11Texture* pTexture = GetD3D11Texture(nHandle)) {
        *pInfo = {nType, pTexture->m_nWidth, pTexture->m_nHeight, pTexture->m_nDepth, pTexture->m_nMips,
                  pTexture->m_nFormat, 0};
    } else if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(nHandle)) {
        *pInfo = {kResRenderTarget, pTarget->m_Desc.m_nWidth, pTarget->m_Desc.m_nHeight, 1, pTarget->m_nMips,
                  pTarget->m_Desc.m_nFormat, 0};
    }
}

// Discard gives fresh memory, so bytes past nBytes hold undefined values afterwards: callers
// should send the whole buffer each time. The size is not known here, so nBytes must not exceed
// the size given at creation.
void D3D11RenderDevice::UpdateConstantBuffer(int32_t nHandle, int32_t nBytes, const void* pData)
{
    auto* pBuffer = D3S().m_Table.Get<ID3D11Buffer>(nHandle, kResConstantBuffer);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (!pBuffer || FAILED(D3S().m_pContext->Map(pBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return;
    std::memcpy(mapped.pData, pData, size_t(nBytes));
    D3S().m_pContext->Unmap(pBuffer, 0);
}

// Works through the shader view, so resources without one are skipped. The API fills the lower
// levels from the top one, and does so for resources created with the automatic-mips flag.
void D3D11RenderDevice::GenerateMips(int32_t nHandle)
{
    if (D3D11Texture* pTexture = GetD3D11Texture(nHandle)) {
        if (pTexture->m_pView)
            D3S().m_pContext->GenerateMips(pTexture->m_pView);
    } else if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(nHandle)) {
        if (pTarget->m_pView)
            D3S().m_pContext->GenerateMips(pTarget->m_pView);
    }
}

// Returns 0 on success, -1 for a wrong handle or range, and the API's error code when a map fails;
// *ppOut is null in each failing case. Read locks go to a staging copy, writes to dynamic buffers
// map the buffer itself, and writes to default buffers go to shadow memory. The kind stored in the
// record tells UnlockBuffer how to finish.
int32_t D3D11RenderDevice::LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, void** ppOut)
{
    D3D11DeviceState& s = D3S();
    *ppOut = nullptr;
    const int32_t nType = s.m_Table.GetType(nHandle);
    if (nType != kResVertexBuffer && nType != kResIndexBuffer)
        return -1;
    auto* pBuffer = static_cast<D3D11Buffer*>(s.m_Table.Get(nHandle));
    // Zero bytes means the rest of the buffer: 1000 bytes with an offset of 200 gives 800.
    if (nBytes == 0)
        nBytes = pBuffer->m_nSize - nOffset;
    if (nOffset < 0 || nBytes < 0 || nOffset + nBytes > pBuffer->m_nSize)
        return -1;
    D3D11_MAPPED_SUBRESOURCE mapped;
    if ((nLockFlags & kLockReadWrite) == kLockRead) {
        // The copy is made and filled by the first read lock and shared by later ones until the
        // last unlock releases it. GPU writes made in between are therefore not seen by those
        // later locks.
        if (!pBuffer->m_pReadCopy) {
            D3D11_BUFFER_DESC desc = {UINT(pBuffer->m_nSize), D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
            if (FAILED(s.m_pDevice->CreateBuffer(&desc, nullptr, &pBuffer->m_pReadCopy)))
                return -1;
            s.m_pContext->CopyResource(pBuffer->m_pReadCopy, pBuffer->m_pBuffer);
        }
        ++pBuffer->m_nReadCopyRefs;
        const HRESULT hr = s.m_pContext->Map(pBuffer->m_pReadCopy, 0, D3D11_MAP_READ, 0, &mapped);
        if (FAILED(hr))
            return int32_t(hr);
        pBuffer->m_nLockKind = kLockKindRead;
        *ppOut = static_cast<uint8_t*>(mapped.pData) + nOffset;
        return 0;
    }
    if (pBuffer->m_eUsage == D3D11_USAGE_DYNAMIC) {
        // A discard throws away the whole buffer, not just the locked range, so it suits callers
        // that refill everything they still need.
        const HRESULT hr = s.m_pContext->Map(pBuffer->m_pBuffer, 0, MapMode(nLockFlags), 0, &mapped);
        if (FAILED(hr))
            return int32_t(hr);
        s.m_Frame.m_nBufferDynamic += nBytes;
        pBuffer->m_nLockKind = kLockKindDynamic;
        *ppOut = static_cast<uint8_t*>(mapped.pData) + nOffset;
        return 0;
    }
    // The shadow starts as zeros and is uploaded in full at the unlock. Bytes the caller does not
    // write therefore become zero in the buffer, and old contents cannot be read through this
    // pointer.
    pBuffer->m_Shadow.assign(size_t(nBytes), 0);
    pBuffer->m_nLockOffset = nOffset;
    pBuffer->m_nLockSize = nBytes;
    // The record has room for one kind, offset and size, so a write lock must be closed before the
    // next one is opened.
    pBuffer->m_nLockKind = kLockKindMemory;
    s.m_Frame.m_nBufferDefault += nBytes;
    *ppOut = pBuffer->m_Shadow.data();
    return 0;
}

// Finishes whatever LockBuffer started, going by the stored kind. Without an open lock the kind is
// 0 and nothing happens.
void D3D11RenderDevice::UnlockBuffer(int32_t nHandle)
{
    D3D11DeviceState& s = D3S();
    const int32_t nType = s.m_Table.GetType(nHandle);
    if (nType != kResVertexBuffer && nType != kResIndexBuffer)
        return;
    auto* pBuffer = static_cast<D3D11Buffer*>(s.m_Table.Get(nHandle));
    switch (pBuffer->m_nLockKind) {
        case kLockKindRead:
            s.m_pContext->Unmap(pBuffer->m_pReadCopy, 0);
            // The early return skips the reset of the kind below, so the next unlock still knows
            // that it ends a read lock.
            if (--pBuffer->m_nReadCopyRefs > 0)
                return;  // another read lock still holds the copy
            pBuffer->m_nReadCopyRefs = 0;
            SafeRelease(pBuffer->m_pReadCopy);
            break;
        case kLockKindDynamic: s.m_pContext->Unmap(pBuffer->m_pBuffer, 0); break;
        case kLockKindMemory: {
            // For a buffer the box counts bytes along x, with the right edge excluded, and must be
            // 1 high and 1 deep. Offset 200 and size 800 give 200 to 1000.
            D3D11_BOX box = {UINT(pBuffer->m_nLockOffset), 0, 0, UINT(pBuffer->m_nLockOffset + pBuffer->m_nLockSize), 1, 1};
            s.m_pContext->UpdateSubresource(pBuffer->m_pBuffer, 0, &box, pBuffer->m_Shadow.data(), 0, 0);
            pBuffer->m_Shadow.clear();
            pBuffer->m_Shadow.shrink_to_fit();
            break;
        }
        default: break;
    }
    pBuffer->m_nLockKind = 0;
}

void D3D11RenderDevice::UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags,
                                     const void* pData)
{
    D3D11DeviceState& s = D3S();
    const int32_t nType = s.m_Table.GetType(nHandle);
    if (nType != kResVertexBuffer && nType != kResIndexBuffer)
        return;
    auto* pBuffer = static_cast<D3D11Buffer*>(s.m_Table.Get(nHandle));
    if (nBytes == 0)
        nBytes = pBuffer->m_nSize - nOffset;
    // An offset at the very end leaves 0 bytes to write and is rejected too, as the box for the
    // upload would be empty.
    if (nOffset < 0 || nBytes <= 0 || nOffset + nBytes > pBuffer->m_nSize)
        return;
    if (pBuffer->m_eUsage == D3D11_USAGE_DYNAMIC) {
        void* p = nullptr;
        // Dynamic buffers cannot take UpdateSubresource, so they go through a lock. LockBuffer
        // adds these bytes to the frame counter itself, which is why the line at the end of this
        // method covers just the direct upload.
        if (LockBuffer(nHandle, nOffset, nBytes, nLockFlags | kLockWrite, &p) == 0 && p) {
            std::memcpy(p, pData, size_t(nBytes));
            UnlockBuffer(nHandle);
        }
        return;
    }
    D3D11_BOX box = {UINT(nOffset), 0, 0, UINT(nOffset + nBytes), 1, 1};
    s.m_pContext->UpdateSubresource(pBuffer->m_pBuffer, 0, &box, pData, 0, 0);
    s.m_Frame.m_nBufferDefault += nBytes;
}

// Copies a rectangle into one level of a texture or render target. nPitch counts bytes per row of
// pixels, even for block formats, so the distance between block rows is nPitch times the block
// edge. The source is first brought into top-down rows of the right length, then copied through a
// lock for dynamic textures or uploaded directly for the others.
void D3D11RenderDevice::UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY,
                                      int32_t nWidth, int32_t nHeight, int32_t nPitch, const void* pData)
{
    LockTarget target;
    if (!FindLockTarget(nHandle, target) || !pData)
        return;
    const D3D11Format& format = *target.m_pFormat;
    target.ReachEdge(nMip, nX, nY, nWidth, nHeight);
    if (nWidth <= 0 || nHeight <= 0)
        return;
    const int32_t nBlock = format.m_nBlock;
    std::vector<uint8_t> packed;
    const uint8_t* pSource = static_cast<const uint8_t*>(pData);
    int32_t nRowBytes = nPitch;  // per pixel row
    if (nPitch < 0) {
        // Rows given bottom-up: pack them top-down first. Block formats are refused.
        if (nBlock != 1)
            return;
        nRowBytes = format.m_nBits / 8 * nWidth;
        packed.resize(size_t(nRowBytes) * size_t(nHeight));
        // pData points at the top row and the rows below it lie at lower addresses. With a pitch
        // of -256, row 1 is read 256 bytes before row 0; the 64-bit product keeps the sign and
        // does not overflow.
        for (int32_t y = 0; y < nHeight; ++y)
            std::memcpy(packed.data() + size_t(y) * size_t(nRowBytes), pSource + int64_t(y) * nPitch, size_t(nRowBytes));
        pSource = packed.data();
    }
    const int32_t nRoundW = RoundUp(nWidth, nBlock), nRoundH = RoundUp(nHeight, nBlock);
    // Bytes in one row of blocks. For format 0 and a width of 64 that is 64 * 4 / 8 * 4 = 128,
    // which is 16 blocks of 8 bytes.
    const int32_t nBlockRowBytes = nRoundW * format.m_nBits / 8 * nBlock;
    // Block data whose rows are padded, or whose pitch was given for a width that is not a
    // multiple of the block, is packed tightly first. Afterwards nRowBytes again means bytes per
    // pixel row, as the copies below expect.
    if (nBlock != 1 && nBlockRowBytes != nRowBytes * nBlock) {
        std::vector<uint8_t> repacked(size_t(nBlockRowBytes) * size_t(nRoundH / nBlock));
        for (int32_t i = 0; i < nRoundH / nBlock; ++i)
            std::memcpy(repacked.data() + size_t(i) * size_t(nBlockRowBytes),
                        pSource + size_t(i) * size_t(nRowBytes) * size_t(nBlock), size_t(nBlockRowBytes));
        packed.swap(repacked);
        pSource = packed.data();
        nRowBytes = nBlockRowBytes / nBlock;
    }
    // Subresources run through all levels of one face before the next face. In a cube with 9
    // levels, level 2 of face 3 is 2 + 3 * 9 = 29. For other textures the face is ignored.
    const UINT uSub = UINT(nMip + (target.m_bCube ? nFace * target.m_nMips : 0));
    if (target.m_eUsage == D3D11_USAGE_DYNAMIC) {
        int32_t nLockedPitch = 0;
        void* p = nullptr;
        if (LockTexture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, kLockWrite | kLockDiscard, &nLockedPitch, &p) != 0)
            return;
        // The driver's rows may be longer than ours, so each block row is copied by itself.
        // LockTexture reports the pitch per pixel row, hence the multiplication by nBlock on both
        // sides.
        for (int32_t i = 0; i < nRoundH / nBlock; ++i)
            std::memcpy(static_cast<uint8_t*>(p) + size_t(i) * size_t(nLockedPitch) * size_t(nBlock),
                        pSource + size_t(i) * size_t(nRowBytes) * size_t(nBlock), size_t(nBlockRowBytes));
        UnlockTexture(nHandle, nMip, nFace);
        return;
    }
    // The API takes block formats in whole blocks, so the box uses the rounded size: a level of 2
    // by 2 pixels is sent as one 4 by 4 block.
    D3D11_BOX box = {UINT(nX), UINT(nY), 0, UINT(nX + nRoundW), UINT(nY + nRoundH), 1};
    D3S().m_pContext->UpdateSubresource(target.m_pResource, uSub, &box, pSource, UINT(nRowBytes * nBlock), 0);
    D3S().m_Frame.m_nTextureDefault += int64_t(nRowBytes) * nRoundH;
}

// Uploads a box of voxels directly. Unlike UpdateTexture, it does not read a zero size as "up to
// the edge", and it passes both pitches to the API as given, in bytes.
void D3D11RenderDevice::UpdateVolumeTexture(int32_t nHandle, int32_t nMip, int32_t nX, int32_t nY, int32_t nZ,
                                            int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nRowPitch,
                                            int32_t nSlicePitch, const void* pData)
{
    if (D3S().m_Table.GetType(nHandle) != kResVolumeTexture || !pData)
        return;
    D3D11Texture* pTexture = GetD3D11Texture(nHandle);
    const D3D11Format* pFormat = FindD3D11Format(pTexture->m_nFormat);
    if (!pFormat || pFormat->m_nBlock != 1)
        return;  // no volume format of the table has blocks
    D3D11_BOX box = {UINT(nX), UINT(nY), UINT(nZ), UINT(nX + nWidth), UINT(nY + nHeight), UINT(nZ + nDepth)};
    D3S().m_pContext->UpdateSubresource(pTexture->m_pTexture, UINT(nMip), &box, pData, UINT(nRowPitch), UINT(nSlicePitch));
}

// Works like LockBuffer, but keeps its notes in a list, so different levels and faces can be
// locked at the same time. The pitch handed out counts bytes per pixel row, also for block
// formats; a caller moves from one block row to the next by pitch times block edge.
int32_t D3D11RenderDevice::LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY,
                                       int32_t nWidth, int32_t nHeight, int32_t nLockFlags, int32_t* pPitch,
                                       void** ppOut)
{
    D3D11DeviceState& s = D3S();
    *ppOut = nullptr;
    LockTarget target;
    if (!FindLockTarget(nHandle, target))
        return -1;
    const D3D11Format& format = *target.m_pFormat;
    const int32_t nBlock = format.m_nBlock;
    target.ReachEdge(nMip, nX, nY, nWidth, nHeight);
    D3D11Lock lock;
    lock.m_nX = nX;
    lock.m_nY = nY;
    lock.m_nWidth = RoundUp(nWidth, nBlock);
    lock.m_nHeight = RoundUp(nHeight, nBlock);
    lock.m_uSubresource = UINT(nMip + (target.m_bCube ? nFace * target.m_nMips : 0));
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if ((nLockFlags & kLockReadWrite) == kLockRead) {
        ID3D11Resource* pMap = target.m_pResource;
        // A staging texture can be mapped for reading as it is. Anything else needs a staging
        // copy, which the first read lock makes and later ones share.
        if (target.m_eUsage != D3D11_USAGE_STAGING) {
            if (!*target.m_ppReadCopy) {
                ID3D11Texture2D* p2D = nullptr;
                // This fails for volume textures, which are not 2D, so a read lock on a volume
                // that is not staging ends with -1.
                if (FAILED(target.m_pResource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&p2D))))
                    return -1;
                D3D11_TEXTURE2D_DESC desc;
                p2D->GetDesc(&desc);
                p2D->Release();
                // A staging texture may have no bind flags, and flags such as mip generation are
                // not allowed on it. The cube flag alone is kept, and the rest of the description
                // stays equal so that CopyResource accepts the pair.
                desc.Usage = D3D11_USAGE_STAGING;
                desc.BindFlags = 0;
                desc.MiscFlags = desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE;
                desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
                ID3D11Texture2D* pCopy = nullptr;
                if (FAILED(s.m_pDevice->CreateTexture2D(&desc, nullptr, &pCopy)))
                    return -1;
                // Copies all levels and faces at once, so later read locks on other subresources
                // find their data already here.
                s.m_pContext->CopyResource(pCopy, target.m_pResource);
                *target.m_ppReadCopy = pCopy;
            }
            ++*target.m_pnReadCopyRefs;
            pMap = *target.m_ppReadCopy;
        }
        const HRESULT hr = s.m_pContext->Map(pMap, lock.m_uSubresource, D3D11_MAP_READ, 0, &mapped);
        if (FAILED(hr))
            return int32_t(hr);
        lock.m_nKind = kLockKindRead;
    } else if (target.m_eUsage == D3D11_USAGE_DYNAMIC) {
        const HRESULT hr = s.m_pContext->Map(target.m_pResource, lock.m_uSubresource, MapMode(nLockFlags), 0, &mapped);
        if (FAILED(hr))
            return int32_t(hr);
        lock.m_nKind = kLockKindDynamic;
        s.m_Frame.m_nTextureDynamic += int64_t(mapped.RowPitch) * lock.m_nHeight;
    } else {
        // Write locks of default textures always take CPU memory, uploaded at the unlock. No
        // pool of staging textures is kept for them: the pooled path's size search could never
        // find a pool texture, so every such lock came here anyway, and 16 staging copies per
        // size and format would only hold video memory.
        lock.m_nKind = kLockKindMemory;
        // Bytes per pixel row: 64 pixels of format 0 give 64 * 4 / 8 = 32, and the unlock
        // multiplies by the block edge to get the 128 bytes of a block row.
        lock.m_nPitch = lock.m_nWidth * format.m_nBits / 8;
        // The memory is zeroed, so pixels the caller leaves out are uploaded as zero. The extra
        // byte keeps the request from being empty.
        lock.m_pMemory = std::calloc(size_t(lock.m_nPitch) * size_t(lock.m_nHeight) + 1, 1);
        s.m_Frame.m_nTextureDefault += int64_t(lock.m_nPitch) * lock.m_nHeight;
        target.m_pLocks->push_back(lock);
        *pPitch = lock.m_nPitch;
        *ppOut = lock.m_pMemory;
        return 0;
    }
    // The mapped pointer is the corner of the whole level, so the position is added in blocks. For
    // format 0 at x = 8, y = 4 that is one RowPitch plus 2 * 8 bytes; for a 32-bit format at x = 8
    // it is 4 RowPitch plus 32 bytes. Memory locks need no such step, as their block holds just
    // the rectangle.
    target.m_pLocks->push_back(lock);
    *pPitch = int32_t(mapped.RowPitch) / nBlock;
    *ppOut = static_cast<uint8_t*>(mapped.pData) + size_t(nY / nBlock) * mapped.RowPitch +
             size_t(nX / nBlock) * size_t(format.m_nBits * nBlock * nBlock / 8);
    return 0;
}

void D3D11RenderDevice::UnlockTexture(int32_t nHandle, int32_t nMip, int32_t nFace)
{
    D3D11DeviceState& s = D3S();
    LockTarget target;
    if (!FindLockTarget(nHandle, target))
        return;
    const UINT uSub = UINT(nMip + (target.m_bCube ? nFace * target.m_nMips : 0));
    // Locks are matched by subresource alone. If one subresource was locked twice, the older lock
    // is closed first; with no match the call does nothing.
    auto it = std::find_if(target.m_pLocks->begin(), target.m_pLocks->end(),
                           [&](const D3D11Lock& lock) { return lock.m_uSubresource == uSub; });
    if (it == target.m_pLocks->end())
        return;
    switch (it->m_nKind) {
        case kLockKindRead:
            if (target.m_eUsage == D3D11_USAGE_STAGING) {
                s.m_pContext->Unmap(target.m_pResource, uSub);
            } else {
                s.m_pContext->Unmap(*target.m_ppReadCopy, uSub);
                // The copy is shared by all read locks on this resource, whatever their level or
                // face, so it goes away with the last of them. The next read lock then makes a new
                // one and sees current contents.
                if (--*target.m_pnReadCopyRefs <= 0) {
                    *target.m_pnReadCopyRefs = 0;
                    SafeRelease(*target.m_ppReadCopy);
                }
            }
            break;
        case kLockKindDynamic: s.m_pContext->Unmap(target.m_pResource, uSub); break;
        case kLockKindMemory: {
            const int32_t nBlock = target.m_pFormat->m_nBlock;
            // The rectangle comes from the lock record, where its size was already rounded up to
            // whole blocks.
            D3D11_BOX box = {UINT(it->m_nX), UINT(it->m_nY), 0, UINT(it->m_nX + it->m_nWidth),
                             UINT(it->m_nY + it->m_nHeight), 1};
            s.m_pContext->UpdateSubresource(target.m_pResource, uSub, &box, it->m_pMemory, UINT(it->m_nPitch * nBlock), 0);
            std::free(it->m_pMemory);
            break;
        }
        default: break;
    }
    // The entry must stay until here, because the upload above reads its rectangle, pitch and
    // memory.
    target.m_pLocks->erase(it);
}

// Copies a rectangle into caller memory through a read lock. As elsewhere, nPitch is the distance
// between pixel rows, so pData must have room for that pitch times the height rounded up to whole
// blocks.
void D3D11RenderDevice::ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY,
                                    int32_t nWidth, int32_t nHeight, int32_t nPitch, void* pData)
{
    LockTarget target;
    if (!FindLockTarget(nHandle, target) || !pData)
        return;
    const D3D11Format& format = *target.m_pFormat;
    target.ReachEdge(nMip, nX, nY, nWidth, nHeight);
    int32_t nLockedPitch = 0;
    void* p = nullptr;
    if (LockTexture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, kLockRead, &nLockedPitch, &p) != 0 || !p)
        return;
    const int32_t nBlock = format.m_nBlock;
    // One block row in bytes: format 0 at a width of 64 gives 4 * 4 * 64 / 8 = 128, and a height
    // of 64 gives 16 such rows.
    const size_t uRowBytes = size_t(nBlock) * size_t(format.m_nBits) * size_t(nWidth) / 8;
    for (int32_t i = 0; i < RoundUp(nHeight, nBlock) / nBlock; ++i)
        std::memcpy(static_cast<uint8_t*>(pData) + size_t(i) * size_t(nPitch) * size_t(nBlock),
                    static_cast<const uint8_t*>(p) + size_t(i) * size_t(nLockedPitch) * size_t(nBlock), uRowBytes);
    UnlockTexture(nHandle, nMip, nFace);
}

// Render targets.

bool AllocateD3D11RenderTarget(D3D11RenderTarget& target)
{
    // Creates the texture, views and copy that target.m_Desc asks for. Colour and depth targets
    // take separate branches, and hr carries the first failure to the end, where it is reported. A
    // failed target keeps the parts it already got; ReleaseD3D11RenderTarget frees them.
    D3D11DeviceState& s = D3S();
    const RenderTargetDesc& d = target.m_Desc;
    const D3D11Format* pFormat = FindD3D11Format(d.m_nFormat);
    // Maps the engine's multisample setting to a sample count and quality: setting 4 means 4
    // samples at quality 8. Settings outside 0 to 7 fall back to a single sample.
    static const UINT kSamples[8][2] = {{1, 0}, {2, 0}, {2, 4}, {4, 0}, {4, 8}, {4, 16}, {8, 0}, {8, 16}};
    UINT uCount = 1, uQuality = 0;
    if (d.m_nMultisample >= 0 && d.m_nMultisample < 8) {
        uCount = kSamples[d.m_nMultisample][0];
        uQuality = kSamples[d.m_nMultisample][1];
    }
    const bool bSRGB = (d.m_nFlags & kRTSRGB) && pFormat && SRGBTwin(pFormat->m_eView) != DXGI_FORMAT_UNKNOWN;
    // Starts as a failure, so an unknown format or a size of zero or less ends in the error report
    // below without any API call.
    HRESULT hr = E_FAIL;
    if (pFormat && d.m_nWidth > 0 && d.m_nHeight > 0) {
        UINT uLevels = 0;
        s.m_pDevice->CheckMultisampleQualityLevels(pFormat->m_eView, uCount, &uLevels);
        // The driver reports how many quality levels it has, and valid ones lie below that number.
        // If it knows one level for 4 samples, a wanted quality of 8 drops to 0.
        if (uQuality >= uLevels)
            uQuality = 0;
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = UINT(d.m_nWidth);
        desc.Height = UINT(d.m_nHeight);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        // sRGB targets need a typeless texture so that linear and sRGB views can share it. Depth
        // targets need one so that a depth view and a shader view can.
        desc.Format = (d.m_nFlags & kRTSRGB) || target.IsDepth() ? pFormat->m_eResource : pFormat->m_eView;
        desc.SampleDesc = {uCount, uQuality};
        desc.Usage = D3D11_USAGE_DEFAULT;
        const bool bReadable = d.m_nFlags & kRTTexture;
        if (!target.IsDepth()) {
            desc.BindFlags = D3D11_BIND_RENDER_TARGET | (bReadable ? D3D11_BIND_SHADER_RESOURCE : 0);
            if (bReadable && (d.m_nFlags & kRTAutoMips)) {
                // Zero levels lets the API allocate the full chain; the real number is read back
                // from the created texture below and used for the shader views.
                desc.MipLevels = 0;
                desc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
            }
            hr = s.m_pDevice->CreateTexture2D(&desc, nullptr, &target.m_pTexture);
            if (SUCCEEDED(hr)) {
                D3D11_TEXTURE2D_DESC made;
                target.m_pTexture->GetDesc(&made);
                target.m_nMips = int32_t(made.MipLevels);
                D3D11_RENDER_TARGET_VIEW_DESC view = {};
                view.ViewDimension = uCount > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
                view.Format = pFormat->m_eView;
                // A typeless texture has no format a view could inherit, so it needs an explicit
                // description. Otherwise null takes the texture's own format.
                hr = s.m_pDevice->CreateRenderTargetView(target.m_pTexture, (d.m_nFlags & kRTSRGB) ? &view : nullptr,
                                                         &target.m_pTargetView);
                if (SUCCEEDED(hr) && bSRGB) {
                    view.Format = SRGBTwin(pFormat->m_eView);
                    hr = s.m_pDevice->CreateRenderTargetView(target.m_pTexture, &view, &target.m_pSRGBTargetView);
                }
            }
            if (SUCCEEDED(hr) && bReadable) {
                D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
                view.ViewDimension = uCount > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
                view.Texture2D.MipLevels = UINT(target.m_nMips);
                view.Format = pFormat->m_eView;
                const bool bDesc = d.m_nFlags & kRTSRGB;
                if (bSRGB) {
                    view.Format = SRGBTwin(pFormat->m_eView);
                    s.m_pDevice->CreateShaderResourceView(target.m_pTexture, &view, &target.m_pSRGBView);
                    // Restores the linear format, since the ordinary view below uses the same
                    // description.
                    view.Format = pFormat->m_eView;
                }
                s.m_pDevice->CreateShaderResourceView(target.m_pTexture, bDesc ? &view : nullptr, &target.m_pView);
            }
            if (SUCCEEDED(hr) && uCount > 1 && (d.m_nFlags & kRTSingleSampleCopy)) {
                // The resolve destination: what samplers read of a multisampled target.
                D3D11_TEXTURE2D_DESC copy = desc;
                copy.SampleDesc = {1, 0};
                // The copy exists to be sampled, so it gets this binding even when the target
                // itself cannot be read by shaders.
                copy.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
                if (SUCCEEDED(s.m_pDevice->CreateTexture2D(&copy, nullptr, &target.m_pCopy))) {
                    D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
                    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
                    // The description still says 0 levels when the full chain was asked for, but a
                    // view needs the real count. The copy has the target's size, so the target's
                    // count fits.
                    view.Texture2D.MipLevels = copy.MipLevels ? copy.MipLevels : UINT(target.m_nMips);
                    view.Format = pFormat->m_eView;
                    if (bSRGB) {
                        view.Format = SRGBTwin(pFormat->m_eView);
                        s.m_pDevice->CreateShaderResourceView(target.m_pCopy, &view, &target.m_pCopySRGBView);
                        view.Format = pFormat->m_eView;
                    }
                    s.m_pDevice->CreateShaderResourceView(target.m_pCopy, &view, &target.m_pCopyView);
                }
            }
        } else {
            desc.BindFlags = D3D11_BIND_DEPTH_STENCIL | ((d.m_nFlags & kRTTexture) ? D3D11_BIND_SHADER_RESOURCE : 0);
            hr = s.m_pDevice->CreateTexture2D(&desc, nullptr, &target.m_pTexture);
            D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
            view.Format = DepthViewFormat(pFormat->m_eResource);
            view.ViewDimension = uCount > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
            if (SUCCEEDED(hr))
                hr = s.m_pDevice->CreateDepthStencilView(target.m_pTexture, &view, &target.m_pDepthView);
            // With a read-only view the same texture can serve the depth test and a shader at
            // once. It is made from feature level 11.0 on.
            if (SUCCEEDED(hr) && s.m_eFeatureLevel >= D3D_FEATURE_LEVEL_11_0) {
                view.Flags = D3D11_DSV_READ_ONLY_DEPTH;
                hr = s.m_pDevice->CreateDepthStencilView(target.m_pTexture, &view, &target.m_pReadOnlyDepthView);
            }
            if (SUCCEEDED(hr) && (d.m_nFlags & kRTTexture)) {
                D3D11_SHADER_RESOURCE_VIEW_DESC srv = {};
                srv.Format = DepthShaderViewFormat(pFormat->m_eResource);
                srv.ViewDimension = uCount > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
                srv.Texture2D.MipLevels = 1;
                s.m_pDevice->CreateShaderResourceView(target.m_pTexture, &srv, &target.m_pView);
            }
            // Below 11.0 no read-only depth view was made above, so a depth target meant for
            // reading gets a separate copy for the shaders, even with a single sample.
            const bool bOldLevel = s.m_eFeatureLevel < D3D_FEATURE_LEVEL_11_0 &&
                                   (d.m_nFlags & (kRTTexture | kRTReadable));
            if (SUCCEEDED(hr) && (bOldLevel || (uCount > 1 && (d.m_nFlags & kRTSingleSampleCopy)))) {
                // A single-sample copy samplers read; the depth-resolve pass draws into it.
                D3D11_TEXTURE2D_DESC copy = desc;
                copy.SampleDesc = {1, 0};
                copy.BindFlags = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
                if (SUCCEEDED(s.m_pDevice->CreateTexture2D(&copy, nullptr, &target.m_pCopy))) {
                    D3D11_SHADER_RESOURCE_VIEW_DESC srv = {};
                    srv.Format = DepthShaderViewFormat(pFormat->m_eResource);
                    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
                    srv.Texture2D.MipLevels = 1;
                    s.m_pDevice->CreateShaderResourceView(target.m_pCopy, &srv, &target.m_pCopyView);
                }
            }
        }
    }
    if (FAILED(hr)) {
        SetRenderTargetError(int32_t(hr), target.IsDepth(), d.m_Name.c_str(), d.m_nWidth, d.m_nHeight, d.m_nFormat);
        return false;
    }
    return true;
}

// The description is copied into the record first, because the allocation reads it from there. A
// failed allocation is reported through SetRenderTargetError, not through the return value: the
// record still receives a handle.
int32_t D3D11RenderDevice::CreateRenderTarget(const RenderTargetDesc* pDesc)
{
    if (!pDesc)
        return kNoResource;
    auto* pTarget = new D3D11RenderTarget;
    pTarget->m_Desc = *pDesc;
    AllocateD3D11RenderTarget(*pTarget);
    const int32_t nHandle = D3S().m_Table.Add(kResRenderTarget, pTarget);
    if (nHandle < 0) {
        ReleaseD3D11RenderTarget(pTarget);
        delete pTarget;
    }
    TrackRenderTarget(nHandle, pDesc->m_Name);
    return nHandle;
}

namespace {
// A depth target is drawn from by the resolve pass, so no sampler may keep it bound.
void UnbindFromSamplers(RenderDevice& device, int32_t nTarget)
{
    // Direct3D 11 does not let a texture be shader input and output at the same time. The sampler
    // slots hold engine handles, so the target is found by its number, and -1 empties the slot.
    for (int32_t i = 0; i < kD3D11Samplers; ++i)
        if (D3S().m_Samplers[i].m_nTexture == nTarget)
            device.SetTexture(i, -1, kStagePixel);
}
}  // namespace

void D3D11RenderDevice::ResolveRenderTarget(int32_t nTarget, const TAV::Box* pRect)
{
    // The mark is set before any check, so a target without a copy counts as resolved too; for it
    // there is nothing else to do.
    m_Core.SetTargetResolved(nTarget, true);
    D3D11RenderTarget* pTarget = GetD3D11RenderTarget(nTarget);
    if (!pTarget || !pTarget->m_pCopy)
        return;
    ID3D11DeviceContext* pContext = D3S().m_pContext;
    // Multisampled targets are resolved as a whole and pRect is not used. Depth cannot go through
    // ResolveSubresource, so it is drawn into the copy instead.
    if (pTarget->m_Desc.m_nMultisample > 0 && (pTarget->m_Desc.m_nFlags & kRTSingleSampleCopy)) {
        if (pTarget->IsDepth()) {
            UnbindFromSamplers(*this, nTarget);
            ResolveD3D11Depth(nTarget, *pTarget, *pTarget);
        } else if (const D3D11Format* pFormat = FindD3D11Format(pTarget->m_Desc.m_nFormat)) {
            // The typed format is passed because the textures themselves are typeless when the
            // target was made for sRGB.
            pContext->ResolveSubresource(pTarget->m_pCopy, 0, pTarget->m_pTexture, 0, pFormat->m_eView);
        }
        return;
    }
    // The API does not copy part of a depth texture, so depth ignores the rectangle and is copied
    // whole.
    if (!pRect || pTarget->IsDepth()) {
        pContext->CopyResource(pTarget->m_pCopy, pTarget->m_pTexture);
        return;
    }
    // Copies the rectangle to the same place in the copy: from (10, 20) to (110, 70) moves 100 by
    // 50 pixels and leaves the rest as it was. The right and bottom edges are excluded.
    const D3D11_BOX box = {UINT(pRect->min.x), UINT(pRect->min.y), 0, UINT(pRect->max.x), UINT(pRect->max.y), 1};
    pContext->CopySubresourceRegion(pTarget->m_pCopy, 0, box.left, box.top, 0, pTarget->m_pTexture, 0, &box);
}

// Resolves one target straight into another target's own texture, not into its single-sample copy.
// The destination's type selects the way: depth is drawn, colour is resolved or, with a
// single-sample source, copied.
void D3D11RenderDevice::ResolveTargetInto(int32_t nDestination, int32_t nSource)
{
    D3D11RenderTarget* pDest = GetD3D11RenderTarget(nDestination);
    D3D11RenderTarget* pSource = GetD3D11RenderTarget(nSource);
    if (!pDest || !pSource)
        return;
    if (pDest->IsDepth()) {
        UnbindFromSamplers(*this, nDestination);
        ResolveD3D11Depth(nDestination, *pDest, *pSource);
        return;
    }
    if (!pDest->m_pTexture || !pSource->m_pTexture)
        return;
    D3D11_TEXTURE2D_DESC source;
    pSource->m_pTexture->GetDesc(&source);
    if (source.SampleDesc.Count <= 1) {
        // Nothing to resolve (the API refuses a single-sample source): a copy does the job when
        // the two match.
        D3D11_TEXTURE2D_DESC dest;
        pDest->m_pTexture->GetDesc(&dest);
        // CopyResource demands equal sizes, formats, level counts and sample counts. If the two
        // differ, the destination is left unchanged and no error is reported.
        if (dest.Width == source.Width && dest.Height == source.Height && dest.Format == source.Format &&
            dest.MipLevels == source.MipLevels && dest.SampleDesc.Count == 1)
            D3S().m_pContext->CopyResource(pDest->m_pTexture, pSource->m_pTexture);
        return;
    }
    // Resolves the top level only, reading the samples in the destination's format.
    if (const D3D11Format* pFormat = FindD3D11Format(pDest->m_Desc.m_nFormat))
        D3S().m_pContext->ResolveSubresource(pDest->m_pTexture, 0, pSource->m_pTexture, 0, pFormat->m_eView);
}

}  // namespace GX
