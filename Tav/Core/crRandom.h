// Deterministic random generators: the Mersenne-Twister state block and the generator interface.
#pragma once

#include "Tav/Core/crAlloc.h"

#include <cstdint>

namespace TAV {

class IPersistStream;

// The generator state, 2504 bytes, used directly by the scripts' generator values.
struct MTState
{
    static constexpr uint32_t kWords = 624;
    static constexpr uint32_t kEndPosition = kWords * 4;  // all words used: regenerate first

    uint32_t m_uPosition;   // byte offset of the next word, a multiple of 4 up to kEndPosition
    uint32_t m_uDrawCount;  // draws since the last seeding
    uint32_t m_uWords[kWords];
};
static_assert(sizeof(MTState) == 2504);

// The braid step: s·2147001325 + 715136305, its 16-bit halves swapped, XOR 0x31415926 (all
// modulo 2^32). Fills the state beyond the seed's words, and is the scripts' stateless generator.
uint32_t BraidStep(uint32_t uSeed);

// A byte position a state may hold: a multiple of 4 up to kEndPosition.
bool MTPositionValid(uint32_t uPosition);

// The state-block functions accept a null block and then do nothing and return 0.
// The next draw: 0 to 2147483647, except that the word 0x80000000 gives INT32_MIN.
int32_t MTNext(MTState* pState);
// Seeds from bytes: up to 624 whole words of data, the rest of the state mixed from their
// exclusive-or; 2496 bytes or more make the whole state.
void MTSeed(MTState* pState, const void* pData, uint32_t uSize);
uint32_t MTGetDrawCount(const MTState* pState);
// The last value drawn, again (the magnitude of the word before the position).
int32_t MTLastValue(const MTState* pState);

class IRandomGenerator : public MemObject
{
public:
    virtual ~IRandomGenerator() = default;
    // min when min >= max (without drawing); else a value from min to max - 1.
    virtual int32_t Random(int32_t nMin, int32_t nMax);
    virtual int32_t Random(int32_t n) = 0;
    virtual int32_t Random() = 0;
    virtual void Seed(const void* pData, uint32_t uSize) = 0;
    // Seeds with the four bytes of the integer.
    void Seed(int32_t nSeed) { Seed(&nSeed, sizeof(nSeed)); }
    // Saves or loads the whole state (2504 bytes); a loaded state that is out of range fails with
    // "Persist Error" and leaves the generator as it was. The Mersenne-Twister's is defined with
    // the other saved forms of core values (crPersistCore).
    virtual const char* Persist(IPersistStream* pStream) = 0;
};

class RandomGenMercenneTwister : public IRandomGenerator
{
public:
    using IRandomGenerator::Random;
    explicit RandomGenMercenneTwister(int32_t nSeed) { IRandomGenerator::Seed(nSeed); }
    // Random(0, n): 0 for any n of 0 or below.
    int32_t Random(int32_t n) override { return Random(0, n); }
    int32_t Random() override { return MTNext(&m_State); }
    void Seed(const void* pData, uint32_t uSize) override { MTSeed(&m_State, pData, uSize); }
    using IRandomGenerator::Seed;
    const char* Persist(IPersistStream* pStream) override;
    uint32_t GetDrawCount() const { return m_State.m_uDrawCount; }

private:
    MTState m_State;
};

// A generator over a state block owned elsewhere; with a null block it draws 0 and seeds nothing.
class RandState : public IRandomGenerator
{
public:
    using IRandomGenerator::Random;
    explicit RandState(MTState* pState) : m_pState(pState) {}
    // 0 for n of 0; else a value from 0 to |n| - 1.
    int32_t Random(int32_t n) override;
    int32_t Random() override { return MTNext(m_pState); }
    void Seed(const void* pData, uint32_t uSize) override { MTSeed(m_pState, pData, uSize); }
    using IRandomGenerator::Seed;
    // Saves nothing: the block's owner persists it.
    const char* Persist(IPersistStream*) override { return nullptr; }

private:
    MTState* m_pState;
};

// A new generator seeded with nSeed, owned by the caller (delete it).
RandomGenMercenneTwister* CreateRandomGenerator(int32_t nSeed);

// The process-wide generator, created by InitRandom at start-up and seeded from the clock.
extern IRandomGenerator* g_pRandom;
void InitRandom();

} // namespace TAV
