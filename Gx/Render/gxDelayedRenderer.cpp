// Delayed debug shape queue: lines, spheres, boxes, cones and axis crosses put in while a frame is built, one list per frame parity, discarded once that frame is drawn.
#include "Gx/Render/gxDelayedRenderer.h"

namespace GX {

// Queues debug shapes in one process-wide instance holding two lists, so one frame can be filled
// while the other is drawn. Each adder packs its arguments into a DelayedShape and hands it to
// Append, which picks the list by build parity. The drawing side copies a list with Snapshot and
// later empties it with Clear; one mutex guards both lists.
DelayedRenderer& DelayedRenderer::Get()
{
    static DelayedRenderer s_Instance;
    return s_Instance;
}

void DelayedRenderer::Append(const DelayedShape& s)
{
    std::lock_guard lock(m_Lock);
    // The index stays 0 or 1 because SetBuildParity masks what it stores.
    m_Lists[m_nBuildParity.load(std::memory_order_acquire)].push_back(s);
}

void DelayedRenderer::AddLine(const TAV::Vec3f& a, const TAV::Vec3f& b, uint32_t color)
{
    DelayedShape s;
    s.kind = DelayedShape::Line;
    s.data[0] = a.x, s.data[1] = a.y, s.data[2] = a.z;
    s.data[3] = b.x, s.data[4] = b.y, s.data[5] = b.z;
    s.color = color;
    // Lines take no depth argument and are always depth-tested.
    s.depthTest = 1;
    Append(s);
}

void DelayedRenderer::AddSphere(const TAV::Spheref& sphere, uint32_t color, bool depthTest)
{
    DelayedShape s;
    s.kind = DelayedShape::Sphere;
    s.data[0] = sphere.vCentre.x, s.data[1] = sphere.vCentre.y, s.data[2] = sphere.vCentre.z;
    s.data[3] = sphere.fRadius;
    s.color = color;
    s.depthTest = depthTest ? 1 : 0;
    Append(s);
}

void DelayedRenderer::AddBox(const TAV::Vec3f& cornerA, const TAV::Vec3f& cornerB, const TAV::Matrix44& m, uint32_t color,
                             bool depthTest)
{
    DelayedShape s;
    s.kind = DelayedShape::Box;
    s.data[0] = cornerA.x, s.data[1] = cornerA.y, s.data[2] = cornerA.z;
    s.data[3] = cornerB.x, s.data[4] = cornerB.y, s.data[5] = cornerB.z;
    s.matrix = m;
    s.color = color;
    s.depthTest = depthTest ? 1 : 0;
    Append(s);
}

void DelayedRenderer::AddCone(float range, float coneAngle, const TAV::Matrix44& m, uint32_t color, bool depthTest)
{
    DelayedShape s;
    s.kind = DelayedShape::Cone;
    s.data[0] = range;
    // The angle goes in word 3; words 1 and 2 keep their zero defaults.
    s.data[3] = coneAngle;
    s.matrix = m;
    s.color = color;
    s.depthTest = depthTest ? 1 : 0;
    Append(s);
}

void DelayedRenderer::AddAxes(const TAV::Matrix44& m, float size, bool depthTest)
{
    // No colour is passed in, so the shape's colour field stays 0.
    DelayedShape s;
    s.kind = DelayedShape::Axes;
    s.data[0] = size;
    s.matrix = m;
    s.depthTest = depthTest ? 1 : 0;
    Append(s);
}

void DelayedRenderer::Clear(int32_t parity)
{
    std::lock_guard lock(m_Lock);
    // The mask accepts a running frame number as well: 7 selects list 1.
    m_Lists[parity & 1].clear();
}

std::vector<DelayedShape> DelayedRenderer::Snapshot(int32_t parity) const
{
    std::lock_guard lock(m_Lock);
    // Returns a copy made under the lock, so the caller can iterate while adders grow the list.
    // Switch the build parity first: a shape added to this list after the copy is absent from it,
    // and Clear then discards that shape.
    return m_Lists[parity & 1];
}

} // namespace GX
