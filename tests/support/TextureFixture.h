// A texture manager over a recording device and a folder file system (FolderFSFixture), with texture files and their header cache written by the test, and real IO workers.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxTextureHeader.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crTasks.h"
#include "support/AssetFiles.h"
#include "support/AssetFolderFixture.h"
#include "support/RecordingRenderDevice.h"

namespace TEST {

// Holds every IO worker in a task of its own until opened, so reads queued meanwhile stay
// pending; opened again on destruction.
class IoGate {
public:
    IoGate()
    {
        const int nWorkers = TAV::g_IOTaskQueue.GetWorkerCount();
        for (int i = 0; i < nWorkers; ++i)
            m_Tasks.push_back(std::make_unique<Hold>(m_bOpen, m_nHeld));
        for (auto& p : m_Tasks)
            TAV::g_IOTaskQueue.Push(p.get());
        // Every worker is inside a hold before anything else is queued.
        while (m_nHeld.load() < nWorkers)
            PLAT::SleepMs(1);
    }
    ~IoGate()
    {
        Open();
        for (auto& p : m_Tasks)
            TAV::WaitForTask(p.get(), true);
    }
    void Open() { m_bOpen = true; }

private:
    struct Hold : TAV::Task {
        Hold(std::atomic<bool>& bOpen, std::atomic<int>& nHeld) : m_bOpen(bOpen), m_nHeld(nHeld) {}
        void Run() override
        {
            ++m_nHeld;
            while (!m_bOpen.load())
                PLAT::SleepMs(1);
        }
        std::atomic<bool>& m_bOpen;
        std::atomic<int>& m_nHeld;
    };
    std::atomic<bool> m_bOpen{false};
    std::atomic<int> m_nHeld{0};
    std::vector<std::unique_ptr<Hold>> m_Tasks;
};

class TextureFixture : public FolderFSFixture {
protected:
    void SetUp() override
    {
        FolderFSFixture::SetUp();
        if (HasFatalFailure())
            return;
        GX::g_pRenderDevice = &m_device;
        GX::g_nRenderThreadId = PLAT::GetCurrentThreadId();
        if (TAV::g_IOTaskQueue.GetWorkerCount() == 0)
            TAV::g_IOTaskQueue.StartThreads(2);
    }
    void TearDown() override
    {
        GX::ShutdownTextures();
        GX::g_pRenderDevice = nullptr;
        GX::g_nRenderThreadId = 0;
        FolderFSFixture::TearDown();
    }

    // Writes a DDS file; with bCached its header goes into the cache that Start writes.
    Bytes AddDds(const std::string& sName, uint32_t w, uint32_t h, uint32_t uMips, const DdsFormat& f, bool bCached = true)
    {
        Bytes file = MakeDds(w, h, uMips, f);
        m_Dir.WriteFile(sName, AsString(file));
        if (bCached) {
            GX::TextureHeader header;
            EXPECT_TRUE(GX::ReadTextureHeader(file.data(), file.size(), header));
            m_Cached.emplace_back(sName, header);
        }
        return file;
    }
    void AddFile(const std::string& sName, const Bytes& file) { m_Dir.WriteFile(sName, AsString(file)); }
    // A header cache entry for a file that need not exist.
    void AddHeader(const std::string& sName, const GX::TextureHeader& header) { m_Cached.emplace_back(sName, header); }

    // Writes the header cache pair into "BinAssets/" and starts the texture manager; the default
    // texture is a 4 x 4 DXT1 file.
    void Start(bool bDynamic)
    {
        AddDds("CommonAssets/System/gold-master-error.dds", 4, 4, 1, kDdsDXT1);
        std::vector<std::pair<std::string, uint32_t>> names;
        std::vector<std::vector<int32_t>> records;
        for (const auto& entry : m_Cached) {
            const GX::TextureHeader& h = entry.second;
            names.emplace_back(entry.first, uint32_t(records.size()));
            records.push_back({h.m_nHeight, h.m_nWidth, h.m_nMipCount, h.m_nFormat, h.m_nDataOffset, int32_t(h.m_uFlags)});
        }
        m_Dir.WriteFile("BinAssets/textures.hdrbin", AsString(MakeSSV(names)));
        m_Dir.WriteFile("BinAssets/textures.hdrbin.headers", AsString(MakeHeaders(records)));
        GX::InitTextures(bDynamic);
        ASSERT_NE(GX::g_pTextureManager, nullptr);
    }
    GX::TextureManager& Manager() { return *GX::g_pTextureManager; }
    GX::CTextureLowLevel& Table() { return GX::g_pTextureManager->Table(); }

    // Polls through the manager until the texture's read has ended.
    void AwaitRead(GX::TextureId nId)
    {
        for (int i = 0; i < 5000 && Manager().GetLoadState(nId) == GX::kLoadReading; ++i)
            PLAT::SleepMs(1);
    }
    // Polls a read id until it is no longer pending; returns the final answer.
    int32_t AwaitPoll(int32_t nRead)
    {
        int32_t nState = Table().PollRead(nRead);
        for (int i = 0; i < 5000 && nState == GX::kReadPending; ++i) {
            PLAT::SleepMs(1);
            nState = Table().PollRead(nRead);
        }
        return nState;
    }

    RecordingRenderDevice m_device;
    std::vector<std::pair<std::string, GX::TextureHeader>> m_Cached;
};

}  // namespace TEST
