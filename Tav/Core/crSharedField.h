// A field that one thread writes while another reads it without a lock: loads acquire, stores and bit changes release, at the width of the plain value.
#pragma once

#include <atomic>
#include <cstdint>

namespace TAV {

// Reads and writes go through the atomic, so a reader on another thread (the render thread
// reading an object's colour or flags) never sees a torn or stale-forever value, and what was
// written before a store is visible after the load that sees it. Copies read the source. The
// compound bit assignments are atomic read-modify-writes: the flags have writers on more than
// one thread (the game thread raises dirty bits the renderer clears).
template <class T>
class SharedField {
public:
    constexpr SharedField(T v = T()) noexcept : m_v(v) {}
    SharedField(const SharedField& o) noexcept : m_v(o.Load()) {}
    SharedField& operator=(const SharedField& o) noexcept
    {
        Store(o.Load());
        return *this;
    }
    SharedField& operator=(T v) noexcept
    {
        Store(v);
        return *this;
    }
    operator T() const noexcept { return Load(); }
    T Load() const noexcept { return m_v.load(std::memory_order_acquire); }
    void Store(T v) noexcept { m_v.store(v, std::memory_order_release); }
    SharedField& operator|=(T v) noexcept
    {
        m_v.fetch_or(v, std::memory_order_acq_rel);
        return *this;
    }
    SharedField& operator&=(T v) noexcept
    {
        m_v.fetch_and(v, std::memory_order_acq_rel);
        return *this;
    }

private:
    static_assert(std::atomic<T>::is_always_lock_free);
    std::atomic<T> m_v;
};

static_assert(sizeof(SharedField<uint8_t>) == 1 && sizeof(SharedField<uint32_t>) == 4 &&
              alignof(SharedField<uint32_t>) == alignof(uint32_t));

}  // namespace TAV
