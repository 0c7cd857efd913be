// Base utilities for colours: packing, unpacking and editing 0xAARRGGBB integers and blending two colours over time.
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crUtf8.h"
#include "lua.h"

namespace ORB {

namespace {

// Keeps a component inside its eight bits, so that it cannot spill into the neighbouring channel:
// 300 becomes 255 and -5 becomes 0.
uint32_t ClampComponent(int32_t n)
{
    return n < 0 ? 0u : n > 255 ? 255u : uint32_t(n);
}

}  // namespace

std::tuple<int32_t, int32_t, int32_t> IntGetRGB(int32_t nColor)
{
    const uint32_t u = uint32_t(nColor);
    return {int32_t((u >> 16) & 0xFF), int32_t((u >> 8) & 0xFF), int32_t(u & 0xFF)};
}

std::tuple<int32_t, int32_t, int32_t, int32_t> IntGetRGBA(int32_t nColor)
{
    const auto [r, g, b] = IntGetRGB(nColor);
    // Shifted as unsigned because no mask follows: a signed shift of 0xFF000000 would give -1
    // instead of 255.
    return {r, g, b, int32_t(uint32_t(nColor) >> 24)};
}

template <int nShift>
uint32_t SetComponent(int32_t nColor, int32_t nValue)
{
    return (uint32_t(nColor) & ~(0xFFu << nShift)) | (ClampComponent(nValue) << nShift);
}
// The template body is visible in this file alone, so other files can link only to these four
// shifts: red, green, blue and alpha.
template uint32_t SetComponent<16>(int32_t, int32_t);
template uint32_t SetComponent<8>(int32_t, int32_t);
template uint32_t SetComponent<0>(int32_t, int32_t);
template uint32_t SetComponent<24>(int32_t, int32_t);

uint32_t ColorRGB(int32_t r, int32_t g, int32_t b)
{
    return 0xFF000000u | ClampComponent(r) << 16 | ClampComponent(g) << 8 | ClampComponent(b);
}

uint32_t ColorRGBA(int32_t r, int32_t g, int32_t b, int32_t a)
{
    return ClampComponent(a) << 24 | ClampComponent(r) << 16 | ClampComponent(g) << 8 | ClampComponent(b);
}

uint32_t InterpolateRGB(int32_t nFrom, int32_t nTo, int32_t t, int32_t nDuration)
{
    // BlendColor takes the duration before the time, the reverse of this function's order.
    return TAV::BlendColor(nDuration, t, uint32_t(nFrom), uint32_t(nTo));
}

}  // namespace ORB
