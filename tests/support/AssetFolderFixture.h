// Fixtures of the asset tests: a temporary folder as the global file system, and over it the mesh and animation caches on chunked buffer lists with a recording render device current.
#pragma once

#include <gtest/gtest.h>

#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Device/gxBufferLists.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/RecordingRenderDevice.h"
#include "support/TempFolder.h"

namespace TEST {

// m_Dir is the global file system from SetUp to TearDown.
class FolderFSFixture : public testing::Test {
protected:
    void SetUp() override
    {
        TAV::RefPtr<TAV::IFileSystem> fs;
        ASSERT_EQ(TAV::CreateWinFS(m_Dir.Root().c_str(), fs), nullptr);
        TAV::FS::SetGlobalFS(fs);
    }
    void TearDown() override { TAV::FS::SetGlobalFS(nullptr); }

    TempFolder m_Dir;
};

// The resource caches over m_Vertices and m_Indices, made in SetUp and destroyed in TearDown;
// m_Device records what they ask of the render device.
class ResourceCacheFixture : public FolderFSFixture {
protected:
    void SetUp() override
    {
        FolderFSFixture::SetUp();
        GX::InitResourceCaches(&m_Vertices, &m_Indices, nullptr);
    }
    void TearDown() override
    {
        GX::DestroyResourceCaches();
        FolderFSFixture::TearDown();
    }

    RecordingRenderDevice m_Device;
    CurrentRenderDevice m_Current{&m_Device};
    GX::VertexBufferChunkedList m_Vertices;
    GX::IndexBufferChunkedList m_Indices;
};

}  // namespace TEST
