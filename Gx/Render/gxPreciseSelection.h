// Precise selection: the objects the mouse ray touches get small selection ids while a frame is built, and the stencil value read back under the mouse pixel decodes into the object drawn there.
#pragma once

#include "Tav/Core/crVecMath.h"

#include <cstdint>
#include <vector>

namespace ORB {
struct GameObject;
}

namespace GX {

struct View;
class RenderDevice;

// Slots a bucket holds; the stencil keeps six bits of an id (2 × (slot + 1)) and the decode
// reads five, so only the first 31 registrations can be told apart: later ones keep id 255.
constexpr int32_t kSelectionSlots = 31;
// The id of an object that cannot be picked.
constexpr uint8_t kNotSelectable = 255;

// The mouse ray of the frame in build: origin (the eye, metres) and unit direction.
struct SelectionRay {
    TAV::Vec3f m_vOrigin{0, 0, 0};
    TAV::Vec3f m_vDir{0, 0, 1};
};

// The ray through normalised device coordinates (x, y; y grows downward) of a view's camera.
SelectionRay ComputeSelectionRay(const View& view, float x, float y);
// Whether the ray touches the sphere: not when its centre lies behind the origin by more than
// its radius, even though the ray's line passes through it.
bool RayHitsSphere(const SelectionRay& ray, const TAV::Vec3f& centre, float fRadius);

// Starts a frame build: flips the registration bucket, empties it, takes the mouse ray of the
// view (a null view keeps the last ray) and the editor's group filter of this frame.
void BeginPreciseSelectionFrame(const View* pView);
// The same with an explicit ray (the mouse in normalised coordinates already applied).
void BeginPreciseSelectionFrame(const SelectionRay& ray);
// From the collection of a selection scene, any thread: id becomes 2 × (slot + 1) for a
// selectable object (efSelectable; while editing any but particles) whose sphere the ray
// touches and that passes the group filter, while the bucket has a free slot; 255 otherwise.
// The first refused registration of a frame is reported once.
void RegisterSelectable(const float (&sphere)[4], uint8_t& id, ORB::GameObject* pObject);
// The frame's registrations become what the resolve decodes against (end of frame preparation).
void PublishPreciseSelectionBucket();
// The pixel read under the mouse: its top 8-bit channel holds the id's bits 2-7 as the stencil
// kept them; no object for 0, a slot beyond the registrations or a pixel outside the target.
void DecodePreciseSelection(uint32_t uPixel);
// No object (a mouse outside the target, precise selection off).
void ClearPreciseSelection();
// The object the last resolve found, when gx.EnablePreciseSelection is on and it is still live.
ORB::GameObject* GetPreciseSelectionObject();
// Registrations in the bucket being built (may exceed the slots).
int32_t GetPreciseSelectionCount();

// Whether gx.EnablePreciseSelection has the bit of view index nView.
bool IsPreciseSelectionView(int32_t nView);

// Engine boot: the effect "PreciseSelection.fx", the point's vertex declaration and, on
// Direct3D 11, the one-pixel read-back texture.
void InitPreciseSelection(RenderDevice& device);
// Engine shutdown: the declaration and read-back texture are released, the effect forgotten.
void ReleasePreciseSelection(RenderDevice& device);
// The pixel of a w x h target under normalised device coordinates (x, y; y grows downward);
// false for a pixel outside the target or on its last row or column.
bool GetPreciseSelectionPixel(int32_t nWidth, int32_t nHeight, float x, float y, int32_t& px, int32_t& py);
// After the opaque pass: one point at the mouse pixel reads the stencil's id bits of the main
// depth target hDepth into the top channel of colour target 0, under a one-pixel scissor. The
// pixel is read back at once, except on Direct3D 11 where ReadPreciseSelection maps it at the
// frame's end. Without the effect or with gx.EnablePreciseSelection 0 the result is cleared.
void ResolvePreciseSelection(RenderDevice& device, int32_t hDepth, float fMouseX, float fMouseY);
// The engine's resolve: the process's device and main depth target, the mouse of the terminal.
void ResolvePreciseSelection();
// Direct3D 11: decodes the read-back texture's pixel (no object when it cannot be mapped).
void ReadPreciseSelection(RenderDevice& device);

}  // namespace GX
