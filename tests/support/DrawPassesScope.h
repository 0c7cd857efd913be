// Gives a test an empty list of the frame's draw passes and puts the process's list back after it; puts a hook table an installer fills back likewise.
#pragma once
#include "Gx/Render/gxDrawPass.h"

#include <string>
#include <vector>

namespace TEST {

// From construction the process's pass list is empty, so an installer's registrations are the
// only ones; the destructor restores the list as it was.
class DrawPassesScope {
public:
    DrawPassesScope() : m_Saved(GX::GetDrawPasses()) { GX::GetDrawPasses() = GX::DrawPassList(); }
    ~DrawPassesScope() { GX::GetDrawPasses() = m_Saved; }
    DrawPassesScope(const DrawPassesScope&) = delete;
    DrawPassesScope& operator=(const DrawPassesScope&) = delete;

    // Whether a pass of that name was registered at the step since construction.
    bool Has(GX::DrawStep eStep, const char* szName) const { return GX::GetDrawPasses().Find(eStep, szName) != nullptr; }
    // The names of the passes registered since construction, at a step or none, in the list's
    // order (the order a frame begins in).
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const GX::IDrawPass* pPass : GX::GetDrawPasses().Passes())
            names.emplace_back(pPass->GetName());
        return names;
    }

private:
    GX::DrawPassList m_Saved;
};

// Puts a copyable value (a hook table an installer fills) back as it was at construction.
template <class T>
class RestoreOnExit {
public:
    explicit RestoreOnExit(T& value) : m_Value(value), m_Saved(value) {}
    ~RestoreOnExit() { m_Value = m_Saved; }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    T& m_Value;
    T m_Saved;
};

}  // namespace TEST
