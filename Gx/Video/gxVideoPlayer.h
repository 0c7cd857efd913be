// The video player: IVF/VP8 videos decoded on the CPU task queue, their per-frame update and texture upload, end notices, and the video functions of UIL.
#pragma once
#include <cstdint>
#include <string>

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRefCount.h"
#include "Tav/Core/crTasks.h"

struct lua_State;

namespace TAV {
class IBlock;
}

namespace GX {

// A video as the interface's renderer draws it. Its task's Run reads and decodes the next due
// frame (skipping to the next key frame when playback is late).
class Video : public TAV::Task {
public:
    // Render thread: sets the Y, Cb and Cr textures on the shader's "tex_Y", "tex_Cb" and
    // "tex_Cr" parameters, or no texture on each when bEnable is false.
    virtual void BindTextures(int32_t nShader, bool bEnable) = 0;
    // Width and height as a 2-D point.
    virtual TAV::Point GetSize() = 0;
    // Render thread, before drawing: uploads a newly decoded frame. False when a texture cannot
    // be created (the frame is then not drawn).
    virtual bool PrepareTextures() = 0;
    virtual const char* GetName() = 0;
};

// Video states.
enum EVideoState : int32_t {
    kVideoStopped = 0,
    kVideoPlaying = 1,
    kVideoPaused = 2,
    kVideoEnded = 3,
    kVideoDestroyed = 4,
};

// Creates a video over the file (engine path), stopped, with its first frame decoded; null on
// failure with the report text ("<category>: <detail>") in sError.
Video* CreateVideo(const char* szName, std::string& sError);
// The same over a block already open (szName only names the video).
Video* CreateVideoFromBlock(const char* szName, TAV::RefPtr<TAV::IBlock> pBlock, std::string& sError);
// Script-visible handles: a live, not destroyed video of that handle, else null.
Video* FindVideo(uint32_t uHandle);
uint32_t GetVideoHandle(Video* pVideo);
void PlayVideo(Video* pVideo);
void PauseVideo(Video* pVideo);
// Rewinds: stopped, at the first frame, elapsed 0.
void StopVideo(Video* pVideo);
// Marks the video destroyed and asks the interface to purge its caches; it is freed by a later
// UpdateVideos once the interface has recorded a frame without it.
void DestroyVideo(Video* pVideo);
int32_t GetVideoState(Video* pVideo);
// Frames read since the start, skipped ones included.
int32_t GetVideoFrame(Video* pVideo);

// Render thread, each frame, with the video clock now (ms): frees destroyed videos the
// interface no longer uses and queues the decode of each video whose frame is due.
void UpdateVideos(int32_t nNow);
// Render shut-down: destroys and frees every video at once.
void StopVideos();
// Game thread, each tick, script lock held: calls the script function "videoOnEnd" with every
// ended video.
void NotifyVideoEnds();
// The interface's recording: serves a pending purge request by moving the safe stamp up to the
// destroy counter, so videos destroyed before this frame may be freed.
void ServeVideoPurge();
// Whether a destroyed video waits for the interface to record a frame without it.
bool IsVideoPurgeRequested();
int32_t GetVideoCount();

// The interface's video drawing command (box, video, two integers). The default stands for a
// process without the interface's drawing library: nothing drawn.
class IVideoDrawer {
public:
    virtual ~IVideoDrawer() = default;
    virtual void Draw(const TAV::Box& box, Video* pVideo, int32_t nA, int32_t nB);
};
// The drawing in use; null puts the default back. Whoever sets it must outlive the setting.
void SetVideoDrawer(IVideoDrawer* pDrawer);
IVideoDrawer& GetVideoDrawer();
// Whether a drawing other than the default is set.
bool HasVideoDrawer();

// Registers the ten video functions in the table UIL (created when missing).
void LuaRegisterVideo(lua_State* L);

}  // namespace GX
