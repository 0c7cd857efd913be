// A fixture that sends the immediate drawer's batches to a recording device and reads them back: each draw's primitive kind and the positions and colours of the vertices uploaded for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxImmDraw.h"
#include "Tav/Core/crVecMath.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace TEST {

// One drawn batch.
struct RecordedBatch {
    int32_t nKind = -1;
    std::vector<TAV::Vec3f> points;
    std::vector<uint32_t> colors;
};

// Sends the drawer to a recording device between Start and Stop.
class ImmDrawRecorder {
public:
    ImmDrawRecorder() = default;
    // With the programs the shader cache makes for every effect (the immediate drawer's by default).
    explicit ImmDrawRecorder(FakeShaderCache::Factory factory) : m_Cache(std::move(factory)) {}
    void Start()
    {
        m_Device.Init();
        GX::g_pRenderDevice = &m_Device;
        m_Device.SetShaderCache(&m_Cache);
        GX::CreateDynamicRing(m_Device, 1048576);
        // A drawer earlier tests used without a device keeps the permutations it found missing.
        GX::ImmDraw::Release();
        GX::ImmDraw::Init();
        GX::ImmDraw::ResetState();
        m_Device.ClearCalls();
    }
    void Stop()
    {
        GX::ImmDraw::Release();
        GX::ReleaseDynamicRing();
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = nullptr;
    }
    void Clear() { m_Device.ClearCalls(); }
    RecordingRenderDevice& Device() { return m_Device; }
    // The draws in order, each with the vertices of the ring upload just before it: nStride bytes
    // each, the position first and the colour at byte 12 (16 bytes: position and colour).
    std::vector<RecordedBatch> Batches(int32_t nStride = 16) const
    {
        std::vector<RecordedBatch> out;
        std::vector<uint8_t> last;
        for (const std::string& call : m_Device.Calls()) {
            int32_t h = -1, nOffset = 0, nBytes = 0, nKind = -1, nCount = 0;
            if (std::sscanf(call.c_str(), "UpdateBuffer(%d, %d, %d", &h, &nOffset, &nBytes) == 3) {
                const std::vector<uint8_t>& bytes = *m_Device.BufferBytes(h);
                last.assign(bytes.begin() + nOffset, bytes.begin() + nOffset + nBytes);
            } else if (std::sscanf(call.c_str(), "Draw(%d, %d", &nKind, &nCount) == 2) {
                RecordedBatch b;
                b.nKind = nKind;
                const size_t uStride = size_t(nStride);
                for (int32_t i = 0; i < nCount && size_t(i + 1) * uStride <= last.size(); ++i) {
                    TAV::Vec3f p;
                    uint32_t u = 0;
                    std::memcpy(&p.x, &last[size_t(i) * uStride], 4);
                    std::memcpy(&p.y, &last[size_t(i) * uStride + 4], 4);
                    std::memcpy(&p.z, &last[size_t(i) * uStride + 8], 4);
                    std::memcpy(&u, &last[size_t(i) * uStride + 12], 4);
                    b.points.push_back(p);
                    b.colors.push_back(u);
                }
                out.push_back(b);
            }
        }
        return out;
    }

private:
    RecordingRenderDevice m_Device;
    FakeShaderCache m_Cache{[](TAV::StrID, const GX::ShaderKey&) {
        return new FakeShaderProgram({{"DiffuseMap", 1}, {"WorldViewProjection", 4}, {"ZFunc", 1}});
    }};
};

class ImmDrawRecordingTest : public ::testing::Test {
protected:
    void SetUp() override { m_Recorder.Start(); }
    void TearDown() override { m_Recorder.Stop(); }
    std::vector<RecordedBatch> Batches() const { return m_Recorder.Batches(); }

    ImmDrawRecorder m_Recorder;
};

}  // namespace TEST
