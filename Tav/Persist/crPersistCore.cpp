// The saved forms of the core's value types: points, rotations and the random generator's state.
#include "Tav/Persist/crPersistCore.h"

#include "Tav/Core/crError.h"
#include "Tav/Core/crRandom.h"

namespace TAV {

const char* PersistPoint(Point& p, IPersistStream* pStream)
{
    for (int32_t* pValue : {&p.x, &p.y, &p.z})
        if (const char* szErr = pStream->Persist(*pValue))
            return szErr;
    return nullptr;
}

const char* PersistRotation16(Rotation16& r, IPersistStream* pStream)
{
    for (int16_t* pValue : {&r.x, &r.y, &r.z, &r.angle})
        if (const char* szErr = pStream->Persist(*pValue))
            return szErr;
    return nullptr;
}

const char* RandomGenMercenneTwister::Persist(IPersistStream* pStream)
{
    // Loaded into a copy first so that a damaged state never replaces a working one.
    MTState state = m_State;
    int32_t nPosition = int32_t(state.m_uPosition);
    if (const char* szErr = pStream->Persist(nPosition))
        return szErr;
    if (const char* szErr = pStream->Persist(state.m_uDrawCount))
        return szErr;
    for (uint32_t& uWord : state.m_uWords)
        if (const char* szErr = pStream->Persist(uWord))
            return szErr;
    if (pStream->IsWriting())
        return nullptr;
    if (nPosition < 0 || !MTPositionValid(uint32_t(nPosition)))
        return FormatError(g_szErrPersist, "random generator position %d out of range", nPosition);
    state.m_uPosition = uint32_t(nPosition);
    m_State = state;
    return nullptr;
}

}  // namespace TAV
