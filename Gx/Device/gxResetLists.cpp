// Adding, removing and calling the device-reset callbacks and listeners.
#include "Gx/Device/gxResetLists.h"

#include "Gx/Device/gxRenderDevice.h"

namespace GX {

namespace {

template <class T, class A>
void RemoveLastEqual(std::vector<T, A>& list, T entry)
{
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == entry) {
            list[i] = list.back();
            list.pop_back();
            return;
        }
}

}  // namespace

void DeviceResetLists::AddCallback(Callback pfn)
{
    m_Callbacks.push_back(pfn);
}

void DeviceResetLists::RemoveCallback(Callback pfn)
{
    RemoveLastEqual(m_Callbacks, pfn);
}

void DeviceResetLists::AddListener(DeviceResetAware* pListener)
{
    m_Listeners.push_back(pListener);
}

void DeviceResetLists::RemoveListener(DeviceResetAware* pListener)
{
    RemoveLastEqual(m_Listeners, pListener);
}

void DeviceResetLists::Notify() const
{
    // By index, re-checked each step: an entry that removes itself moves the last entry, one
    // already called, into its place and shortens the list.
    for (size_t i = m_Callbacks.size(); i-- > 0;)
        if (i < m_Callbacks.size())
            m_Callbacks[i]();
    for (size_t i = m_Listeners.size(); i-- > 0;)
        if (i < m_Listeners.size())
            m_Listeners[i]->OnDeviceReset();
}

}  // namespace GX
