// Object sounds: SetSound and StopSound.
#pragma once

#include "Orb/World/GameObject_Anim.h"

namespace ORB {

struct GameObjectSound : GameObjectAnim {
    // The object's sound (cfAudible classes only): a bank's picked file, or the named file of the
    // named sound type; anything that cannot play stops the sound instead.
    void SetSound(TAV::StrID sound, TAV::StrID type, int32_t nVolume, int32_t nFadeTime, bool bLoop);
    void StopSound();
};

}  // namespace ORB
