// A script value state whose global file system is a fresh temporary folder, for the libraries that read and write files.
#pragma once
#include "support/ScriptValueState.h"
#include "support/TempFolder.h"

namespace TEST {

class ScriptFileState : public ScriptValueState {
protected:
    void SetUp() override
    {
        MountFolder(m_folder);
        ScriptValueState::SetUp();
    }

    TempFolder m_folder;
};

}  // namespace TEST
