// A script value state whose global file system is a fresh temporary folder, for the libraries that read and write files.
#pragma once
#include "support/ScriptValueState.h"
#include "support/TempFolder.h"

#include "Tav/fsFileSystem.h"
#include "Tav/fsWinFS.h"

namespace TEST {

class ScriptFileState : public ScriptValueState {
protected:
    void SetUp() override
    {
        TAV::RefPtr<TAV::IFileSystem> pFS;
        ASSERT_EQ(TAV::CreateWinFS(m_folder.Root().c_str(), pFS), nullptr);
        TAV::FS::SetGlobalFS(pFS);
        ScriptValueState::SetUp();
    }
    void TearDown() override
    {
        ScriptValueState::TearDown();
        TAV::FS::SetGlobalFS(nullptr);
    }

    TempFolder m_folder;
};

}  // namespace TEST
