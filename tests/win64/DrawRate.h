// The device tests' draw-rate print: indexed draws of one triangle, timed for at least 0.3 s, reported as draw calls per second for information only (under Wine its translation dominates).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "Gx/Device/gxRenderDevice.h"

// Draws in frames of 1000 and answers the draws the device counted in the last frame.
inline int32_t PrintDrawRate(GX::RenderDevice& dev, const char* szDevice)
{
    const float afVertices[9] = {-0.5f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    const uint16_t auIndices[3] = {0, 1, 2};
    const GX::VertexElement element = {GX::kUsagePosition, 0, GX::kElemFloat3, 0, 0};
    const int32_t hVertices = dev.CreateVertexBuffer(sizeof(afVertices), 0);
    const int32_t hIndices = dev.CreateIndexBuffer(sizeof(auIndices), 0);
    const int32_t hDecl = dev.CreateVertexDeclaration(1, &element);
    dev.UpdateBuffer(hVertices, 0, 0, 0, afVertices);
    dev.UpdateBuffer(hIndices, 0, 0, 0, auIndices);
    dev.SetVertexDeclaration(hDecl);
    dev.SetVertexBuffer(0, hVertices, 0, 12);
    dev.SetIndexBuffer(hIndices, GX::kIndex16);
    constexpr int32_t kPerFrame = 1000;
    const auto start = std::chrono::steady_clock::now();
    int64_t nDraws = 0;
    double fSeconds = 0.0;
    do {
        for (int32_t i = 0; i < kPerFrame; ++i)
            dev.DrawIndexed(GX::kPrimTriangleList, 3, 0, 0, 1);
        nDraws += kPerFrame;
        dev.Present();
        fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (fSeconds < 0.3);
    std::printf("%s: %.0f draw calls/s (%lld draws in %.2f s, for information)\n", szDevice, double(nDraws) / fSeconds,
                static_cast<long long>(nDraws), fSeconds);
    const int32_t nLastFrame = dev.GetLastFrameDraws();
    dev.SetIndexBuffer(-1, GX::kIndex16);
    dev.SetVertexBuffer(0, -1, 0, 0);
    dev.SetVertexDeclaration(-1);
    for (int32_t h : {hVertices, hIndices, hDecl})
        dev.ReleaseResource(h);
    return nLastFrame;
}
