// Object property overrides: the custom-data integers and the deposition, z-clip, alpha-reference and particle settings packed into them.
#include "Orb/World/GameObject.h"

#include "Orb/World/EngineServices.h"
#include "Orb/World/ObjectAppearance.h"
#include "Tav/Core/crPoint.h"

#include <cstring>

namespace ORB {

namespace {

// Byte k counts from the lowest, 0 to 3. The unsigned cast keeps the shift from dragging the sign
// bit in, so the result is 0..255.
uint32_t ByteOf(int32_t v, int k)
{
    return (uint32_t(v) >> (8 * k)) & 0xFF;
}

// Replaces one byte and keeps the other three, which may hold unrelated settings. nByte is cut to
// eight bits: setters passing value + 1 can store 0..254, while -1 gives byte 0 and so brings the
// default back.
void SetByte(int32_t& v, int k, int32_t nByte)
{
    const uint32_t uMask = 0xFFu << (8 * k);
    v = int32_t((uint32_t(v) & ~uMask) | ((uint32_t(nByte) & 0xFF) << (8 * k)));
}

// A stored byte (value + 1) or the default when the byte is 0.
int32_t Packed(int32_t v, int k, int32_t nDefault)
{
    const uint32_t b = ByteOf(v, k);
    return b ? int32_t(b) - 1 : nDefault;
}

}  // namespace

// The table starts with one empty entry, so index 0 can stand for no deposition and real types
// begin at 1. Callers get the shared vector itself, not a copy.
std::vector<DepositionType>& GetDepositionTypes()
{
    static std::vector<DepositionType> s_types(1);
    return s_types;
}

// A missing block and an index out of range both give 0, the same as a stored 0.
int32_t GameObject::GetCustomData(int nIndex) const
{
    const ComponentCustomData* c = const_cast<GameObject*>(this)->GetComponentCustomData();
    return c && nIndex >= 0 && nIndex < CustomDataCount ? c->m_custom[nIndex] : 0;
}

bool GameObject::SetCustomData(int nIndex, int32_t nValue)
{
    ComponentCustomData* c = GetComponentCustomData();
    if (!c || nIndex < 0 || nIndex >= CustomDataCount)
        return false;
    c->m_custom[nIndex] = nValue;
    // Bit nIndex + 1 marks the value as changed, bit 0 being the name's. Bit 11 + nIndex marks a
    // value holding an interned string, which persistence writes as 0; a plain integer must clear
    // it or it would be lost on saving. Index 2 sets 0x8 and clears 0x2000.
    c->m_changed = (c->m_changed | (1u << (nIndex + 1))) & ~(1u << (11 + nIndex));
    return true;
}

TAV::StrID GameObject::GetParSystem()
{
    const ComponentCustomData* c = GetComponentCustomData();
    return c && (m_classFlags & cfParticles) ? c->m_id : TAV::StrID();
}

bool GameObject::SetParSystem(TAV::StrID name)
{
    ComponentCustomData* c = GetComponentCustomData();
    if (!c || !(m_classFlags & cfParticles))
        return false;
    c->m_changed |= 1;
    c->m_id = name;
    // The system runs on the game clock or the real-time clock as its definition says, and starts
    // at that clock's time of the current frame.
    IParticleServices& particles = GetEngineServices().Particles();
    uint32_t uFlags = 0;
    if (!particles.FindParticleSystem(name, uFlags)) {
        // An unknown name stays stored but gets start time 0 and leaves the clock flag alone. The
        // empty name also ends here and counts as success, since it removes the system.
        c->m_custom[0] = 0;
        return name.IsEmpty();
    }
    const bool bGameClock = (uFlags & kParticlesGameTimeAnimated) != 0;
    if (bGameClock)
        ClearGameFlags(gofRealTimeAnim);
    else
        SetGameFlags(gofRealTimeAnim);
    c->m_custom[0] = particles.GetFrameTime(bGameClock);
    return true;
}

// Returns the stored index even when the table has no such entry; the name is then "None".
// Otherwise the name is the path after its last slash of either kind, extension included.
int32_t GameObject::GetDepositionType(std::string& name)
{
    const ComponentCustomData* c = GetComponentCustomData();
    const int32_t nIndex = c ? c->m_custom[2] : 0;
    const std::vector<DepositionType>& types = GetDepositionTypes();
    const std::string* pPath = nIndex >= 0 && size_t(nIndex) < types.size() ? &types[size_t(nIndex)].m_Path : nullptr;
    if (!pPath || pPath->empty()) {
        name = "None";
    } else {
        const size_t uCut = pPath->find_last_of("\\/");
        name = uCut == std::string::npos ? *pPath : pPath->substr(uCut + 1);
    }
    return nIndex;
}

void GameObject::SetDepositionType(const char* szName)
{
    ComponentCustomData* c = GetComponentCustomData();
    if (!g_nGxEnableDeposition.m_nValue || !c)
        return;
    int32_t nIndex = 0;
    if (szName && *szName && std::strcmp(szName, "None") != 0) {
        const std::vector<DepositionType>& types = GetDepositionTypes();
        // The first path containing szName wins, and the match is case-sensitive. Starting at 1
        // skips the empty entry; no match leaves 0, the same as "None".
        for (size_t i = 1; i < types.size() && !nIndex; ++i)
            if (types[i].m_Path.find(szName) != std::string::npos)
                nIndex = int32_t(i);
    }
    c->m_custom[2] = nIndex;
    c->m_changed |= 0x8;
    if (nIndex)
        SetGameFlags(gofDeposition | gofDirtyVisuals | gofMaterialChanged);
    else {
        ClearGameFlags(gofDeposition);
        SetGameFlags(gofDirtyVisuals | gofMaterialChanged);
    }
}

// The scale sits in the top byte of value 3. An unset byte reads as 10, but an object without the
// block gives 0.
int32_t GameObject::GetDepositionScale()
{
    const ComponentCustomData* c = GetComponentCustomData();
    return c ? Packed(c->m_custom[3], 3, 10) : 0;
}

void GameObject::SetDepositionScale(int32_t nScale)
{
    if (ComponentCustomData* c = GetComponentCustomData()) {
        SetByte(c->m_custom[3], 3, nScale + 1);
        SetGameFlags(gofDirtyVisuals);
    }
}

TAV::Point GameObject::GetDepositionAxis()
{
    const ComponentCustomData* c = GetComponentCustomData();
    if (!c)
        return TAV::Point(0, 0, 0);
    const int32_t b0 = int32_t(ByteOf(c->m_custom[4], 0)), b1 = int32_t(ByteOf(c->m_custom[4], 1));
    // Two zero bytes mean unset. No stored direction collides with them: x = y = -127 would be
    // longer than the length of 127 that the setter scales to.
    if (b0 == 0 && b1 == 0)
        return TAV::Point(0, 0, 4096);
    const int32_t x = b0 - 127, y = b1 - 127;
    // Packing rounds x and y, so their squares may pass 127² a little: the direction is then
    // horizontal.
    const int32_t nSquare = 16129 - x * x - y * y;
    TAV::Point axis(x, y, nSquare < 0 ? 0 : int32_t(TAV::Sqrt(uint32_t(nSquare))));
    axis.SetLen(4096);
    return axis;
}

void GameObject::SetDepositionAxis(const TAV::Point& axisIn)
{
    ComponentCustomData* c = GetComponentCustomData();
    if (!c)
        return;
    TAV::Point axis = axisIn;
    // The sign of z is not stored and the getter rebuilds it as zero or positive, so a downward
    // tilt is flattened to horizontal.
    if (axis.z < 0)
        axis.z = 0;
    // A downward axis has become the zero vector: it stays zero (stored as the upright axis), as
    // SetLen would turn it along y.
    if (axis != TAV::Point(0, 0, 0))
        axis.SetLen(127);
    // The offset 127 maps -127..127 to 0..254. The axis (4096, 0, 0) becomes (127, 0, 0), stored
    // as bytes 254 and 127.
    SetByte(c->m_custom[4], 0, axis.x + 127);
    SetByte(c->m_custom[4], 1, axis.y + 127);
    SetGameFlags(gofDirtyVisuals);
}

// Start and end are the low bytes of value 5; the curve is byte 2 of value 4, above the two axis
// bytes. Without the block all three are 0, not the defaults.
void GameObject::GetDepositionFade(int32_t& nStart, int32_t& nEnd, int32_t& nCurve)
{
    const ComponentCustomData* c = GetComponentCustomData();
    if (!c) {
        nStart = nEnd = nCurve = 0;
        return;
    }
    nStart = Packed(c->m_custom[5], 0, 40);
    nEnd = Packed(c->m_custom[5], 1, 60);
    nCurve = Packed(c->m_custom[4], 2, 10);
}

void GameObject::SetDepositionFade(int32_t nStart, int32_t nEnd, int32_t nCurve)
{
    if (ComponentCustomData* c = GetComponentCustomData()) {
        SetByte(c->m_custom[5], 0, nStart + 1);
        SetByte(c->m_custom[5], 1, nEnd + 1);
        SetByte(c->m_custom[4], 2, nCurve + 1);
        SetGameFlags(gofDirtyVisuals);
    }
}

// Start is the top byte of value 5 and end the one below it. Without the block the zero word
// yields the defaults 60 and 40.
void GameObject::GetDepositionAlpha(int32_t& nStart, int32_t& nEnd)
{
    const ComponentCustomData* c = GetComponentCustomData();
    const int32_t v = c ? c->m_custom[5] : 0;
    nStart = Packed(v, 3, 60);
    nEnd = Packed(v, 2, 40);
}

void GameObject::SetDepositionAlpha(int32_t nStart, int32_t nEnd)
{
    if (ComponentCustomData* c = GetComponentCustomData()) {
        SetByte(c->m_custom[5], 3, nStart + 1);
        SetByte(c->m_custom[5], 2, nEnd + 1);
    }
}

void GameObject::GetDepositionNoise(int32_t& nScale, int32_t& nStart, int32_t& nEnd, int32_t& nCurve)
{
    const ComponentCustomData* c = GetComponentCustomData();
    const int32_t v = c ? c->m_custom[6] : 0;
    nScale = Packed(v, 0, 10);
    nStart = Packed(v, 1, 0);
    nEnd = Packed(v, 2, 1);
    nCurve = Packed(v, 3, 10);
}

void GameObject::SetDepositionNoise(int32_t nScale, int32_t nStart, int32_t nEnd, int32_t nCurve)
{
    ComponentCustomData* c = GetComponentCustomData();
    if (!c)
        return;
    // The four settings fill the whole integer, so it is built from 0 with no old bytes to keep.
    // The arguments 10, 0, 1, 10 give 0x0B02010B.
    int32_t v = 0;
    SetByte(v, 0, nScale + 1);
    SetByte(v, 1, nStart + 1);
    SetByte(v, 2, nEnd + 1);
    SetByte(v, 3, nCurve + 1);
    c->m_custom[6] = v;
    c->m_changed |= 0x80;
}

int32_t GameObject::GetZClip()
{
    const ComponentCustomData* c = GetComponentCustomData();
    return c ? c->m_custom[7] : 0;
}

void GameObject::SetZClip(int32_t nValue)
{
    if (ComponentCustomData* c = GetComponentCustomData()) {
        c->m_custom[7] = nValue;
        c->m_changed |= 0x100;
    }
    SetGameFlags(gofDirtyVisuals);
}

// Reads value 2 as the end time, the low byte of value 3 as the target, value 4 as the start time
// and value 5 as the start value. The deposition getters read these same integers in another
// layout.
int32_t GameObject::GetAlphaRef(int32_t nTime)
{
    const ComponentCustomData* c = GetComponentCustomData();
    if (!c)
        return 0;
    const int64_t nEnd = c->m_custom[2], nTarget = ByteOf(c->m_custom[3], 0);
    const int64_t nStartTime = c->m_custom[4], nStart = c->m_custom[5];
    if (nTime >= nEnd || nEnd == nStartTime)
        return int32_t(nTarget);
    // Linear blend in 64 bits, so the product cannot overflow. From 0 to 200 over 1000..1500, time
    // 1250 gives 200 * 250 / 500 = 100.
    return int32_t((nStart + (nTarget - nStart) * (nTime - nStartTime) / (nEnd - nStartTime)) & 0xFF);
}

void GameObject::SetAlphaRef(int32_t nValue, int32_t nDuration)
{
    ComponentCustomData* c = GetComponentCustomData();
    if (!c)
        return;
    if (nDuration > 0) {
        const int32_t now = GetTime();
        // The current value must be taken before the times and target change, because GetAlphaRef
        // computes it from them. A fade interrupted at 100 thus continues from 100 without a jump.
        c->m_custom[5] = GetAlphaRef(now);
        c->m_custom[2] = now + nDuration;
        c->m_custom[4] = now;
        SetByte(c->m_custom[3], 0, nValue);
        UpdateVisualAnimFlag();
    } else {
        c->m_custom[3] = nValue;
        // End time 0 makes GetAlphaRef return the target for any time from 0 on.
        c->m_custom[2] = 0;
        SetGameFlags(gofDirtyVisuals);
    }
}

}  // namespace ORB
