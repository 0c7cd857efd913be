// Screenshots, frame accumulation and depth read-back through the render device.
#include "Gx/Assets/gxScreenshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Orb/Grid/GridFile.h"
#include "Orb/ScriptLib/TgaWriter.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crTasks.h"
#include "Tav/Persist/crJpeg.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsTransFS.h"

namespace GX {

namespace {

// Copies rendered pixels back to the CPU and writes them as TGA or JPEG, either from one frame or
// as the average of many. A single shot goes through SaveScreenshot, which checks the request, and
// WriteScreenshot, which reads, scales and encodes. An average starts with
// BeginScreenshotAccumulation, gains one frame per AccumulateScreenshot and ends with
// WriteAccumulatedScreenshot or DiscardScreenshotAccumulation; these share one buffer under a
// lock. ReadDepthAt stands apart: it draws a single point to fetch one depth value.
constexpr int32_t kShotFormatR32F = 21;
constexpr uint32_t kJpegGrowth = 16384;
// The largest render target side any back end makes: larger pictures are refused.
constexpr int32_t kLargestTargetSide = 16384;

int32_t s_nSceneTarget = kNoResource;

// Running sums of squared channel values, in rows of m_nWidth * 3 floats. The size is taken when
// the accumulation begins and stays fixed even if the target is resized later.
struct Accumulation {
    std::vector<float> m_Values;  // blue, green, red per pixel
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};
// The game thread starts and ends an accumulation while the render thread adds frames to it.
std::mutex s_AccumulationLock;
Accumulation* s_pAccumulation = nullptr;  // under s_AccumulationLock

// The stored target is tested at each use, so an id that no longer names a resource falls back to
// the back buffer. Callers check g_pRenderDevice first.
int32_t SceneTarget()
{
    RenderDevice& dev = *g_pRenderDevice;
    return dev.GetResourceType(s_nSceneTarget) ? s_nSceneTarget : dev.GetBackBuffer();
}

// Compares the last four characters without regard to case: for "a.JPG" that is the text from
// index 1. The name must have at least four characters, which both callers check, and szExt must
// be four long.
bool EndsWith(const char* szFile, const char* szExt)
{
    const size_t uLength = std::strlen(szFile);
    return TAV::EqualNoCaseAscii(szFile + uLength - 4, szExt);
}

// A copy of a locked region as rows of exactly nWidth * 4 bytes; false when the lock fails.
bool ReadRegion(int32_t nTarget, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight, std::vector<uint8_t>& out)
{
    RenderDevice& dev = *g_pRenderDevice;
    int32_t nPitch = 0;
    void* p = nullptr;
    if (dev.LockTexture(nTarget, 0, 0, nX, nY, nWidth, nHeight, kLockRead, &nPitch, &p) != 0 || !p)
        return false;
    // The device's row pitch can be larger than the pixels need, so rows are copied one by one: at
    // a width of 100, each takes 400 bytes here whatever nPitch is.
    out.resize(size_t(nWidth) * 4 * size_t(nHeight));
    for (int32_t y = 0; y < nHeight; ++y)
        std::memcpy(&out[size_t(y) * size_t(nWidth) * 4], static_cast<const uint8_t*>(p) + ptrdiff_t(y) * nPitch,
                    size_t(nWidth) * 4);
    dev.UnlockTexture(nTarget, 0, 0);
    return true;
}

// Bilinear resampling of 4-byte pixels; an output side of 1 samples the first row or column.
std::vector<uint8_t> Resample(const std::vector<uint8_t>& source, int32_t nSW, int32_t nSH, int32_t nDW, int32_t nDH)
{
    std::vector<uint8_t> out(size_t(nDW) * 4 * size_t(nDH));
    // The step maps the first pixel to the first and the last to the last: 5 source columns to 3
    // give a step of 4 / 2 = 2 and sample columns 0, 2 and 4. The test for a side of 1 avoids a
    // division by zero.
    const float fSX = nDW > 1 ? float(nSW - 1) / float(nDW - 1) : 0.0f;
    const float fSY = nDH > 1 ? float(nSH - 1) / float(nDH - 1) : 0.0f;
    const auto Pixel = [&](int32_t x, int32_t y) {
        // Clamping keeps both neighbours inside the picture, also when rounding in the running
        // sums carries a position slightly too far.
        return &source[(size_t(std::clamp(y, 0, nSH - 1)) * size_t(nSW) + size_t(std::clamp(x, 0, nSW - 1))) * 4];
    };
    float fY = 0.0f;
    for (int32_t j = 0; j < nDH; ++j, fY += fSY) {
        const int32_t y0 = int32_t(std::floor(fY));
        const int32_t y1 = j == nDH - 1 ? y0 : y0 + 1;
        const float t = fY - std::floor(fY);
        float fX = 0.0f;
        for (int32_t i = 0; i < nDW; ++i, fX += fSX) {
            const int32_t x0 = int32_t(fX);
            const int32_t x1 = i == nDW - 1 ? x0 : x0 + 1;
            const float u = fX - std::floor(fX);
            uint8_t* pOut = &out[(size_t(j) * size_t(nDW) + size_t(i)) * 4];
            for (int c = 0; c < 4; ++c) {
                // Blends along x in both rows, then between the rows: values 10 and 20 at u = 0.5
                // give 15. The cast to a byte drops the fraction.
                const float fTop = float(Pixel(x0, y0)[c]) * (1.0f - u) + float(Pixel(x1, y0)[c]) * u;
                const float fBottom = float(Pixel(x0, y1)[c]) * (1.0f - u) + float(Pixel(x1, y1)[c]) * u;
                pOut[c] = uint8_t(std::clamp(fTop * (1.0f - t) + fBottom * t, 0.0f, 255.0f));
            }
        }
    }
    return out;
}

// Opens the temporary of a replacing file; logs and answers false as the design's open failure.
bool OpenForWriting(const char* szFile, ORB::CReplacingFile& file, TAV::RefPtr<TAV::IBlock>& pOut)
{
    // The path is checked before anything is opened. The open answers null for success, and the
    // block is tested as well.
    if (TAV::IsConfinedPath(szFile) && !file.Open(pOut) && pOut)
        return true;
    if (TAV::g_LogDebug.m_bEnabled)
        TAV::g_LogDebug.Printf("[Engine] Unable to open file for writing %s", szFile);
    return false;
}

// Reads, resamples, encodes and writes a screenshot of a size already checked.
void WriteScreenshot(const char* szFile, bool bJpeg, int32_t nWidth, int32_t nHeight, int32_t nQuality,
                     bool bFromBackBuffer, bool bKeepAlpha, const TAV::Box* pRect)
{
    // The output is opened before the pixels are read, so a path that cannot be written costs no
    // read-back from the device.
    ORB::CReplacingFile file(szFile);
    TAV::RefPtr<TAV::IBlock> pFile;
    if (!OpenForWriting(szFile, file, pFile))
        return;
    RenderDevice& dev = *g_pRenderDevice;
    const int32_t nSource = bFromBackBuffer ? dev.GetBackBuffer() : SceneTarget();
    int32_t nW = 0, nH = 0;
    dev.GetRenderTargetSize(nSource, &nW, &nH);
    int32_t x1 = 0, y1 = 0, x2 = nW, y2 = nH;
    // A rectangle without positive width and height counts as none, and the whole target is taken.
    // Otherwise it is cut to the target: from 1800, -10 to 2000, 50 on 1920 x 1080 becomes 1800, 0
    // to 1920, 50, a region of 120 x 50.
    if (pRect && pRect->max.x - pRect->min.x > 0 && pRect->max.y - pRect->min.y > 0) {
        // The inner max keeps the upper bound from falling below 0 for a target without size,
        // since std::clamp needs its bounds in order.
        x1 = std::clamp(pRect->min.x, 0, std::max(nW - 1, 0));
        y1 = std::clamp(pRect->min.y, 0, std::max(nH - 1, 0));
        x2 = std::clamp(pRect->max.x, 0, nW);
        y2 = std::clamp(pRect->max.y, 0, nH);
    }
    const int32_t nRegionW = x2 - x1, nRegionH = y2 - y1;
    std::vector<uint8_t> pixels;
    if (nRegionW <= 0 || nRegionH <= 0 || !ReadRegion(nSource, x1, y1, nRegionW, nRegionH, pixels))
        return;
    // A side of zero or less means the region's own size. Each side is decided alone, so giving
    // only the width stretches the picture.
    const int32_t nOutW = nWidth > 0 ? nWidth : nRegionW;
    const int32_t nOutH = nHeight > 0 ? nHeight : nRegionH;
    if (nOutW != nRegionW || nOutH != nRegionH)
        pixels = Resample(pixels, nRegionW, nRegionH, nOutW, nOutH);
    bool bWritten = false;
    if (!bJpeg) {
        bWritten = !ORB::EncodeTga(32, bKeepAlpha, pFile, pixels.data(), nOutW, nOutH, nOutW * 4);
        // The block is let go before Commit below, so this function no longer holds the output
        // when the file is put in place.
        pFile.Reset();
    } else {
        TAV::RefPtr<TAV::IBlock> pSource, pEncoded;
        TAV::CreateStaticMemBlock(pSource, pixels.data(), uint32_t(pixels.size()));
        TAV::CreateMemBlock(pEncoded, kJpegGrowth);
        // Encoding goes to memory first, so the output receives bytes only after the whole picture
        // has been compressed. EncodeJpeg answers 0 for success.
        if (TAV::EncodeJpeg(pSource.Get(), pEncoded.Get(), nOutW, nOutH, nQuality, nOutW * 4) == 0) {
            const uint32_t uSize = pEncoded->GetSize();
            bWritten = !pFile->SetSize(uSize) && !pFile->Write(0, pEncoded->GetData(), uSize);
        } else if (TAV::g_LogDebug.m_bEnabled) {
            TAV::g_LogDebug.Printf("[Engine] Unable to compress JPEG image %s", szFile);
        }
        pFile.Reset();
    }
    // Commit runs only after a complete write; on a failure the function returns without it.
    if (bWritten)
        file.Commit();
}

// Each channel byte v of one row's BGRA pixels adds (v / 255)^2 to its float (blue, green, red
// per pixel). Four pixels at a time with SSE2: the same division and product as one byte at a
// time, so the sums are the same to the bit.
void AddSquaredRow(const uint8_t* p, float* pSum, int32_t nWidth)
{
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128 k255 = _mm_set1_ps(255.0f);
    const __m128i kZero = _mm_setzero_si128();
    auto square = [&](__m128i v) {
        const __m128 f = _mm_div_ps(_mm_cvtepi32_ps(v), k255);
        return _mm_mul_ps(f, f);
    };
    // Each pass takes 16 bytes and adds to 12 floats, and runs only while four whole pixels
    // remain, so it does not read past the row. A width of 10 makes two passes and leaves two
    // pixels to the loop at the end.
    for (; x + 4 <= nWidth; x += 4, p += 16, pSum += 12) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Interleaving with zero widens the bytes to 16 and then 32 bits, which gives one register
        // per pixel in the order blue, green, red, alpha.
        const __m128i lo = _mm_unpacklo_epi8(bytes, kZero), hi = _mm_unpackhi_epi8(bytes, kZero);
        const __m128 p0 = square(_mm_unpacklo_epi16(lo, kZero)), p1 = square(_mm_unpackhi_epi16(lo, kZero));
        const __m128 p2 = square(_mm_unpacklo_epi16(hi, kZero)), p3 = square(_mm_unpackhi_epi16(hi, kZero));
        // (b0 g0 r0 b1) (g1 r1 b2 g2) (r2 b3 g3 r3): the alpha lanes dropped.
        const __m128 r0b1 = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(0, 0, 2, 2));
        // A shuffle takes two lanes from each operand, so r0b1 first gathers r0 and b1 from
        // different pixels; v0 then joins b0 and g0 with them. v2 is built the same way through
        // r2b3, while v1 needs no helper.
        const __m128 v0 = _mm_shuffle_ps(p0, r0b1, _MM_SHUFFLE(2, 0, 1, 0));
        const __m128 v1 = _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(1, 0, 2, 1));
        const __m128 r2b3 = _mm_shuffle_ps(p2, p3, _MM_SHUFFLE(0, 0, 2, 2));
        const __m128 v2 = _mm_shuffle_ps(r2b3, p3, _MM_SHUFFLE(2, 1, 2, 0));
        _mm_storeu_ps(pSum, _mm_add_ps(_mm_loadu_ps(pSum), v0));
        _mm_storeu_ps(pSum + 4, _mm_add_ps(_mm_loadu_ps(pSum + 4), v1));
        _mm_storeu_ps(pSum + 8, _mm_add_ps(_mm_loadu_ps(pSum + 8), v2));
    }
#endif
    for (; x < nWidth; ++x, p += 4, pSum += 3)
        for (int32_t c = 0; c < 3; ++c) {
            // The byte 51 becomes 0.2 and adds 0.04. Squares are summed because
            // WriteAccumulatedScreenshot takes the root of their mean.
            const float f = float(p[c]) / 255.0f;
            pSum[c] += f * f;
        }
}

}  // namespace

void SetScreenshotSceneTarget(int32_t nTarget)
{
    s_nSceneTarget = nTarget;
}

void SaveScreenshot(const char* szFile, int32_t nWidth, int32_t nHeight, int32_t nQuality, bool bFromBackBuffer,
                    bool bKeepAlpha, const TAV::Box* pRect)
{
    // At least five characters, so that something stands before the extension. Bad names and a
    // missing device end the call without a message.
    if (!szFile || std::strlen(szFile) < 5 || !g_pRenderDevice)
        return;
    const bool bJpeg = EndsWith(szFile, ".jpg");
    if (!bJpeg && !EndsWith(szFile, ".tga"))
        return;
    // The size comes from scripts: a picture no target could hold is refused before any memory
    // is spent on it.
    if (nWidth > kLargestTargetSide || nHeight > kLargestTargetSide) {
        g_LogGX.Printf("ERROR: Screenshot %s of %d x %d refused: larger than the largest target (%d x %d)", szFile, nWidth,
                       nHeight, kLargestTargetSide, kLargestTargetSide);
        return;
    }
    // Even an allowed size can need much memory: 16384 x 16384 at 4 bytes a pixel is 1 GiB. A
    // failed allocation unwinds WriteScreenshot before its Commit and ends in the log, not in the
    // caller.
    try {
        WriteScreenshot(szFile, bJpeg, nWidth, nHeight, nQuality, bFromBackBuffer, bKeepAlpha, pRect);
    } catch (const std::bad_alloc&) {
        g_LogGX.Printf("ERROR: Screenshot %s of %d x %d refused: out of memory", szFile, nWidth, nHeight);
    }
}

void BeginScreenshotAccumulation()
{
    if (!g_pRenderDevice)
        return;
    std::lock_guard<std::mutex> lock(s_AccumulationLock);
    // Starting again while an accumulation runs throws the earlier sums away.
    delete s_pAccumulation;
    s_pAccumulation = new Accumulation;
    g_pRenderDevice->GetRenderTargetSize(SceneTarget(), &s_pAccumulation->m_nWidth, &s_pAccumulation->m_nHeight);
    s_pAccumulation->m_Values.assign(size_t(s_pAccumulation->m_nWidth) * size_t(s_pAccumulation->m_nHeight) * 3, 0.0f);
}

bool IsAccumulatingScreenshot()
{
    // The answer can be out of date once the lock is released, so AccumulateScreenshot tests the
    // pointer again itself.
    std::lock_guard<std::mutex> lock(s_AccumulationLock);
    return s_pAccumulation != nullptr;
}

void DiscardScreenshotAccumulation()
{
    // Waits for a frame that is just being added, because AccumulateScreenshot keeps the lock
    // until its sums are done.
    std::lock_guard<std::mutex> lock(s_AccumulationLock);
    delete s_pAccumulation;
    s_pAccumulation = nullptr;
}

void AccumulateScreenshot()
{
    // Held for the whole addition: the game thread could otherwise delete the buffer while the
    // workers write into it.
    std::lock_guard<std::mutex> lock(s_AccumulationLock);
    if (!s_pAccumulation || !g_pRenderDevice)
        return;
    Accumulation& acc = *s_pAccumulation;
    int32_t nW = 0, nH = 0;
    g_pRenderDevice->GetRenderTargetSize(SceneTarget(), &nW, &nH);
    // A target that changed size since the start adds only the part both share.
    nW = std::min(nW, acc.m_nWidth);
    nH = std::min(nH, acc.m_nHeight);
    if (nW <= 0 || nH <= 0)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    const int32_t nTarget = SceneTarget();
    int32_t nPitch = 0;
    void* pLocked = nullptr;
    // When the target cannot be locked the frame adds nothing. The number of frames is not kept
    // here; WriteAccumulatedScreenshot takes it from its caller.
    if (dev.LockTexture(nTarget, 0, 0, 0, 0, nW, nH, kLockRead, &nPitch, &pLocked) != 0 || !pLocked)
        return;
    // Bands of rows spread over the CPU workers, small enough that the last ones to finish do
    // not hold the others up long: the sum is bound by memory more than by arithmetic.
    constexpr int32_t kBandRows = 8;
    // Rounding up covers the last partial band: 1083 rows make 136 bands, the last with 3 rows.
    // Bands write separate rows of the sums, so they need no lock among themselves. All must be
    // finished before the texture is unlocked below.
    TAV::RunParallel(uint32_t((nH + kBandRows - 1) / kBandRows), [&](uint32_t uBand) {
        const int32_t y0 = int32_t(uBand) * kBandRows, y1 = std::min(y0 + kBandRows, nH);
        // Rows of the sums are spaced by the width at the start, while only nW pixels are added,
        // so a narrower target still lands in the right rows.
        for (int32_t y = y0; y < y1; ++y)
            AddSquaredRow(static_cast<const uint8_t*>(pLocked) + ptrdiff_t(y) * nPitch,
                          &acc.m_Values[size_t(y) * size_t(acc.m_nWidth) * 3], nW);
    });
    dev.UnlockTexture(nTarget, 0, 0);
}

bool WriteAccumulatedScreenshot(const char* szFile, uint32_t nCount)
{
    // The buffer is taken out under the lock and worked on without it, so slow encoding does not
    // block the render thread. From here the accumulation is over, even if the name, the count or
    // the write turns out bad.
    Accumulation* pAcc = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_AccumulationLock);
        pAcc = s_pAccumulation;
        s_pAccumulation = nullptr;
    }
    if (!pAcc)
        return false;
    const std::unique_ptr<Accumulation> pOwned(pAcc);
    if (nCount == 0) {
        if (TAV::g_LogDebug.m_bEnabled)
            TAV::g_LogDebug.Printf("[Engine] No samples accumulated for %s", szFile ? szFile : "");
        return false;
    }
    const size_t uLength = szFile ? std::strlen(szFile) : 0;
    const bool bJpeg = uLength >= 4 && EndsWith(szFile, ".jpg");
    if (!bJpeg && !(uLength >= 4 && EndsWith(szFile, ".tga")))
        return false;
    ORB::CReplacingFile file(szFile);
    TAV::RefPtr<TAV::IBlock> pFile;
    if (!OpenForWriting(szFile, file, pFile))
        return false;
    const float f = 1.0f / float(nCount);
    // JPEG input has four bytes a pixel and TGA three. The fill with 255 stays in the fourth byte,
    // which the loop below does not touch.
    const int32_t nChannels = bJpeg ? 4 : 3;
    const size_t uPixels = size_t(pAcc->m_nWidth) * size_t(pAcc->m_nHeight);
    std::vector<uint8_t> bytes(uPixels * size_t(nChannels), 255);
    // Divides by the frame count and takes the root, undoing the squares: a channel of 255 in one
    // frame and 0 in another sums to 1, averages to 0.5 and gives 180, where a plain mean would
    // give 127.
    for (size_t i = 0; i < uPixels; ++i)
        for (size_t c = 0; c < 3; ++c)
            bytes[i * size_t(nChannels) + c] =
                uint8_t(std::clamp(std::floor(std::sqrt(pAcc->m_Values[i * 3 + c] * f) * 255.0f), 0.0f, 255.0f));
    bool bWritten = false;
    if (bJpeg) {
        TAV::RefPtr<TAV::IBlock> pSource, pEncoded;
        TAV::CreateStaticMemBlock(pSource, bytes.data(), uint32_t(bytes.size()));
        TAV::CreateMemBlock(pEncoded, kJpegGrowth);
        if (TAV::EncodeJpeg(pSource.Get(), pEncoded.Get(), pAcc->m_nWidth, pAcc->m_nHeight, 100,
                            pAcc->m_nWidth * 4) == 0) {
            const uint32_t uSize = pEncoded->GetSize();
            bWritten = !pFile->SetSize(uSize) && !pFile->Write(0, pEncoded->GetData(), uSize);
        }
    } else {
        bWritten = !ORB::EncodeTga(24, false, pFile, bytes.data(), pAcc->m_nWidth, pAcc->m_nHeight, pAcc->m_nWidth * 3);
    }
    // As in WriteScreenshot, the block is released before Commit.
    pFile.Reset();
    if (bWritten)
        file.Commit();
    return bWritten;
}

// Draws one point with GetDepth.fx into a temporary 1 x 1 float target and reads that pixel back.
// The point's vertex carries the place to sample in nTarget.
float ReadDepthAt(int32_t nTarget, int32_t nX, int32_t nY)
{
    if (!g_pRenderDevice)
        return 0.0f;
    RenderDevice& dev = *g_pRenderDevice;
    // Remembers the bound targets so they can be put back below. The early return for a failed
    // creation comes before the first binding is changed, so it has nothing to restore; a new exit
    // further down would.
    const int32_t nColor0 = dev.GetRenderTarget(0), nColor1 = dev.GetRenderTarget(1), nDepth = dev.GetRenderTarget(-1);
    RenderTargetDesc desc;
    desc.m_nWidth = desc.m_nHeight = 1;
    desc.m_nFormat = kShotFormatR32F;
    desc.m_nFlags = kRTTexture;
    const int32_t nResult = dev.CreateRenderTarget(&desc);
    if (nResult < 0)
        return 0.0f;
    dev.SetRenderTarget(0, nResult);
    dev.SetRenderTarget(1, kNoResource);
    // With the depth target unbound, nTarget can be sampled even if it was the one in use.
    dev.SetRenderTarget(-1, kNoResource);
    int32_t nW = 0, nH = 0;
    dev.GetRenderTargetSize(nTarget, &nW, &nH);
    Shader* pShader = nullptr;
    if (IShaderCache* pCache = dev.GetShaderCache())
        pShader = pCache->GetShaderForName(TAV::StrID("GetDepth.fx"));
    if (pShader && pShader->EnsureLoaded()) {
        const int32_t hTex = pShader->GetParameter("tex");
        pShader->m_pProgram->SetTexture(hTex, nTarget);
        pShader->Apply();
        const VertexElement element = {kUsagePosition, 0, kElemFloat2, 0, 0};
        const int32_t nDecl = dev.CreateVertexDeclaration(1, &element);
        // Half a pixel is added to hit the pixel's centre: x = 0 in a width of 4 gives 0.125. The
        // max avoids a division by zero when the target reports no size.
        const float vertex[2] = {(float(nX) + 0.5f) / float(std::max(nW, 1)), (float(nY) + 0.5f) / float(std::max(nH, 1))};
        const int32_t nBuffer = dev.CreateVertexBuffer(sizeof(vertex), 0);
        dev.UpdateBuffer(nBuffer, 0, sizeof(vertex), 0, vertex);
        dev.SetVertexDeclaration(nDecl);
        dev.SetVertexBuffer(0, nBuffer, 0, sizeof(vertex));
        dev.Draw(kPrimPointList, 1, 0);
        // The buffer, the declaration and the texture are unbound so the device keeps no binding
        // to them after this call; the first two are released right after.
        dev.SetVertexBuffer(0, kNoResource, 0, 0);
        dev.SetVertexDeclaration(kNoResource);
        dev.ReleaseResource(nBuffer);
        dev.ReleaseResource(nDecl);
        pShader->m_pProgram->SetTexture(hTex, kNoResource);
        pShader->UnbindTextures();
    }
    // The caller's targets return before the read, so the temporary is no longer bound when it is
    // read and released.
    dev.SetRenderTarget(0, nColor0);
    dev.SetRenderTarget(1, nColor1);
    dev.SetRenderTarget(-1, nDepth);
    float fValue = 0.0f;
    dev.ReadTexture(nResult, 0, 0, 0, 0, 1, 1, 4, &fValue);
    dev.ReleaseResource(nResult);
    return fValue;
}

}  // namespace GX
