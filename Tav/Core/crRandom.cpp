// Deterministic random generators: the Mersenne-Twister state block and the generator interface.
#include "Tav/Core/crRandom.h"

#include "Platform/PlatformTime.h"

#include <cstring>

namespace TAV {

IRandomGenerator* g_pRandom = nullptr;

namespace {

void Regenerate(MTState* pState)
{
    uint32_t* w = pState->m_uWords;
    const uint32_t n = MTState::kWords;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t y = (w[i] & 0x80000000u) | (w[(i + 1) % n] & 0x7FFFFFFFu);
        w[i] = w[(i + 397) % n] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
    }
    pState->m_uPosition = 0;
}

// The magnitude of a draw; only INT32_MIN needs the unsigned range.
inline uint32_t Magnitude(int32_t n)
{
    return n < 0 ? 0u - uint32_t(n) : uint32_t(n);
}

} // namespace

bool MTPositionValid(uint32_t uPosition)
{
    return uPosition <= MTState::kEndPosition && uPosition % 4 == 0;
}

int32_t MTNext(MTState* pState)
{
    if (!pState)
        return 0;
    ++pState->m_uDrawCount;
    // A block handed in from outside with a broken position regenerates instead of reading
    // outside the state.
    if (!MTPositionValid(pState->m_uPosition) || pState->m_uPosition == MTState::kEndPosition)
        Regenerate(pState);
    int32_t n = int32_t(pState->m_uWords[pState->m_uPosition / 4]);
    pState->m_uPosition += 4;
    return n < 0 ? int32_t(0u - uint32_t(n)) : n;
}

uint32_t BraidStep(uint32_t uSeed)
{
    const uint32_t c = uSeed * 2147001325u + 715136305u;
    return ((c << 16) | (c >> 16)) ^ 0x31415926u;
}

void MTSeed(MTState* pState, const void* pData, uint32_t uSize)
{
    if (!pState)
        return;
    memset(pState->m_uWords, 0, sizeof(pState->m_uWords));
    uint32_t uTaken = uSize < 2500 ? uSize / 4 : MTState::kWords;
    if (uTaken > MTState::kWords)
        uTaken = MTState::kWords;
    if (uTaken)
        memcpy(pState->m_uWords, pData, uTaken * 4);
    uint32_t x = 0;
    for (uint32_t i = 0; i < uTaken; ++i)
        x ^= pState->m_uWords[i];
    for (uint32_t i = uTaken; i < MTState::kWords; ++i) {
        x = BraidStep(x);
        pState->m_uWords[i] = x;
    }
    pState->m_uPosition = MTState::kEndPosition;
    pState->m_uDrawCount = 0;
}

uint32_t MTGetDrawCount(const MTState* pState)
{
    return pState ? pState->m_uDrawCount : 0;
}

int32_t MTLastValue(const MTState* pState)
{
    if (!pState || !MTPositionValid(pState->m_uPosition) || pState->m_uPosition == 0)
        return 0;
    int32_t n = int32_t(pState->m_uWords[pState->m_uPosition / 4 - 1]);
    return n < 0 ? int32_t(0u - uint32_t(n)) : n;
}

int32_t IRandomGenerator::Random(int32_t nMin, int32_t nMax)
{
    if (nMin >= nMax)
        return nMin;
    // Unsigned arithmetic keeps the result inside [min, max) also for ranges wider than 2^31
    // and for the one draw (INT32_MIN) that has no positive form.
    uint32_t uRange = uint32_t(nMax) - uint32_t(nMin);
    uint32_t uDraw = Magnitude(Random());
    return int32_t(uint32_t(nMin) + uDraw % uRange);
}

int32_t RandState::Random(int32_t n)
{
    if (n == 0)
        return 0;
    return int32_t(Magnitude(Random()) % Magnitude(n));
}

RandomGenMercenneTwister* CreateRandomGenerator(int32_t nSeed)
{
    return new RandomGenMercenneTwister(nSeed);
}

void InitRandom()
{
    uint64_t us = PLAT::GetCounter() / (PLAT::GetCounterFrequency() / 1000000);
    delete g_pRandom;
    g_pRandom = CreateRandomGenerator(int32_t(uint32_t(us)));
}

} // namespace TAV
