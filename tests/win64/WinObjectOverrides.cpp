// The Windows test build makes no game objects, so the object values effect binding would read are never asked for; these answer zeros so the binding links.
#include "Orb/World/GameObject.h"

namespace ORB {

int32_t GameObject::GetCustomData(int) const { return 0; }
int32_t GameObject::GetDepositionScale() { return 0; }
TAV::Point GameObject::GetDepositionAxis() { return TAV::Point(); }
void GameObject::GetDepositionFade(int32_t& nStart, int32_t& nEnd, int32_t& nCurve) { nStart = nEnd = nCurve = 0; }
void GameObject::GetDepositionAlpha(int32_t& nStart, int32_t& nEnd) { nStart = nEnd = 0; }
void GameObject::GetDepositionNoise(int32_t& nScale, int32_t& nStart, int32_t& nEnd, int32_t& nCurve)
{
    nScale = nStart = nEnd = nCurve = 0;
}
int32_t GameObject::GetZClip() { return 0; }

}  // namespace ORB
