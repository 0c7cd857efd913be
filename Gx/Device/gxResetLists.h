// The lists a device keeps of what to tell after it reset itself: plain callbacks and reset-aware objects.
#pragma once
#include <cstdint>
#include <vector>

#include "Tav/Core/crAlloc.h"

namespace GX {

class DeviceResetAware;

// Render thread only. Adding appends (a second add of the same entry adds it twice); removing
// finds the last equal entry and moves the list's last entry into its place, so the order is
// not kept; an unknown entry is ignored.
class DeviceResetLists {
public:
    using Callback = void (*)();

    void AddCallback(Callback pfn);
    void RemoveCallback(Callback pfn);
    void AddListener(DeviceResetAware* pListener);
    void RemoveListener(DeviceResetAware* pListener);

    // Calls every callback from the last to the first, then every listener's OnDeviceReset
    // likewise. An entry may remove itself while it is called; entries added meanwhile wait
    // for the next reset.
    void Notify() const;

    const std::vector<Callback, TAV::StdAlloc<Callback>>& Callbacks() const { return m_Callbacks; }
    const std::vector<DeviceResetAware*, TAV::StdAlloc<DeviceResetAware*>>& Listeners() const { return m_Listeners; }

private:
    std::vector<Callback, TAV::StdAlloc<Callback>> m_Callbacks;
    std::vector<DeviceResetAware*, TAV::StdAlloc<DeviceResetAware*>> m_Listeners;
};

}  // namespace GX
