// Fuzz target of animation loading: an animation file read, then bones and root motion sampled at a few times; seeds from the engine's writer in both byte orders.
#include <cmath>

#include "FuzzReplay.h"
#include "Gx/Assets/gxAnim.h"
#include "support/SwappedPersistWriter.h"

// Loads the input as an animation and, if the loader accepts it, samples bones and root motion at
// awkward times; results are dropped, as only crashes and sanitizer reports count. FuzzSeeds
// builds one small animation with SetKeys and writes it in versions 0 to 3, each in both byte
// orders, which makes eight seeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    GX::GXAnim anim;
    if (!GX::LoadAnimFile("Animations/fuzz.crva", anim, TEST::MemBlockOf({pData, pData + uSize})))
        return 0;
    // A bone takes three tracks, and the division drops a remainder: 7 tracks give 2 bones.
    const uint32_t uBones = anim.m_uTrackCount / 3;
    // NAN fails every ordered comparison, so it can slip through a clamp that stops the other
    // times.
    for (float fTime : {-1.0f, 0.0f, 0.37f, 1.5f, 1e6f, NAN}) {
        for (uint32_t b = 0; b < uBones && b < 64; ++b)
            anim.SampleBone(int32_t(b), fTime);
        // One past the last bone, to exercise an index out of range.
        anim.SampleBone(int32_t(uBones), fTime);
    }
    for (int64_t nMs : {int64_t(0), int64_t(250), int64_t(-3000), int64_t(1) << 40})
        anim.GetRootOffset(nMs);
    return 0;
}

namespace {

void SetKeys(GX::GXAnim::Track& t, int32_t nKind, int32_t nEncoding, int32_t nKeys)
{
    t.m_nKind = nKind;
    t.m_nEncoding = nEncoding;
    t.m_nKeys = nKeys;
    // A record is one leading value plus the components, as floats or 16-bit integers: three
    // components take 16 or 8 bytes. The five-element arrays below allow at most four components.
    const size_t uRecord = size_t(1 + t.GetComponents()) * (nEncoding == 0 ? 4 : 2);
    t.m_pKeys.reset(new uint8_t[uRecord * size_t(nKeys)]);
    for (int32_t k = 0; k < nKeys; ++k) {
        uint8_t* p = t.m_pKeys.get() + uRecord * size_t(k);
        if (nEncoding == 0) {
            float f[5] = {0.5f * float(k), 0.1f * float(k), 0, 0, 1};
            memcpy(p, f, uRecord);
        } else {
            uint16_t u[5] = {uint16_t(10 * k), uint16_t(100 * k), 7, 9, 1000};
            memcpy(p, u, uRecord);
        }
    }
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    GX::GXAnim a;
    a.m_sName = "walk";
    a.m_nDuration = 1000;
    a.m_uTrackCount = 3;
    a.m_pTracks.reset(new GX::GXAnim::Track[3]);
    SetKeys(a.m_pTracks[0], 3, 0, 4);
    SetKeys(a.m_pTracks[1], 1, 0, 3);
    SetKeys(a.m_pTracks[2], 3, 2, 2);
    SetKeys(a.m_RootMotion, 3, 2, 5);
    a.m_uSkeletonIdentity = 77;
    std::vector<std::vector<uint8_t>> seeds;
    for (uint32_t uVersion = 0; uVersion <= 3; ++uVersion) {
        TAV::RefPtr<TAV::IBlock> p = TEST::MemBlockOf({});
        GX::SaveAnimFile(a, p, uVersion);
        seeds.push_back(TEST::BytesOf(p));
        seeds.push_back(TEST::WriteSwapped(GX::kAnimClassTag, uVersion, [&](TAV::IPersistStream* s) { return a.Persist(s); }));
    }
    return seeds;
}
