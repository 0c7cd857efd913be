// Skeletal animations: key tracks with their search and sampling, root motion, and the animation file ('ganm').
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Gx/Assets/gxSkeleton.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crPersist.h"

namespace GX {

class IMesh;

// The type number shared by meshes and animations that play on them.
constexpr int32_t kSkinnedResourceType = 60;

class IRenderAnim {
public:
    virtual ~IRenderAnim() = default;
    // Root displacement at a time in milliseconds, in centimetres; (0, 0, 0) without root keys.
    virtual TAV::Point GetRootOffset(int64_t nTimeMs) const = 0;
    virtual int32_t GetType() const = 0;
    // Whether the animation can play on pMesh (its type is 60); false for null.
    virtual bool IsCompatibleMesh(const IMesh* pMesh) const = 0;
};

constexpr uint32_t kAnimClassTag = TAV::ClassTag("ganm");
// The version this engine writes.
constexpr uint32_t kAnimFileVersion = 3;

class GXAnim : public IRenderAnim, public TAV::IPersistent {
public:
    // Keys of one component set of one bone (or the root motion).
    class Track {
    public:
        enum { kKindRotation = 1, kKindVector = 3 };
        enum { kEncodingFloat = 0, kEncoding16 = 2 };

        Track() = default;
        Track(const Track&) = delete;
        Track& operator=(const Track&) = delete;
        virtual ~Track() = default;
        // The value at a time in seconds: the constant with fewer than two keys, else the two
        // neighbouring keys interpolated (vectors linearly, rotations by the shorter arc,
        // normalised). Allocates nothing. The fourth component is meaningful for rotations.
        virtual TAV::Vec4f Sample(float fTime) const;

        // The key before fTime and the fraction toward the next one; a time before the first key
        // gives key 0 and a negative fraction, the last key fraction 0, and two keys at the same
        // time fraction 0. Only for tracks with two keys or more.
        void FindKey(float fTime, int32_t& nKey, float& fFraction) const;
        int32_t GetComponents() const { return m_nKind == kKindRotation ? 4 : 3; }
        float GetKeyTime(int32_t nKey) const;
        void GetKey(int32_t nKey, float* pOut) const;

        const char* Persist(TAV::IPersistStream* pStream);

        // With fewer than two keys: the constant value and the single key's time.
        float m_Constant[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float m_fConstantTime = 0.0f;
        // With two keys or more: one record per key, the time then the components, floats or
        // unsigned 16-bit values by the encoding, packed as the file stores them.
        std::unique_ptr<uint8_t[]> m_pKeys;
        int32_t m_nKind = kKindVector;
        int32_t m_nEncoding = kEncoding16;
        int32_t m_nKeys = 0;
        int32_t m_nCachedKey = -1;
        // A 16-bit value v means v × scale + offset; a 16-bit time u means u × time scale seconds.
        float m_fValueOffset = 0.0f;
        float m_fValueScale = 1.0f;
        float m_fTimeScale = 1.0f;
        uint8_t m_uStoredByte = 255;  // kept through a read and a write; nothing reads it
    };

    TAV::Point GetRootOffset(int64_t nTimeMs) const override;
    int32_t GetType() const override { return kSkinnedResourceType; }
    bool IsCompatibleMesh(const IMesh* pMesh) const override;

    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return kAnimClassTag; }

    // The local transform of bone nBone at a time in seconds (tracks 3b, 3b + 1, 3b + 2), marked
    // dirty; the identity when the animation lacks any of the three.
    BoneTransform SampleBone(int32_t nBone, float fTime) const;

    int32_t m_nDuration = 0;  // ms; the looping period
    std::string m_sName;
    std::string m_sSecondName;
    int32_t m_nStoredValue = -1;
    // The root matrix of the skeleton while the animation plays.
    BoneTransform m_RootTransform;
    uint32_t m_uTrackCount = 0;
    std::unique_ptr<Track[]> m_pTracks;  // bone after bone: translation, rotation, scale
    Track m_RootMotion;
    uint32_t m_uSkeletonIdentity = 0;
};

// Names the animation after szPath, then reads it from pBlock (tag 'ganm'). False when the file
// is malformed; the thread's error text then says why.
bool LoadAnimFile(const char* szPath, GXAnim& anim, const TAV::RefPtr<TAV::IBlock>& pBlock);
// Writes the animation as a 'ganm' stream of the given version (0 to 3).
const char* SaveAnimFile(GXAnim& anim, const TAV::RefPtr<TAV::IBlock>& pBlock, uint32_t uVersion = kAnimFileVersion);

}  // namespace GX
