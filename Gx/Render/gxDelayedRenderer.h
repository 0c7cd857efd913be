// Delayed debug shape queue: lines, spheres, boxes, cones and axis crosses put in while a frame is built, one list per frame parity, discarded once that frame is drawn.
#pragma once

#include "Tav/Core/crVecMath.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace GX {

// One queued shape. data holds kind 0 the two end points, kind 1 centre and radius, kind 2 the two corners,
// kind 3 the range (word 0) and cone angle (word 3), kind 5 the size (word 0).
struct DelayedShape {
    enum Kind : int32_t { Line = 0, Sphere = 1, Box = 2, Cone = 3, Axes = 5 };
    int32_t kind = Line;
    float data[6] = {};
    float plane[4] = {};
    TAV::Matrix44 matrix = {};
    uint32_t color = 0;
    uint8_t depthWrite = 0;
    uint8_t depthTest = 0;
};

class DelayedRenderer {
public:
    static DelayedRenderer& Get();

    // Adders: any thread, under the debug-draw lock, into the list of the build parity.
    void AddLine(const TAV::Vec3f& a, const TAV::Vec3f& b, uint32_t color);
    void AddSphere(const TAV::Spheref& sphere, uint32_t color, bool depthTest);
    void AddBox(const TAV::Vec3f& cornerA, const TAV::Vec3f& cornerB, const TAV::Matrix44& m, uint32_t color, bool depthTest);
    void AddCone(float range, float coneAngle, const TAV::Matrix44& m, uint32_t color, bool depthTest);
    void AddAxes(const TAV::Matrix44& m, float size, bool depthTest);

    // Empties one parity's list; the render thread calls it once that parity's frame is drawn.
    void Clear(int32_t parity);

    void SetBuildParity(int32_t parity) { m_nBuildParity.store(parity & 1, std::memory_order_release); }
    std::vector<DelayedShape> Snapshot(int32_t parity) const;

private:
    void Append(const DelayedShape& s);

    mutable std::mutex m_Lock;
    std::vector<DelayedShape> m_Lists[2];
    std::atomic<int32_t> m_nBuildParity{0};
};

} // namespace GX
