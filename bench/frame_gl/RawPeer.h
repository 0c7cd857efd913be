// The hand-written peer of the whole frame: the sample's picture drawn in plain OpenGL 3.2 the way
// a careful programmer would, from the draws of the engine's recorded frame (the same meshes,
// terrain patches, textures, cameras and lights), with its own shaders, targets and passes:
// the four sun cascades into one depth atlas, the lake's reflection, the surfaces' normals and
// colours, one full-screen pass lighting them with the sun's shadow, the ambient and the lamp (the
// warm tint applied as it writes) before the sky, one copy of the scene for the lake's refraction,
// the lake and the particles, the interface, and the present.
#pragma once

#include <string>
#include <vector>

#include "RawPeerScene.h"

namespace FRAMEGL {

// The peer's passes, in their order.
enum RawPass : int {
    kRawAtlas,
    kRawReflection,
    kRawSurfaces,
    kRawLighting,
    kRawCopy,
    kRawWater,
    kRawInterface,
    kRawPresent,
    kRawPassCount,
    // Engine passes the peer has no counterpart of.
    kRawFrameStart = -1,
    kRawPost = kRawPassCount,
};
const char* RawPassName(int nPass);

class RawPeer
{
public:
    RawPeer();
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Builds the peer from the engine's draws and the names of its passes' targets, in the peer's own
    // context (current). False, with the reason, when the frame holds what the peer cannot draw.
    bool Build(const std::vector<DrawSnapshot>& draws, const std::vector<std::string>& engineTargets, int nWidth,
               int nHeight, std::string& sWhy);
    // Which of the peer's passes each engine pass corresponds to (kRawFrameStart, kRawPost or a pass).
    const std::vector<int>& EngineGroups() const;
    // Draws one frame into the window's back buffer; pfnMark (when given) at the start of each pass.
    void DrawFrame(void (*pfnMark)());
    // The peer's draws and programs, for the report.
    int DrawCount() const;
    int ProgramCount() const;
    // Draws left out because the peer has no counterpart of their kind (reported).
    const std::vector<std::string>& Skipped() const;

private:
    struct Impl;
    Impl* m_pImpl;
};

}  // namespace FRAMEGL
