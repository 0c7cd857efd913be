// The particle-system definitions as the world model reaches them through its services record, and the particle renderer's hooks into the render engine.
#pragma once

#include "Orb/World/EngineServices.h"

namespace GX {

// Answers from the definitions registry; frame times from the render engine's shader hooks (the
// clocks of the frame in build).
class ParticleServices final : public ORB::IParticleServices {
public:
    bool FindParticleSystem(TAV::StrID name, uint32_t& uFlags) override;
    int32_t GetFrameTime(bool bGameClock) override;
};

// The process's instance, for the installer.
ORB::IParticleServices& GetParticleServices();

// Hooks the particle renderer into the render engine: its factory branch, the renderer at boot
// and shut-down, the frame's thinning step, and registers the vertex upload pass.
void InstallParticleRenderer();

}  // namespace GX
