// The sky record, the sky sprite list and the scene renderer that stands in until the renderer draws a sky.
#include "Orb/World/Sky.h"

#include <utility>

namespace GX {

namespace {

// Keeps the sky settings and sprites in memory behind one process-wide lock, so the game thread
// can change them while the render thread reads. Readers get copies, never references, and so hold
// nothing once the call returns. The lock is not recursive: code that already holds it must not
// call these methods.
constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace

std::mutex& GetSkyLock()
{
    // Created on first use, so it is ready even for calls made during static initialisation.
    static std::mutex s_lock;
    return s_lock;
}

SkySpriteList g_SkySprites;

bool SkyRecord::Set(const char* szName, float fRotation, int32_t nBlendMs)
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    m_strName = szName ? szName : "";
    // Stored in radians: 90 degrees becomes about 1.5708.
    m_fRotation = float(fRotation * kRadiansPerDegree);
    m_nBlendTime = nBlendMs;
    return true;
}

// Nothing loads a sky here: no prefetch ever finishes with a name.
void SkyRecord::Prefetch(const char*) {}

std::string SkyRecord::GetPrefetchedName()
{
    return std::string();
}

void SkyRecord::Reset()
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    m_strName.clear();
    m_fRotation = 0.0f;
    m_nBlendTime = 0;
}

std::string SkyRecord::GetName()
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    return m_strName;
}

float SkyRecord::GetRotation()
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    return m_fRotation;
}

int32_t SkyRecord::GetBlendTime()
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    return m_nBlendTime;
}

int32_t SkySpriteList::Add(SkySprite sprite)
{
    // The id is drawn before the lock is taken; the atomic counter keeps it unique, but concurrent
    // adds may append out of id order.
    sprite.m_nId = m_nNextId.fetch_add(1, std::memory_order_relaxed);
    const int32_t nId = sprite.m_nId;
    std::lock_guard<std::mutex> lock(GetSkyLock());
    m_Sprites.push_back(std::move(sprite));
    return nId;
}

void SkySpriteList::Remove(int32_t nId)
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    std::erase_if(m_Sprites, [nId](const SkySprite& s) { return s.m_nId == nId; });
}

void SkySpriteList::Clear()
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    // The id counter runs on, so an old id does not match a later sprite.
    m_Sprites.clear();
}

std::vector<SkySprite> SkySpriteList::Copy() const
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    return m_Sprites;
}

}  // namespace GX

namespace ORB {

void SceneRendererStandIn::SetProjectionOffset(float fX, float fY)
{
    // Each half is atomic by itself, not the pair.
    m_afOffset[0].store(fX, std::memory_order_relaxed);
    m_afOffset[1].store(fY, std::memory_order_relaxed);
}

void SceneRendererStandIn::GetProjectionOffset(float& fX, float& fY) const
{
    fX = m_afOffset[0].load(std::memory_order_relaxed);
    fY = m_afOffset[1].load(std::memory_order_relaxed);
}

SceneRendererStandIn& GetSceneRendererStandIn()
{
    static SceneRendererStandIn s_standIn;
    return s_standIn;
}

}  // namespace ORB
