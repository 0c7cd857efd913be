// The dynamic texture manager's lending: the yield and reclaim protocol with the scripts, the lent heap and its use for large script blocks.
#include "Gx/Assets/gxDynamicTextureManager.h"

#include <mutex>

#include "Gx/Assets/gxTextureManager.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellServices.h"

namespace GX {

namespace {

// The manager's events ("OnDtmYield", "OnDtmReclaim") go to the terminal's event queue.
void Post(const char* szEvent)
{
    ORB::GetEngineServices().Shell().PostTerminalEvent(szEvent);
}

void CountUsed(void*, size_t, int nUsed, void* pUser)
{
    if (nUsed)
        ++*static_cast<size_t*>(pUser);
}

}  // namespace

void CDynamicTextureManager::SetLendingRegion(void* pBase, size_t uSize)
{
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    m_pRegion = static_cast<uint8_t*>(pBase);
    m_uRegionSize = pBase ? uSize : 0;
}

void CDynamicTextureManager::RequestMemoryYield(int32_t nBytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    int64_t nWanted = nBytes;
    if (nWanted <= 0)
        nWanted += int64_t(m_uRegionSize);
    // Without a region nothing can be lent: the answer goes out at once.
    if (!m_pRegion || nWanted <= 0 || uint64_t(nWanted) > m_uRegionSize) {
        Post("OnDtmYield");
        return;
    }
    m_bPendingReclaim = false;
    if (m_hLentHeap || uint64_t(nWanted) < m_uPendingYield) {
        Post("OnDtmYield");
        return;
    }
    m_uPendingYield = size_t(nWanted);
}

void CDynamicTextureManager::RequestMemoryReclaim()
{
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    if (!m_hLentHeap || m_bPendingReclaim) {
        Post("OnDtmReclaim");
        return;
    }
    m_bPendingReclaim = true;
}

bool CDynamicTextureManager::IsMemoryYielded()
{
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    return m_hLentHeap != nullptr;
}

void CDynamicTextureManager::ServeMemoryRequests()
{
    // The texture-manager lock first: yields and reclaims change the slots.
    std::lock_guard<std::recursive_mutex> texLock(g_TextureManagerLock);
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    if (m_uPendingYield > 0) {
        Yield();
        m_uPendingYield = 0;
    } else if (m_bPendingReclaim) {
        Reclaim();
    }
}

void CDynamicTextureManager::Yield()
{
    if (m_pRegion && !m_hLentHeap) {
        FreeAllSlots();
        m_hLentHeap = TAV::tlsf_create_with_pool(m_pRegion, m_uPendingYield);
    }
    Post("OnDtmYield");
}

void CDynamicTextureManager::Reclaim()
{
    if (!m_pRegion || !m_hLentHeap) {
        m_bPendingReclaim = false;
        Post("OnDtmReclaim");
        return;
    }
    // Dropping the heap under live blocks would hand their memory back to the slots while
    // their owners still write to it: the reclaim waits, retried every frame, until they are gone.
    if (CountLentBlocks() != 0)
        return;
    m_bPendingReclaim = false;
    m_hLentHeap = nullptr;
    Start();
    Post("OnDtmReclaim");
}

size_t CDynamicTextureManager::CountLentBlocks()
{
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    size_t uUsed = 0;
    if (m_hLentHeap)
        TAV::tlsf_walk_pool(TAV::tlsf_get_pool(m_hLentHeap), CountUsed, &uUsed);
    return uUsed;
}

void* CDynamicTextureManager::AllocLent(size_t uBytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    return m_pRegion && m_hLentHeap ? TAV::tlsf_malloc(m_hLentHeap, uBytes) : nullptr;
}

bool CDynamicTextureManager::IsLent(const void* p)
{
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    const uint8_t* pByte = static_cast<const uint8_t*>(p);
    return m_pRegion && m_hLentHeap && pByte >= m_pRegion && pByte < m_pRegion + m_uRegionSize;
}

bool CDynamicTextureManager::FreeLent(void* p)
{
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    if (!IsLent(p))
        return false;
    TAV::tlsf_free(m_hLentHeap, p);
    return true;
}

void CDynamicTextureManager::GetLentHeap(uint8_t*& pStart, size_t& uSize, TAV::tlsf_t& hHeap,
                                         std::recursive_mutex*& pLock)
{
    std::lock_guard<std::recursive_mutex> lock(m_LendLock);
    pStart = m_hLentHeap ? m_pRegion : nullptr;
    uSize = m_hLentHeap ? m_uRegionSize : 0;
    hHeap = m_hLentHeap;
    pLock = &m_LendLock;
}

void CDynamicTextureManager::UseAsLuaAllocator(bool bOn)
{
    ORB::SetLuaLargeBlockHeap(bOn ? this : nullptr);
}

}  // namespace GX
