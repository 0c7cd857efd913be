// Skinning: 200 animated objects of a 60-bone skeleton playing two blended channels of 16-bit keys, animated by the engine and their 5,000 packed vertices skinned through its palette, against a plain scalar animation and skinning loop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Gx/Anim/gxAnimRenderObj.h"
#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectPersist.h"
#include "RatioReporter.h"
#include "support/SkinnedObjects.h"
#include "support/StateEntity.h"
#include "support/WorldPools.h"

namespace {

// Animates and skins the same crowd in two ways and prints the rates and the ratio of their times.
// Random tracks from one seeded generator are copied into engine animations and also read directly
// by PeerAnimate, so both sides interpolate identical keys. Each side yields a palette of 12
// floats per bone, which then goes through the same GatherRows and Skin; a whole-frame difference
// therefore comes from the animation step, which is also timed alone. The timing lambdas in main
// share the output buffers, while each side keeps its own clock.
constexpr int kObjects = 200;
constexpr int kBones = 60;
constexpr int kVertices = 5000;
constexpr int kKeys = 31;  // 30 frames a second over one second
constexpr int kRounds = 7;
// Seconds per unit of stored key time: key 15 lies at 0.5 s and the last key, 30, at 1.0 s. The
// peer samples from 0 to 0.999 s, so there is a later key to interpolate towards.
constexpr float kTimeScale = 1.0f / 30.0f;

// A packed skinned vertex as the shader reads it: 16-bit position decoded by centre and step,
// four blend indices already multiplied by 3 and four weights summing to 255.
struct PackedVertex {
    int16_t pos[4];
    // Bone-table slot times 3, because a slot takes three rows of four floats. Slot 59 is stored
    // as 177; a byte holds slots up to 85 (255), so a larger bone table would need a wider type.
    uint8_t index[4];
    uint8_t weight[4];
};

struct Key16Track {
    int nComponents;
    // Decoding is value = stored * fScale + fOffset; with MakeTrack's numbers 0 gives -1 and 65535
    // gives 1.
    float fOffset, fScale;
    std::vector<uint16_t> records;  // per key: time, then the components
};

// Fills one 16-bit track with kKeys keys of a smooth random curve; rotations are unit quaternions.
Key16Track MakeTrack(std::mt19937& rng, bool bRotation, bool bScale)
{
    Key16Track t;
    t.nComponents = bRotation ? 4 : 3;
    t.fOffset = -1.0f;
    t.fScale = 2.0f / 65535.0f;
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Phase shifts in radians, one per component, that make the tracks differ. Four are drawn even
    // for a three-component track, so the generator advances equally for each kind.
    const float a[4] = {u(rng), u(rng), u(rng), u(rng)};
    for (int k = 0; k < kKeys; ++k) {
        t.records.push_back(uint16_t(k));
        float v[4];
        const float ph = float(k) * 0.2f;
        // Scales stay between 0.8 and 1.0 and the other curves within -0.5 to 0.5, inside the -1
        // to 1 range that the 16-bit encoding covers.
        for (int c = 0; c < 4; ++c)
            v[c] = bScale ? 0.9f + 0.1f * std::sin(ph + a[c]) : 0.5f * std::sin(ph * (1 + c) + a[c]);
        if (bRotation) {
            // Lifts w to between 1 and 2, so the length divided by below is at least 1 and can't
            // be zero.
            v[3] += 1.5f;
            const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
            for (float& f : v)
                f /= l;
        }
        // Rounds to the nearest step: 0.5 becomes 1.5 / (2 / 65535) = 49151.25, stored as 49151. A
        // value outside -1 to 1 would wrap in the cast to 16 bits.
        for (int c = 0; c < t.nComponents; ++c)
            t.records.push_back(uint16_t(std::lround((v[c] - t.fOffset) / t.fScale)));
    }
    return t;
}

// Copies the records bit for bit, times included, with the same offset and scales, so the engine
// decodes the numbers that PeerSample reads. The track gets its own buffer and doesn't depend on
// src afterwards.
void ToEngineTrack(const Key16Track& src, GX::GXAnim::Track& t)
{
    t.m_nKind = src.nComponents == 4 ? GX::GXAnim::Track::kKindRotation : GX::GXAnim::Track::kKindVector;
    t.m_nEncoding = GX::GXAnim::Track::kEncoding16;
    t.m_nKeys = kKeys;
    t.m_fValueOffset = src.fOffset;
    t.m_fValueScale = src.fScale;
    t.m_fTimeScale = kTimeScale;
    t.m_pKeys.reset(new uint8_t[src.records.size() * 2]);
    memcpy(t.m_pKeys.get(), src.records.data(), src.records.size() * 2);
}

std::unique_ptr<GX::GXAnim> MakeEngineAnim(const std::vector<Key16Track>& tracks)
{
    auto p = std::make_unique<GX::GXAnim>();
    // Milliseconds, matching the last key at 30 * kTimeScale = 1 s; a change to kKeys or
    // kTimeScale has to be carried over here and to the peer's modulo 1000.
    p->m_nDuration = 1000;
    p->m_uTrackCount = uint32_t(tracks.size());
    p->m_pTracks.reset(new GX::GXAnim::Track[tracks.size()]);
    for (size_t i = 0; i < tracks.size(); ++i)
        ToEngineTrack(tracks[i], p->m_pTracks[i]);
    return p;
}

// ---- The peer: plain scalar code over the same data ----

void PeerSample(const Key16Track& t, float fTime, float* out)
{
    const int n = t.nComponents, stride = n + 1;
    int k = 0;
    while (k + 1 < kKeys && float(t.records[size_t((k + 1) * stride)]) * kTimeScale <= fTime)
        ++k;
    // At the last key both indices are the same, so t1 equals t0 and f becomes 0: the last value
    // is held and nothing is divided by zero.
    const int k1 = std::min(k + 1, kKeys - 1);
    const float t0 = float(t.records[size_t(k * stride)]) * kTimeScale;
    const float t1 = float(t.records[size_t(k1 * stride)]) * kTimeScale;
    const float f = t1 > t0 ? (fTime - t0) / (t1 - t0) : 0.0f;
    float a[4], b[4];
    for (int c = 0; c < n; ++c) {
        a[c] = float(t.records[size_t(k * stride + 1 + c)]) * t.fScale + t.fOffset;
        b[c] = float(t.records[size_t(k1 * stride + 1 + c)]) * t.fScale + t.fOffset;
    }
    if (n == 3) {
        for (int c = 0; c < 3; ++c)
            out[c] = a[c] + (b[c] - a[c]) * f;
        return;
    }
    float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation, so flipping b makes the interpolation
    // take the shorter arc.
    if (d < 0) {
        d = -d;
        for (float& v : b)
            v = -v;
    }
    float wa = 1.0f - f, wb = f;
    // Below about 1.8 degrees between the quaternions sin(th) nears zero, so the linear weights
    // are kept. They leave the result slightly short of unit length, which PeerAnimate corrects
    // after blending.
    if (d < 0.9995f) {
        const float th = std::acos(d), s = std::sin(th);
        wa = std::sin((1.0f - f) * th) / s;
        wb = std::sin(f * th) / s;
    }
    for (int c = 0; c < 4; ++c)
        out[c] = a[c] * wa + b[c] * wb;
}

// Builds a matrix for row vectors: scale first, then rotation, then translation in the last row. q
// must have unit length, or the rotation rows would carry extra scale. A quarter turn about z (z =
// w = 0.707) gives the first row 0, 1, 0, turning x into y.
void PeerLocal(const float* t, const float* q, const float* s, float* m)
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),
                        2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                        2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m[4 * i + j] = s[i] * r[3 * i + j];
        m[4 * i + 3] = 0;
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1;
}

// For row vectors the product applies a first and then b. out must not overlap a or b, since it is
// written while both are still being read.
void PeerMul(const float* a, const float* b, float* out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
}

// Two channels at half weight each, bones parent first; palette rows as the shader reads them.
void PeerAnimate(const std::vector<Key16Track>* anims[2], const float fTimes[2], const std::vector<int32_t>& parents,
                 const std::vector<TAV::Matrix44>& bind, std::vector<float>& model, float* pPalette)
{
    for (int b = 0; b < kBones; ++b) {
        // These are sums over the channels and must start from zero for each bone.
        float tr[3] = {}, rot[4] = {}, sc[3] = {};
        for (int c = 0; c < 2; ++c) {
            float v[4];
            PeerSample((*anims[c])[size_t(3 * b)], fTimes[c], v);
            for (int i = 0; i < 3; ++i)
                tr[i] += 0.5f * v[i];
            PeerSample((*anims[c])[size_t(3 * b + 1)], fTimes[c], v);
            // The second rotation is negated when it points away from the first; otherwise two
            // nearly equal rotations of opposite sign would cancel out.
            const float sgn = c && rot[0] * v[0] + rot[1] * v[1] + rot[2] * v[2] + rot[3] * v[3] < 0 ? -0.5f : 0.5f;
            for (int i = 0; i < 4; ++i)
                rot[i] += sgn * v[i];
            PeerSample((*anims[c])[size_t(3 * b + 2)], fTimes[c], v);
            for (int i = 0; i < 3; ++i)
                sc[i] += 0.5f * v[i];
        }
        // Averaging shortens the quaternion, down to about 0.7 for perpendicular ones, and
        // PeerLocal needs unit length.
        const float l = std::sqrt(rot[0] * rot[0] + rot[1] * rot[1] + rot[2] * rot[2] + rot[3] * rot[3]);
        for (float& f : rot)
            f /= l;
        float local[16];
        PeerLocal(tr, rot, sc, local);
        // Holds the bone's matrix in model space. The parent's entry is read from the same array,
        // so a parent must have a lower index than its children; a stale matrix from the previous
        // object would be used otherwise.
        float* m = &model[size_t(16 * b)];
        if (parents[size_t(b)] >= 0)
            PeerMul(local, &model[size_t(16 * parents[size_t(b)])], m);
        else
            memcpy(m, local, sizeof(local));
        float p[16];
        PeerMul(bind[size_t(b)].m, m, p);
        // Transposes while dropping the constant last column: row c holds the x, y and z factors
        // of output component c, with the translation p[12 + c] in its fourth place.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r)
                pPalette[12 * b + 4 * c + r] = p[4 * r + c];
    }
}

// The vertex shader's skinning formula: decode, then the weighted rows of each influence.
void Skin(const std::vector<PackedVertex>& vertices, const float* pRows, const float* pDecode, float* pOut)
{
    for (size_t i = 0; i < vertices.size(); ++i) {
        const PackedVertex& v = vertices[i];
        // The fourth component of 1 lets the rows' last column add the translation.
        const float p[4] = {pDecode[0] + v.pos[0] * pDecode[3], pDecode[1] + v.pos[1] * pDecode[3],
                            pDecode[2] + v.pos[2] * pDecode[3], 1.0f};
        float o[3] = {0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const float w = float(v.weight[k]) * (1.0f / 255.0f);
            // The index already contains the factor 3, so 4 * index is 12 floats per slot: slot 5
            // is stored as 15 and starts at float 60.
            const float* r = pRows + 4 * v.index[k];
            for (int c = 0; c < 3; ++c)
                o[c] += w * (r[4 * c] * p[0] + r[4 * c + 1] * p[1] + r[4 * c + 2] * p[2] + r[4 * c + 3] * p[3]);
        }
        pOut[3 * i] = o[0];
        pOut[3 * i + 1] = o[1];
        pOut[3 * i + 2] = o[2];
    }
}

// The sub-mesh's "Skeleton" rows: palette entries in bone-table order.
void GatherRows(const float* pPalette, const std::vector<uint16_t>& table, float* pRows)
{
    // Slot k receives the rows of bone table[k]; pRows needs room for 12 floats per table entry.
    for (size_t k = 0; k < table.size(); ++k)
        memcpy(pRows + 12 * k, pPalette + 12 * table[k], 12 * sizeof(float));
}

}  // namespace

int main()
{
    std::mt19937 rng(20261214);
    TEST::CreateWorldPools();
    ORB::GameSession session;
    ORB::g_pGameSession = &session;

    // A skeleton whose bones hang off earlier ones; every bone is in the one sub-mesh's table.
    std::vector<int32_t> parents(kBones);
    std::vector<uint16_t> table(kBones);
    for (int b = 0; b < kBones; ++b) {
        // The modulo picks a parent among bones 0 to b - 1, which keeps the parent-first order
        // PeerAnimate relies on. Bone 0 is the root and is handled apart, as a modulo by zero
        // would be undefined.
        parents[size_t(b)] = b == 0 ? -1 : int32_t(rng() % uint32_t(b));
        // Reversed on purpose of use: slot 0 is bone 59, so slot and bone numbers differ and
        // skinning without the gather would take the wrong bones.
        table[size_t(b)] = uint16_t(kBones - 1 - b);
    }
    std::vector<float> bindX(kBones);
    for (float& f : bindX)
        f = float(rng() % 100) * 0.01f;
    auto pMesh = TEST::MakeSkinnedMesh(parents, {table}, bindX);
    // Centre 0 and step 1 / 16384, so a stored 8192 decodes to 0.5. The same four floats go to the
    // mesh and to Skin.
    const float decode[4] = {0.0f, 0.0f, 1.0f, 1.0f / 16384.0f};
    memcpy(pMesh->m_PositionDecode, decode, sizeof(decode));
    // The peer's copy of the mesh's own bind matrices, so both sides start from the same ones.
    std::vector<TAV::Matrix44> bind(pMesh->m_pSkeleton->m_pBindMatrices.get(),
                                    pMesh->m_pSkeleton->m_pBindMatrices.get() + kBones);

    std::vector<Key16Track> tracks[2];
    // Per bone the order is translation, rotation, scale; PeerAnimate finds them at 3 * b, 3 * b +
    // 1 and 3 * b + 2.
    for (auto& anim : tracks)
        for (int b = 0; b < kBones; ++b)
            for (int k = 0; k < 3; ++k)
                anim.push_back(MakeTrack(rng, k == 1, k == 2));
    auto pIdle = MakeEngineAnim(tracks[0]);
    auto pWave = MakeEngineAnim(tracks[1]);

    TEST::StateEntity entity("Skinned");
    const int nIdle = entity.AddState("idle", 1000, true);
    const int nWave = entity.AddState("wave", 1000, true);
    for (auto [nState, pAnim] : {std::pair{nIdle, pIdle.get()}, std::pair{nWave, pWave.get()}}) {
        auto* pData = new GX::StateRenderData;
        GX::StateRenderData::Level level;
        // The mesh here and the animation below are passed as raw pointers; the unique_ptrs in
        // main keep them alive through the runs.
        level.m_pMesh = pMesh.get();
        pData->m_Levels.push_back(level);
        pData->m_pAnim = pAnim;
        entity.Get()->SetStateRenderData(nState, pData);
    }
    ORB::ClassRecord* pClass = TEST::RegisterClass("Skinned");
    pClass->m_pEntity = entity.Get();

    // Channel 0 idles and channel 1 waves over the whole body: the object blender halves each.
    std::vector<std::unique_ptr<GX::GXAnimRenderObj>> objects;
    for (int i = 0; i < kObjects; ++i) {
        ORB::GameObject* p = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, TAV::Point(1000 + i, 1000));
        p->m_state = int16_t(nIdle);
        ORB::GameObjectEx* pEx = p->GetExForWrite();
        pEx->m_BaseChannel.state = int16_t(nIdle);
        pEx->m_pChannels = ORB::NewAnimChannels();
        pEx->m_pChannels[0].state = int16_t(nWave);
        // Shifts each object's wave by 37 ms more than the one before, so the objects sample
        // different times. The peer's lambdas repeat the same offset.
        pEx->m_pChannels[0].phase = i * 37;
        pEx->m_ChannelMask = 0x3 | 0x30000;
        auto pObj = std::make_unique<GX::GXAnimRenderObj>(p);
        pObj->m_nState = int16_t(nIdle);
        pObj->SetMesh(pMesh.get());
        pObj->Update(0, 0);
        objects.push_back(std::move(pObj));
    }

    std::vector<PackedVertex> vertices(kVertices);
    for (PackedVertex& v : vertices) {
        for (int c = 0; c < 3; ++c)
            v.pos[c] = int16_t(int32_t(rng() % 32768) - 16384);
        v.pos[3] = 0;
        int nLeft = 255;
        for (int k = 0; k < 4; ++k) {
            v.index[k] = uint8_t(3 * (rng() % kBones));
            // The last weight takes what is left, so the sum is exactly 255: draws of 100 and 90
            // leave 65 to share between the last two. With nothing left the modulo is by 1 and
            // gives 0.
            v.weight[k] = uint8_t(k == 3 ? nLeft : int(rng() % uint32_t(nLeft + 1)));
            nLeft -= v.weight[k];
        }
    }
    // Scratch space overwritten for each object; out and rows serve both sides, so they write to
    // the same memory.
    std::vector<float> out(3 * kVertices), rows(12 * kBones), peerModel(16 * kBones), peerPalette(12 * kBones);

    // Each clock advances 16 ms per frame and carries on between calls, so repeated calls don't
    // animate the same instant over and over.
    int64_t tEngine = 16, tPeer = 16;
    auto engineAnimate = [&](int n) {
        for (int f = 0; f < n; ++f, tEngine += 16)
            for (auto& pObj : objects)
                pObj->UpdateAnimation(tEngine);
    };
    auto engineFrame = [&](int n) {
        for (int f = 0; f < n; ++f, tEngine += 16)
            for (auto& pObj : objects) {
                pObj->UpdateAnimation(tEngine);
                GatherRows(pObj->GetPalette(), table, rows.data());
                Skin(vertices, rows.data(), decode, out.data());
            }
    };
    const std::vector<Key16Track>* anims[2] = {&tracks[0], &tracks[1]};
    auto peerAnimate = [&](int n) {
        for (int f = 0; f < n; ++f, tPeer += 16)
            for (int i = 0; i < kObjects; ++i) {
                // Wraps to the one-second loop by hand: at tPeer = 16 object 30 has its wave at
                // (16 + 1110) % 1000 = 126 ms, or 0.126 s.
                const float times[2] = {float(tPeer % 1000) * 0.001f, float((tPeer + i * 37) % 1000) * 0.001f};
                PeerAnimate(anims, times, parents, bind, peerModel, peerPalette.data());
            }
    };
    auto peerFrame = [&](int n) {
        for (int f = 0; f < n; ++f, tPeer += 16)
            for (int i = 0; i < kObjects; ++i) {
                const float times[2] = {float(tPeer % 1000) * 0.001f, float((tPeer + i * 37) % 1000) * 0.001f};
                PeerAnimate(anims, times, parents, bind, peerModel, peerPalette.data());
                GatherRows(peerPalette.data(), table, rows.data());
                Skin(vertices, rows.data(), decode, out.data());
            }
    };

    std::vector<double> engineRate, peerRate, ratios, engineBone, peerBone, animRatios;
    // The four measurements of a round are taken close together and divided within it, so slow
    // changes in machine speed affect both sides of a ratio alike.
    for (int r = 0; r < kRounds; ++r) {
        const double fEngine = SecondsPerCall(engineFrame);
        const double fPeer = SecondsPerCall(peerFrame);
        const double fEngineAnim = SecondsPerCall(engineAnimate);
        const double fPeerAnim = SecondsPerCall(peerAnimate);
        // One call with n = 1 skins 200 * 5,000 = 1,000,000 vertices, so 10 ms per call would be
        // 100 million vertices a second.
        engineRate.push_back(double(kObjects) * kVertices / fEngine);
        peerRate.push_back(double(kObjects) * kVertices / fPeer);
        ratios.push_back(fEngine / fPeer);
        // A frame has 200 * 60 = 12,000 bone matrices; 1.2 ms per frame would print as 100 ns.
        engineBone.push_back(fEngineAnim * 1e9 / (double(kObjects) * kBones));
        peerBone.push_back(fPeerAnim * 1e9 / (double(kObjects) * kBones));
        animRatios.push_back(fEngineAnim / fPeerAnim);
    }
    std::printf("Skinning: %d objects, %d bones, two blended channels of 16-bit keys, %d packed vertices each\n",
                kObjects, kBones, kVertices);
    std::printf("%-40s %12.0f vertices/s\n", "engine animation + skinning", Median(engineRate));
    std::printf("%-40s %12.0f vertices/s\n", "plain scalar loop", Median(peerRate));
    std::printf("%-40s %12.1f ns\n", "engine, per bone matrix", Median(engineBone));
    std::printf("%-40s %12.1f ns\n", "plain loop, per bone matrix", Median(peerBone));
    std::printf("ratio of time (above 1: slower than the peer)\n");
    PrintMedianRatio("engine / plain loop, whole frame", ratios);
    PrintMedianRatio("engine / plain loop, animation only", animRatios);
    // Destroys the render objects while the global session pointer is still set; the pointer is
    // then cleared before the local session it refers to goes away.
    objects.clear();
    ORB::g_pGameSession = nullptr;
    return 0;
}
