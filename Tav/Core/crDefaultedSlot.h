// A settable reference to an interface that falls back to the interface's own object, whose
// methods are the defaults: always callable, null puts the default back.
#pragma once

namespace TAV {

template <class T>
class DefaultedSlot {
public:
    constexpr DefaultedSlot() = default;
    // A copy would point into the slot it came from.
    DefaultedSlot(const DefaultedSlot&) = delete;
    DefaultedSlot& operator=(const DefaultedSlot&) = delete;

    // Whoever is set must outlive the setting.
    void Set(T* p) { m_p = p ? p : &m_default; }
    T& Get() const { return *m_p; }
    // Whether something other than the default is set.
    bool IsSet() const { return m_p != &m_default; }

private:
    T m_default;
    T* m_p = &m_default;
};

}  // namespace TAV
