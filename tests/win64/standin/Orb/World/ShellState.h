// The Windows test build's stand-in for the shell state: only the render thread's id, a plain variable.
#pragma once
#include <atomic>
#include <cstdint>

namespace ORB {
extern std::atomic<uint32_t> g_nRenderThreadId;
}
