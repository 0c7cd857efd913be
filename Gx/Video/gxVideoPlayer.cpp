// The video player: VideoImpl's IVF reading, VP8 decoding with late-frame skipping, texture upload, the video list with its clock and destroy stamps.
#include "Gx/Video/gxVideoPlayer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Gx/Video/gxVideoDevice.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Platform/PlatformVpx.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crDefaultedSlot.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crRefCount.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "lua.h"

namespace GX {

void IVideoDrawer::Draw(const TAV::Box&, Video*, int32_t, int32_t) {}

static constinit TAV::DefaultedSlot<IVideoDrawer> g_VideoDrawer;

void SetVideoDrawer(IVideoDrawer* pDrawer) { g_VideoDrawer.Set(pDrawer); }
IVideoDrawer& GetVideoDrawer() { return g_VideoDrawer.Get(); }
bool HasVideoDrawer() { return g_VideoDrawer.IsSet(); }

namespace {

constexpr uint32_t kIvfHeaderSize = 32;
constexpr uint32_t kIvfFrameHeaderSize = 12;
// Frame tag (3 bytes), start code (3), width and height (2 each).
constexpr uint32_t kVp8KeyFrameHeaderSize = 10;
// Playback more than this far behind skips inter frames up to the next key frame.
constexpr uint32_t kLateMs = 100;
constexpr int32_t kTextureFormat = 11;
constexpr int32_t kTextureUsage = 1;
const char* const kPlaneParams[] = {"tex_Y", "tex_Cb", "tex_Cr"};

const char s_szOpenFailed[] = "VideoImpl::Init: failed to open movie";
const char s_szNotIvf[] = "VideoImpl::Init: this is not an IVF file";
const char s_szDecoderFailed[] = "Failed to initialize decoder: ";

bool IsLogOn()
{
    return TAV::g_LogSystem.m_bEnabled;
}

void LogIncompleteFrame()
{
    if (IsLogOn())
        TAV::g_LogSystem.Printf("VideoImpl::ReadFrame: failed to read complete frame");
}

class VideoImpl;

// The live videos in creation order, guarded by s_ListLock; the render thread, the game thread
// and creation take it.
std::recursive_mutex s_ListLock;
std::vector<VideoImpl*> s_videos;
std::atomic<int32_t> s_nVideoClock{0};
std::atomic<int32_t> s_nDestroyCounter{0};
std::atomic<int32_t> s_nSafeStamp{0};
std::atomic<bool> s_bPurgeRequested{false};
// Handles are never reused, so a stale one cannot reach a newer video.
uint32_t s_uNextHandle = 1;

class VideoImpl : public Video {
public:
    ~VideoImpl() override { Free(); }

    void Run() override { ReadAndDecodeFrame(); }

    void BindTextures(int32_t nShader, bool bEnable) override
    {
        for (int i = 0; i < 3; ++i) {
            int32_t nParam = g_pVideoDevice->FindShaderParam(nShader, kPlaneParams[i]);
            if (nParam >= 0)
                g_pVideoDevice->SetShaderTexture(nShader, nParam, bEnable ? m_nTextures[i] : -1);
        }
    }
    TAV::Point GetSize() override { return TAV::Point(m_nWidth, m_nHeight); }
    bool PrepareTextures() override;
    const char* GetName() override { return m_sName.c_str(); }

    bool Init(const char* szName, TAV::RefPtr<TAV::IBlock> pBlock, std::string& sError);
    void ReadAndDecodeFrame();
    // The render thread's due check with the video clock now.
    bool IsDue(int32_t nNow);
    void Rewind();
    // Drops the decoder, the file, the frame buffer and the textures.
    void Free();

    uint32_t m_uHandle = 0;
    std::atomic<int32_t> m_nState{kVideoStopped};
    std::atomic<int32_t> m_nDestroyStamp{0};
    int32_t m_nFrame = 0;

private:
    // Play time at the last update; the millisecond clocks wrap, so it is taken modulo 2^32.
    uint32_t Elapsed() const { return uint32_t(m_nClockAtUpdate) - uint32_t(m_nStartClock); }
    // The size of the next frame, read into the frame buffer, with its timestamp; 0 when there
    // is none (end of file, a short or empty frame). Video lock held.
    uint32_t ReadFrame(uint64_t& uTimestamp);
    // False for a key frame of another size than the header's, or too short to state one.
    bool KeepsHeaderSize(const uint8_t* pFrame, uint32_t uSize) const;

    PLAT::Vp8Decoder* m_pDecoder = nullptr;
    TAV::RefPtr<TAV::IBlock> m_pBlock;
    uint32_t m_uPos = 0;
    uint32_t m_uRate = 0;
    uint32_t m_uScale = 1;
    std::vector<uint8_t> m_frame;
    std::recursive_mutex m_lock;
    std::string m_sName;
    int32_t m_nLastPts = 0;
    int32_t m_nClockAtUpdate = 0;
    int32_t m_nStartClock = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nTextures[3] = {-1, -1, -1};
    std::atomic<bool> m_bNewFrame{false};
};

bool VideoImpl::Init(const char* szName, TAV::RefPtr<TAV::IBlock> pBlock, std::string& sError)
{
    m_sName = szName;
    m_pBlock = pBlock;
    uint8_t header[kIvfHeaderSize];
    if (m_pBlock->GetSize() < kIvfHeaderSize || m_pBlock->Read(0, header, kIvfHeaderSize) ||
        TAV::LoadLE32(header) != TAV::LoadLE32("DKIF")) {
        (sError = s_szNotIvf).append(": ").append(szName);
        m_pBlock.Reset();
        return false;
    }
    m_nWidth = TAV::LoadLE16(header + 12);
    m_nHeight = TAV::LoadLE16(header + 14);
    m_uRate = TAV::LoadLE32(header + 16);
    m_uScale = TAV::LoadLE32(header + 20);
    const char* szDecoderError = "";
    m_pDecoder = PLAT::CreateVp8Decoder(&szDecoderError);
    if (!m_pDecoder) {
        (sError = s_szDecoderFailed).append(": ").append(szDecoderError);
        m_pBlock.Reset();
        return false;
    }
    m_uPos = kIvfHeaderSize;
    ReadAndDecodeFrame();
    Rewind();
    return true;
}

void VideoImpl::Rewind()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_pBlock && m_pBlock->GetSize() >= kIvfHeaderSize)
        m_uPos = kIvfHeaderSize;
    m_nLastPts = 0;
    m_nClockAtUpdate = m_nStartClock = s_nVideoClock.load();
    m_nFrame = 0;
}

uint32_t VideoImpl::ReadFrame(uint64_t& uTimestamp)
{
    const uint32_t uSize = m_pBlock ? m_pBlock->GetSize() : 0;
    uint8_t header[kIvfFrameHeaderSize];
    uint32_t uHeader = 0;
    if (m_pBlock && m_uPos < uSize) {
        uHeader = std::min(kIvfFrameHeaderSize, uSize - m_uPos);
        if (m_pBlock->Read(m_uPos, header, uHeader))
            uHeader = 0;
        m_uPos += uHeader;
    }
    if (uHeader < kIvfFrameHeaderSize) {
        if (IsLogOn())
            TAV::g_LogSystem.Printf("VideoImpl::ReadFrame: read frame header size dont match IVF_FRAME_HDR_SZ. end of movie maybe...");
        // Ended unless destroyed meanwhile by the game thread.
        int32_t nState = m_nState.load();
        while (nState != kVideoDestroyed && !m_nState.compare_exchange_weak(nState, kVideoEnded)) {
        }
        return 0;
    }
    const uint32_t uFrameSize = TAV::LoadLE32(header);
    uTimestamp = uint64_t(TAV::LoadLE32(header + 4)) | uint64_t(TAV::LoadLE32(header + 8)) << 32;
    const uint32_t uLeft = uSize - m_uPos;
    // The size comes from the file: the buffer only grows for a frame that is really there.
    if (uFrameSize == 0 || uFrameSize > uLeft) {
        m_uPos += std::min(uFrameSize, uLeft);
        LogIncompleteFrame();
        return 0;
    }
    if (m_frame.size() < uFrameSize)
        m_frame.resize(uFrameSize);
    if (m_pBlock->Read(m_uPos, m_frame.data(), uFrameSize)) {
        m_uPos += uFrameSize;
        LogIncompleteFrame();
        return 0;
    }
    m_uPos += uFrameSize;
    return uFrameSize;
}

void VideoImpl::ReadAndDecodeFrame()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const bool bLate = Elapsed() - uint32_t(m_nLastPts) > kLateMs;
    int32_t nDropped = 0;
    uint32_t uSize = 0;
    for (;;) {
        uint64_t uTimestamp = 0;
        uSize = ReadFrame(uTimestamp);
        if (uSize == 0)
            return;
        const uint64_t uMs = m_uRate ? uTimestamp * m_uScale * 1000 / m_uRate : 0;
        m_nLastPts = int32_t(uint32_t(uMs));
        // Bit 0 of the frame tag is 1 for an inter frame.
        if (!bLate || (m_frame[0] & 1) == 0)
            break;
        ++nDropped;
    }
    if (nDropped && IsLogOn())
        TAV::g_LogSystem.Printf("VideoImpl::ReadAndDecodeFrame: skipped frames: %d", nDropped);
    if (!KeepsHeaderSize(m_frame.data(), uSize)) {
        // A key frame sets the decoder's picture size: a forged one of 16000 x 16000 would cost
        // hundreds of megabytes and seconds per frame, and the textures hold the header's size.
        if (IsLogOn())
            TAV::g_LogSystem.Printf(
                "VideoImpl::ReadAndDecodeFrame: failed to decode frame: key frame size differs from %d x %d", m_nWidth,
                m_nHeight);
    } else if (!PLAT::DecodeVp8(m_pDecoder, m_frame.data(), uSize) && IsLogOn())
        TAV::g_LogSystem.Printf("VideoImpl::ReadAndDecodeFrame: failed to decode frame: %s", PLAT::GetVp8Error(m_pDecoder));
    m_nFrame += nDropped + 1;
    m_bNewFrame = true;
}

bool VideoImpl::KeepsHeaderSize(const uint8_t* pFrame, uint32_t uSize) const
{
    // An inter frame (bit 0 of the frame tag set) keeps the size; a key frame states its width
    // and height in 14 bits each after the tag and the start code, above two scaling bits.
    if (pFrame[0] & 1)
        return true;
    if (uSize < kVp8KeyFrameHeaderSize)
        return false;
    return int32_t(TAV::LoadLE16(pFrame + 6) & 0x3FFF) == m_nWidth &&
           int32_t(TAV::LoadLE16(pFrame + 8) & 0x3FFF) == m_nHeight;
}

bool VideoImpl::IsDue(int32_t nNow)
{
    switch (m_nState.load()) {
    case kVideoStopped:
        m_nClockAtUpdate = m_nStartClock = nNow;
        return false;
    case kVideoPaused:
    case kVideoEnded:
    case kVideoDestroyed:
        // Elapsed play time stands still.
        m_nStartClock = int32_t(uint32_t(nNow) - Elapsed());
        m_nClockAtUpdate = nNow;
        return false;
    default: {
        const bool bDue = uint32_t(m_nLastPts) < Elapsed();
        m_nClockAtUpdate = nNow;
        return bDue;
    }
    }
}

bool VideoImpl::PrepareTextures()
{
    TAV::WaitForTask(this);
    if (!m_bNewFrame || m_nState.load() == kVideoDestroyed)
        return true;
    const uint32_t uWidths[3] = {uint32_t(m_nWidth), uint32_t(m_nWidth) / 2, uint32_t(m_nWidth) / 2};
    const uint32_t uHeights[3] = {uint32_t(m_nHeight), uint32_t(m_nHeight) / 2, uint32_t(m_nHeight) / 2};
    for (int i = 0; i < 3; ++i) {
        if (m_nTextures[i] >= 0)
            continue;
        m_nTextures[i] = g_pVideoDevice->CreateTexture(uWidths[i], uHeights[i], 1, kTextureFormat, kTextureUsage);
        if (m_nTextures[i] < 0) {
            if (IsLogOn())
                TAV::g_LogSystem.Printf("CreateTexture failed");
            return false;
        }
    }
    PLAT::Vp8Image image;
    if (PLAT::GetVp8Image(m_pDecoder, image)) {
        // The display size can differ from the header's; never upload more than the textures hold.
        const uint32_t uW = std::min(image.m_uWidth, uWidths[0]);
        const uint32_t uH = std::min(image.m_uHeight, uHeights[0]);
        g_pVideoDevice->UpdateTexture(m_nTextures[0], image.m_pPlanes[0], uW, uH, image.m_nStrides[0]);
        for (int i = 1; i < 3; ++i)
            g_pVideoDevice->UpdateTexture(m_nTextures[i], image.m_pPlanes[i], std::min((image.m_uWidth + 1) / 2, uWidths[i]),
                                          std::min((image.m_uHeight + 1) / 2, uHeights[i]), image.m_nStrides[i]);
    }
    m_bNewFrame = false;
    return true;
}

void VideoImpl::Free()
{
    PLAT::DestroyVp8Decoder(m_pDecoder);
    m_pDecoder = nullptr;
    m_pBlock.Reset();
    std::vector<uint8_t>().swap(m_frame);
    for (int32_t& nTexture : m_nTextures) {
        if (nTexture >= 0)
            g_pVideoDevice->ReleaseResource(nTexture);
        nTexture = -1;
    }
}

VideoImpl* Impl(Video* pVideo)
{
    return static_cast<VideoImpl*>(pVideo);
}

void MarkDestroyed(VideoImpl* pVideo)
{
    pVideo->m_nState = kVideoDestroyed;
    pVideo->m_nDestroyStamp = ++s_nDestroyCounter;
    s_bPurgeRequested = true;
}

// List lock held: waits for the video's decode, then frees it and drops it from the list.
void FreeVideoAt(size_t i)
{
    VideoImpl* pVideo = s_videos[i];
    TAV::WaitForTask(pVideo);
    s_videos.erase(s_videos.begin() + ptrdiff_t(i));
    delete pVideo;
}

}  // namespace

Video* CreateVideo(const char* szName, std::string& sError)
{
    TAV::IBlock* pRaw = nullptr;
    if (TAV::FS::OpenRead(szName, pRaw) || !pRaw) {
        (sError = s_szOpenFailed).append(": ").append(szName);
        return nullptr;
    }
    TAV::RefPtr<TAV::IBlock> pBlock(pRaw);
    pRaw->Release();  // OpenRead's own reference; pBlock holds one
    return CreateVideoFromBlock(szName, pBlock, sError);
}

Video* CreateVideoFromBlock(const char* szName, TAV::RefPtr<TAV::IBlock> pBlock, std::string& sError)
{
    VideoImpl* pVideo = new VideoImpl;
    if (!pVideo->Init(szName, pBlock, sError)) {
        delete pVideo;
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(s_ListLock);
    pVideo->m_uHandle = s_uNextHandle++;
    s_videos.push_back(pVideo);
    return pVideo;
}

Video* FindVideo(uint32_t uHandle)
{
    std::lock_guard<std::recursive_mutex> lock(s_ListLock);
    for (VideoImpl* pVideo : s_videos)
        if (pVideo->m_uHandle == uHandle)
            return pVideo->m_nState.load() == kVideoDestroyed ? nullptr : pVideo;
    return nullptr;
}

uint32_t GetVideoHandle(Video* pVideo)
{
    return Impl(pVideo)->m_uHandle;
}

void PlayVideo(Video* pVideo)
{
    Impl(pVideo)->m_nState = kVideoPlaying;
}

void PauseVideo(Video* pVideo)
{
    Impl(pVideo)->m_nState = kVideoPaused;
}

void StopVideo(Video* pVideo)
{
    Impl(pVideo)->m_nState = kVideoStopped;
    Impl(pVideo)->Rewind();
}

void DestroyVideo(Video* pVideo)
{
    MarkDestroyed(Impl(pVideo));
}

int32_t GetVideoState(Video* pVideo)
{
    return Impl(pVideo)->m_nState.load();
}

int32_t GetVideoFrame(Video* pVideo)
{
    return pVideo ? Impl(pVideo)->m_nFrame : -1;
}

void UpdateVideos(int32_t nNow)
{
    s_nVideoClock = nNow;
    std::lock_guard<std::recursive_mutex> lock(s_ListLock);
    for (size_t i = 0; i < s_videos.size();) {
        VideoImpl* pVideo = s_videos[i];
        TAV::WaitForTask(pVideo);
        if (pVideo->m_nState.load() == kVideoDestroyed && pVideo->m_nDestroyStamp.load() <= s_nSafeStamp.load()) {
            FreeVideoAt(i);
            continue;
        }
        // At most one decode per video is in flight: the next update waits for it first.
        if (pVideo->IsDue(nNow))
            TAV::g_CPUTaskQueue.Push(pVideo);
        ++i;
    }
}

void StopVideos()
{
    std::lock_guard<std::recursive_mutex> lock(s_ListLock);
    for (VideoImpl* pVideo : s_videos)
        MarkDestroyed(pVideo);
    while (!s_videos.empty())
        FreeVideoAt(s_videos.size() - 1);
}

void NotifyVideoEnds()
{
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return;
    std::lock_guard<std::recursive_mutex> lock(s_ListLock);
    // By index: "videoOnEnd" may create videos.
    for (size_t i = 0; i < s_videos.size(); ++i) {
        VideoImpl* pVideo = s_videos[i];
        if (pVideo->m_nState.load() != kVideoEnded)
            continue;
        const int nTop = lua_gettop(L);
        ORB::LuaPrepareCall(nullptr, L, "videoOnEnd");
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(pVideo->m_uHandle)));
        ORB::LuaCall(1, L, "videoOnEnd", 0);
        lua_settop(L, nTop);
    }
}

void ServeVideoPurge()
{
    if (s_bPurgeRequested.exchange(false))
        s_nSafeStamp = s_nDestroyCounter.load();
}

bool IsVideoPurgeRequested()
{
    return s_bPurgeRequested.load();
}

int32_t GetVideoCount()
{
    std::lock_guard<std::recursive_mutex> lock(s_ListLock);
    return int32_t(s_videos.size());
}

}  // namespace GX
