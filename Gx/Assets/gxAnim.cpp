// Animation tracks: key search, sampling with the shorter-arc rotation blend, root motion and the 'ganm' stream.
#include "Gx/Assets/gxAnim.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "Gx/Assets/gxMesh.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersistFields.h"
#include "Tav/Core/crPoint.h"

namespace GX {

namespace {

// Fewest bytes a stored track takes: kind, encoding, count, three floats, the version-1 byte,
// then at least the constant form (a time and three floats).
uint64_t MinTrackBytes(uint32_t uVersion)
{
    // Version 0 gives 24 + 16 = 40 bytes, later versions 41. The bound holds for every form: a
    // constant rotation takes 20 bytes instead of 16, and two 16-bit vector keys take 2 × 8 = 16.
    return 6 * 4 + (uVersion != 0 ? 1 : 0) + 4 * 4;
}

// World units are centimetres; the small bias keeps 0.3 m from truncating to 29. Keys come
// from files: a value beyond the integers saturates and NaN gives 0 instead of an undefined
// conversion.
int32_t ToCentimetres(float fMetres)
{
    return TAV::TruncToIntSat(fMetres * 100.0f + 0.1f);
}

}  // namespace

// Keys are kept as the file stores them, one record per key (time, then the components), so a
// read is one block copy and the search touches one line per probe.
static int32_t RecordBytes(const GXAnim::Track& t)
{
    // Any encoding other than float counts as 16-bit. A float rotation key takes 5 × 4 = 20 bytes,
    // a 16-bit vector key 4 × 2 = 8.
    return (1 + t.GetComponents()) * (t.m_nEncoding == GXAnim::Track::kEncodingFloat ? 4 : 2);
}

float GXAnim::Track::GetKeyTime(int32_t nKey) const
{
    const uint8_t* p = m_pKeys.get() + size_t(nKey) * size_t(RecordBytes(*this));
    if (m_nEncoding == kEncodingFloat) {
        float f;
        memcpy(&f, p, 4);
        return f;
    }
    uint16_t u;
    memcpy(&u, p, 2);
    return float(u) * m_fTimeScale;
}

// pOut needs room for GetComponents() floats. The copy starts behind the record's time, which
// takes 4 bytes in the float form and 2 in the 16-bit form.
void GXAnim::Track::GetKey(int32_t nKey, float* pOut) const
{
    const int32_t nComponents = GetComponents();
    const uint8_t* p = m_pKeys.get() + size_t(nKey) * size_t(RecordBytes(*this));
    if (m_nEncoding == kEncodingFloat) {
        memcpy(pOut, p + 4, size_t(nComponents) * 4);
        return;
    }
    for (int32_t i = 0; i < nComponents; ++i) {
        uint16_t u;
        memcpy(&u, p + 2 + 2 * i, 2);
        pOut[i] = float(u) * m_fValueScale + m_fValueOffset;
    }
}

// Binary search over times that must not decrease from key to key. The lower bound moves to mid +
// 1 even when mid is the answer, so the loop can end one key late and the step after it goes back.
// Keys at 0, 1, 2, 3 and time 1.5: mid 1 moves lo to 2, mid 2 lies too late and closes the range
// at 2, the step back gives key 1 and the fraction is 0.5.
void GXAnim::Track::FindKey(float fTime, int32_t& nKey, float& fFraction) const
{
    int32_t lo = 0, hi = m_nKeys - 1, mid = hi / 2;
    while (lo != hi) {
        if (GetKeyTime(mid) > fTime)
            hi = std::max(mid - 1, lo);
        else
            lo = std::min(mid + 1, hi);
        mid = (lo + hi) / 2;
    }
    if (mid > 0 && GetKeyTime(mid) > fTime)
        --mid;
    fFraction = 0.0f;
    // The last key has no successor and keeps fraction 0, so times past the end hold its value.
    // Before the first key the fraction goes negative: keys at 1 and 2 with time 0.5 give -0.5,
    // and Sample extends the first segment backwards.
    if (mid + 1 < m_nKeys) {
        const float t0 = GetKeyTime(mid), t1 = GetKeyTime(mid + 1);
        // Two keys at one time would divide 0 by 0.
        if (t1 != t0)
            fFraction = (fTime - t0) / (t1 - t0);
    }
    nKey = mid;
}

TAV::Vec4f GXAnim::Track::Sample(float fTime) const
{
    if (m_nKeys < 2 || !m_pKeys)
        return {m_Constant[0], m_Constant[1], m_Constant[2], m_Constant[3]};
    int32_t nKey = 0;
    float f = 0.0f;
    FindKey(fTime, nKey, f);
    // After the last key the index wraps to 0 only to stay inside the key block. FindKey gives
    // fraction 0 there, so that second key has no weight.
    const int32_t nNext = nKey + 1 < m_nKeys ? nKey + 1 : 0;
    float a[4] = {}, b[4] = {};
    GetKey(nKey, a);
    GetKey(nNext, b);
    if (m_nKind != kKindRotation)
        return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, 0.0f};

    float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation. Flipping one end when the dot product
    // is negative makes the blend take the shorter way round.
    if (d < 0.0f) {
        for (float& v : a)
            v = -v;
        d = -d;
    }
    float q[4];
    // Close rotations (d above 0.7, an angle under about 46 degrees between the quaternions) blend
    // linearly and rely on the normalisation below. This avoids the trigonometry and the division
    // by a sine that nears 0 as the keys meet.
    if (d > 0.7f) {
        for (int i = 0; i < 4; ++i)
            q[i] = a[i] + (b[i] - a[i]) * f;
    } else {
        float wa = 1.0f - f, wb = f;
        if (d < 0.99999f) {
            const float theta = std::acos(d);
            const float s = std::sin(theta);
            wa = std::sin((1.0f - f) * theta) / s;
            wb = std::sin(f * theta) / s;
        }
        for (int i = 0; i < 4; ++i)
            q[i] = wa * a[i] + wb * b[i];
    }
    // Two all-zero keys have length 0, and dividing by it would give NaN. The answer is then four
    // zeros, which is not the identity rotation.
    const float fLength2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (std::isinf(fLength2) || fLength2 == 0.0f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const float fInv = 1.0f / std::sqrt(fLength2);
    return {q[0] * fInv, q[1] * fInv, q[2] * fInv, q[3] * fInv};
}

// One routine reads and writes, so both directions must keep the same field order. It returns null
// on success and otherwise the error text.
const char* GXAnim::Track::Persist(TAV::IPersistStream* pStream)
{
    uint32_t uKind = uint32_t(m_nKind), uEncoding = uint32_t(m_nEncoding), uKeys = uint32_t(m_nKeys);
    if (pStream->IsWriting()) {
        // A track that claims keys but holds no key block is stored with count 0, so the constant
        // form follows and a reader stays in step.
        if (uKeys >= 2 && !m_pKeys)
            uKeys = 0;
        for (uint32_t* pu : {&uKind, &uEncoding, &uKeys})
            if (const char* szErr = pStream->Persist(*pu))
                return szErr;
        for (float* pf : {&m_fValueOffset, &m_fValueScale, &m_fTimeScale})
            if (const char* szErr = pStream->Persist(*pf))
                return szErr;
        if (pStream->m_uVersion != 0)
            if (const char* szErr = pStream->Persist(m_uStoredByte))
                return szErr;
    } else {
        // The fixed fields in one read: an animation holds thousands of tracks, and a read per
        // field costs more than the fields.
        uint8_t head[25];
        const uint32_t uHead = pStream->m_uVersion != 0 ? 25 : 24;
        if (const char* szErr = pStream->PersistRaw(head, uHead))
            return szErr;
        TAV::PersistFieldReader fields(head, pStream);
        fields >> uKind >> uEncoding >> uKeys >> m_fValueOffset >> m_fValueScale >> m_fTimeScale;
        if (uHead == 25)
            fields >> m_uStoredByte;
    }
    // Kind and encoding must be set before the sizes below are worked out: RecordBytes and
    // GetComponents read them from the track.
    m_nKind = int32_t(uKind);
    m_nEncoding = int32_t(uEncoding);
    const bool bWriting = pStream->IsWriting();
    if (uKeys >= 2) {
        // The product is taken in 64 bits because a count from a file can overflow 32: 300,000,000
        // float rotation keys of 20 bytes are 6,000,000,000 bytes. The size is then checked
        // against the data left before anything is allocated.
        const uint64_t uBytes = uint64_t(uKeys) * uint64_t(RecordBytes(*this));
        if (!bWriting) {
            // The old keys go first and the count stays 0 until the new block is completely read.
            // After a failed read Sample therefore answers the constant and never touches
            // half-filled keys.
            m_pKeys.reset();
            m_nKeys = 0;
            if (uBytes > pStream->GetBytesLeft())
                return TAV::FormatError(TAV::g_szErrInvalidFormat, "%u keys of a track past the end of the animation",
                                        uKeys);
            m_pKeys.reset(new (std::nothrow) uint8_t[uBytes]);
            if (!m_pKeys)
                return TAV::FormatError(TAV::g_szErrAllocation, "unable to hold %u keys of a track", uKeys);
            // Float keys are already real values and seconds, so the stored scales and offset are
            // replaced by neutral ones, which a later save also writes.
            if (m_nEncoding == kEncodingFloat) {
                m_fValueOffset = 0.0f;
                m_fValueScale = 1.0f;
                m_fTimeScale = 1.0f;
            }
        }
        if (const char* szErr = pStream->PersistRaw(m_pKeys.get(), uint32_t(uBytes)))
            return szErr;
        m_nKeys = int32_t(uKeys);
        return nullptr;
    }
    if (!bWriting) {
        m_pKeys.reset();
        // The count, 0 or 1, is kept although both store a constant: GetRootOffset answers zero
        // for 0 and the constant for 1.
        m_nKeys = int32_t(uKeys);
        // Twenty bytes hold the larger form, a rotation's time and four floats. A vector fills 16
        // of them.
        uint8_t values[20];
        const uint32_t uBytes = 4 * uint32_t(1 + GetComponents());
        if (const char* szErr = pStream->PersistRaw(values, uBytes))
            return szErr;
        TAV::PersistFieldReader fields(values, pStream);
        fields >> m_fConstantTime;
        for (int32_t i = 0; i < GetComponents(); ++i)
            fields >> m_Constant[i];
        return nullptr;
    }
    if (const char* szErr = pStream->Persist(m_fConstantTime))
        return szErr;
    for (int32_t i = 0; i < GetComponents(); ++i)
        if (const char* szErr = pStream->Persist(m_Constant[i]))
            return szErr;
    return nullptr;
}

TAV::Point GXAnim::GetRootOffset(int64_t nTimeMs) const
{
    if (m_RootMotion.m_nKeys == 0)
        return TAV::Point(0, 0, 0);
    const TAV::Vec4f v = m_RootMotion.Sample(float(double(nTimeMs) * 0.001));
    return TAV::Point(ToCentimetres(v.x), ToCentimetres(v.y), ToCentimetres(v.z));
}

bool GXAnim::IsCompatibleMesh(const IMesh* pMesh) const
{
    return pMesh && pMesh->GetType() == kSkinnedResourceType;
}

// Index arithmetic is 64-bit so a large bone number cannot wrap. Bone 2 needs tracks 6, 7 and 8;
// with 8 tracks the last index is 7, the test 8 >= 8 holds and the default transform is returned.
BoneTransform GXAnim::SampleBone(int32_t nBone, float fTime) const
{
    BoneTransform t;
    // A file's track count need not be a multiple of three: a bone whose scale track is
    // missing gets the identity rather than a read past the tracks.
    if (nBone < 0 || 3 * uint64_t(nBone) + 2 >= m_uTrackCount || !m_pTracks)
        return t;
    const TAV::Vec4f p = m_pTracks[3 * size_t(nBone)].Sample(fTime);
    const TAV::Vec4f r = m_pTracks[3 * size_t(nBone) + 1].Sample(fTime);
    const TAV::Vec4f s = m_pTracks[3 * size_t(nBone) + 2].Sample(fTime);
    t.m_vTranslation = {p.x, p.y, p.z};
    t.m_qRotation = {{r.x, r.y, r.z, r.w}};
    t.m_vScale = {s.x, s.y, s.z};
    t.m_bDirty = 1;
    return t;
}

const char* GXAnim::Persist(TAV::IPersistStream* pStream)
{
    const bool bWriting = pStream->IsWriting();
    if (const char* szErr = TAV::PersistStdString(pStream, m_sSecondName))
        return szErr;
    if (const char* szErr = pStream->Persist(m_nDuration))
        return szErr;
    // When reading, the name in the file replaces the one LoadAnimFile took from the path. The
    // path still serves an error raised before this field.
    if (const char* szErr = TAV::PersistStdString(pStream, m_sName))
        return szErr;
    if (const char* szErr = pStream->Persist(m_nStoredValue))
        return szErr;
    // This list fixes the file order of the root transform: translation, rotation, scale.
    float* aRoot[10] = {&m_RootTransform.m_vTranslation.x, &m_RootTransform.m_vTranslation.y,
                        &m_RootTransform.m_vTranslation.z, &m_RootTransform.m_qRotation.v[0],
                        &m_RootTransform.m_qRotation.v[1], &m_RootTransform.m_qRotation.v[2],
                        &m_RootTransform.m_qRotation.v[3], &m_RootTransform.m_vScale.x,
                        &m_RootTransform.m_vScale.y, &m_RootTransform.m_vScale.z};
    for (float* pf : aRoot)
        if (const char* szErr = pStream->Persist(*pf))
            return szErr;
    m_RootTransform.m_bDirty = 1;
    // Without an array the count is written as 0, so the loop below never indexes a null pointer.
    uint32_t uTracks = m_pTracks ? m_uTrackCount : 0;
    if (const char* szErr = pStream->Persist(uTracks))
        return szErr;
    // The identity field exists from version 2 on. A version 2 value is read to keep the stream in
    // step and then dropped; only version 3 and later keep it, and older files get 0.
    if (pStream->m_uVersion >= 2) {
        if (const char* szErr = pStream->Persist(m_uSkeletonIdentity))
            return szErr;
        if (!bWriting && pStream->m_uVersion == 2)
            m_uSkeletonIdentity = 0;
    } else if (!bWriting) {
        m_uSkeletonIdentity = 0;
    }
    if (!bWriting) {
        m_pTracks.reset();
        m_uTrackCount = 0;
        // The tracks and the root track each take at least this much: a count beyond the data
        // is refused before the array exists.
        if ((uint64_t(uTracks) + 1) * MinTrackBytes(pStream->m_uVersion) > pStream->GetBytesLeft())
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "%u tracks past the end of the animation %s", uTracks,
                                    m_sName.c_str());
        m_pTracks.reset(new (std::nothrow) Track[size_t(uTracks) + 1]);
        if (!m_pTracks)
            return TAV::FormatError(TAV::g_szErrAllocation, "unable to hold %u tracks of %s", uTracks, m_sName.c_str());
        // The count is set before the tracks are read. If one fails, the tracks after it keep
        // their default zero constants and can still be sampled.
        m_uTrackCount = uTracks;
    }
    for (uint32_t i = 0; i < uTracks; ++i)
        if (const char* szErr = m_pTracks[i].Persist(pStream))
            return szErr;
    return m_RootMotion.Persist(pStream);
}

bool LoadAnimFile(const char* szPath, GXAnim& anim, const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    anim.m_sName = szPath ? szPath : "";
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (TAV::OpenPersistReadStream(pStream, pBlock, kAnimClassTag))
        return false;
    // The open reported no error here, so this branch has to set the error text itself;
    // FormatError is called for that effect alone.
    if (!(pStream->m_uFlags & TAV::IPersistStream::kFlagWritten)) {
        TAV::FormatError(TAV::g_szErrInvalidFormat, "%s is not an animation", szPath ? szPath : "");
        return false;
    }
    return anim.Persist(pStream.Get()) == nullptr;
}

// The animation is not const because Persist also serves reading, and it marks the root transform
// dirty even when writing.
const char* SaveAnimFile(GXAnim& anim, const TAV::RefPtr<TAV::IBlock>& pBlock, uint32_t uVersion)
{
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistWriteStream(pStream, pBlock, kAnimClassTag, uVersion))
        return szErr;
    return anim.Persist(pStream.Get());
}

}  // namespace GX
