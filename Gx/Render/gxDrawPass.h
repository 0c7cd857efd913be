// The draw passes of a frame: the one interface of the renderers the engine draws a frame through (deferred lighting, terrain, water, grass, post-processing, particles, minimap, interface, the map editor's brush) and the ordered list they register into at start-up.
#pragma once

#include <cstdint>
#include <vector>

namespace GX {

struct FrameConstants;
struct TFrameDescr;
struct TSceneDescr;

// The drawing steps of a frame, in the frame's order. The engine runs the passes of a step where
// Engine::DrawFrame and the scene steps of Engine::RenderScene name it, and the deferred scene's
// pass those of the steps inside it, each step's passes in their order of registration. The work
// of a view before its scenes is the passes' BeginFrame.
enum class DrawStep : uint8_t {
    // For every scene drawn (the reflection's, then the main one).
    DeferredScene,   // a deferred scene's G-buffer, lights and composition
    SunShadowMask,   // inside it: the sun-shadow mask, after its lights, before its composition
    ForwardTerrain,  // a forward scene's terrain and the horizon's seabed, before its sky
    Water,          // a main scene's water and the terrain's overlays, after its opaque queue
    SortedGrass,    // a deferred scene's alpha-blended grass, between its sorted queue kinds
    EditorBrush,    // a main scene's brush preview, after its queue
    // Once per drawn view, after its scenes.
    PostProcess,  // the view's post-processing chain
    Text,         // the debug text over the view
    Interface,    // the interface over the back buffer: the last view's, and a direct frame's
    Count
};

// Where a pass's work before a view's scenes (BeginFrame) stands in the frame's beginning. The
// list keeps its passes in this order, within a phase in their order of registration, so the
// order a frame begins in does not depend on which renderer was installed first.
enum class BeginPhase : uint8_t {
    OpenLists,   // lists the rest of the frame adds to open first (the debug text's)
    Upload,      // then the vertices the scenes draw go up (the particles')
    OwnTargets,  // then layers drawn into targets of their own (the minimap's objects): they
                 // leave another target bound, so they go after the uploads
    None,        // passes without work there
};

// What a pass draws with. The frame is null in a direct frame (the interface step only); the
// scene and its constants are set at the scene steps only, never when a frame begins.
struct DrawPassArgs {
    TFrameDescr* m_pFrame = nullptr;
    TSceneDescr* m_pScene = nullptr;
    const FrameConstants* m_pConstants = nullptr;  // the scene's block of the frame drawn
    int32_t m_nParity = 0;                         // the frame parity drawn
};

// The arguments of a pass drawn at a scene step (a null scene: when a frame begins or after the
// scenes), the scene's block taken from the parity drawn.
DrawPassArgs MakeDrawPassArgs(TFrameDescr* pFrame, TSceneDescr* pScene, int32_t nParity);

// One step of the frame owned by a renderer the engine draws but does not own. The engine calls
// it on the main thread, with the device current.
class IDrawPass {
public:
    virtual ~IDrawPass() = default;
    // A short name for logs and tests; a literal.
    virtual const char* GetName() const = 0;
    // The pass's device resources: right after the engine's device is adopted, and at shut-down
    // while the device is still there.
    virtual void SetUp() {}
    virtual void TearDown() {}
    // The pass's work once per drawn view, before its scenes (the frame and parity are set), at
    // its phase of the frame's beginning.
    virtual BeginPhase GetBeginPhase() const { return BeginPhase::None; }
    virtual void BeginFrame(const DrawPassArgs&) {}
    // Draws the pass's part of the frame at the step it was registered at.
    virtual void Draw(const DrawPassArgs&) {}
};

// The passes of the frame, in the order of their begin phases (within one, the order they first
// registered), and by drawing step. A pass registered at several steps draws at each of them.
class DrawPassList {
public:
    // Adds a pass that draws at no step: its work is set-up, tear-down and the begin of frames.
    void Register(IDrawPass* pPass);
    // Appends a pass to a step; a pass already registered at that step stays where it is.
    void Register(DrawStep eStep, IDrawPass* pPass);
    // Takes a pass out of the list and every step it was registered at.
    void Unregister(IDrawPass* pPass);
    // The pass registered at a step under that name; null when there is none.
    IDrawPass* Find(DrawStep eStep, const char* szName) const;
    // Every pass once, in the list's order.
    const std::vector<IDrawPass*>& Passes() const { return m_Passes; }
    // SetUp, BeginFrame, TearDown of every pass once, in the list's order.
    void SetUp() const;
    void BeginFrame(const DrawPassArgs& args) const;
    void TearDown() const;
    // Runs the passes of one step in their order.
    void Draw(DrawStep eStep, const DrawPassArgs& args) const;

private:
    std::vector<IDrawPass*> m_Passes;
    std::vector<IDrawPass*> m_Steps[size_t(DrawStep::Count)];
};

// The process's frame passes; the renderers' installers register into it at start-up, tests
// copy it and put the copy back.
DrawPassList& GetDrawPasses();

}  // namespace GX
