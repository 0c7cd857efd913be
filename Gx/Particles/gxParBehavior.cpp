// The particle behaviour base's parameters, time window and the factory of behaviour classes.
#include "Gx/Particles/gxParBehavior.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>

namespace GX::Particles {

namespace {

using FactoryMap = std::map<std::string, CreateBehaviorFn>;

// Made on the first registration (static initialisation of the behaviour units) and kept until
// the process ends.
FactoryMap*& Factory()
{
    // A function-local static is ready at the first call, so registrations work in whatever order
    // the units initialise.
    static FactoryMap* s_pFactory = nullptr;
    return s_pFactory;
}

}  // namespace

void RegisterBehaviorClass(const char* szName, CreateBehaviorFn fnCreate)
{
    FactoryMap*& pFactory = Factory();
    if (!pFactory)
        pFactory = new FactoryMap();
    (*pFactory)[szName] = fnCreate;
}

Behavior* CreateBehavior(const char* szName)
{
    const FactoryMap* pFactory = Factory();
    if (!pFactory || !szName)
        return nullptr;
    auto it = pFactory->find(szName);
    if (it == pFactory->end())
        return nullptr;
    // Only running out of memory becomes null; any other exception from the constructor passes
    // through to the caller.
    try {
        return it->second();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void Behavior::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    ReadDynamicInt(system, nBehavior, "time_start", m_timeStart);
    ReadDynamicInt(system, nBehavior, "time_stop", m_timeStop);
    ReadDynamicInt(system, nBehavior, "time_period", m_timePeriod);
    ReadDynamicInt(system, nBehavior, "randomize_period", m_randomizePeriod);
    bool bWorld = false;
    // The flag can only add the bit: a false value leaves a world-space kind given to the
    // constructor in place.
    if (ScriptReadBool(system, nBehavior, "world_space", bWorld) && bWorld)
        m_kind |= kKindWorldSpace;
    m_bins = ReadBins(system, nBehavior, "bins");
    ScriptReadInt(system, nBehavior, "probability", m_probability);
}

void Behavior::ApplyDynamicParams(DynamicValues values)
{
    ApplyDynamicEach(values, m_timeStart, m_timeStop, m_timePeriod, m_randomizePeriod);
}

void Behavior::CopyBase(const Behavior& source)
{
    m_bins = source.m_bins;
    m_timeStart = source.m_timeStart;
    m_timeStop = source.m_timeStop;
    m_timePeriod = source.m_timePeriod;
    m_randomizePeriod = source.m_randomizePeriod;
    // The index bit is not derived here; SetIndex on the copy brings it in line with the index.
    m_index = source.m_index;
    m_renderGroup = source.m_renderGroup;
    m_kind = source.m_kind;
    m_probability = source.m_probability;
}

bool Behavior::IsActiveAt(int32_t nTime)
{
    int64_t t = nTime;
    const int32_t nPeriod = m_timePeriod.m_value;
    if (nPeriod != 0) {
        // The jitter lengthens the current period and so delays the next start. With period 1000,
        // randomize 50 and a random fraction of 0.5, tick 1000 starts a period with jitter 250,
        // and the next begins at 2250. The sum is 64-bit so that it cannot overflow.
        const int64_t nNext = int64_t(m_periodStart) + m_periodJitter + nPeriod;
        if (t >= nNext) {
            m_periodStart = int32_t(nNext);
            m_periodJitter = int32_t(float(m_randomizePeriod.m_value) * 0.01f * RandomFraction() * float(nPeriod) + 0.5f);
        }
        t -= m_periodStart;
    }
    // The start is inclusive and the stop exclusive: 100 and 300 give ticks 100 to 299 of the
    // period. A negative stop leaves the window open.
    return t >= m_timeStart.m_value && (m_timeStop.m_value < 0 || t < m_timeStop.m_value);
}

bool Behavior::MakesEternal() const
{
    // A stop of -1 also leaves the window open but does not count as eternal.
    return m_timePeriod.m_value != 0 || m_timeStop.m_value == -1000;
}

void Behavior::SetIndex(int32_t nIndex)
{
    m_index = nIndex;
    // The clamp keeps the shift within 32 bits; indices from 31 up share the top bit.
    m_indexBit = 1u << std::clamp(nIndex, 0, 31);
}

}  // namespace GX::Particles
