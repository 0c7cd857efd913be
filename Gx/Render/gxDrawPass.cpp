// The ordered list of a frame's draw passes.
#include "Gx/Render/gxDrawPass.h"

#include <algorithm>
#include <cstring>

namespace GX {

void DrawPassList::Register(DrawStep eStep, IDrawPass* pPass)
{
    std::vector<IDrawPass*>& step = m_Steps[size_t(eStep)];
    if (pPass && std::find(step.begin(), step.end(), pPass) == step.end())
        step.push_back(pPass);
}

void DrawPassList::Unregister(IDrawPass* pPass)
{
    for (std::vector<IDrawPass*>& step : m_Steps)
        step.erase(std::remove(step.begin(), step.end(), pPass), step.end());
}

IDrawPass* DrawPassList::Find(DrawStep eStep, const char* szName) const
{
    for (IDrawPass* pPass : m_Steps[size_t(eStep)])
        if (std::strcmp(pPass->GetName(), szName) == 0)
            return pPass;
    return nullptr;
}

void DrawPassList::Draw(DrawStep eStep, const DrawPassArgs& args) const
{
    // By index: a pass may register another while it draws.
    const std::vector<IDrawPass*>& step = m_Steps[size_t(eStep)];
    for (size_t i = 0; i < step.size(); ++i)
        step[i]->Draw(args);
}

std::vector<IDrawPass*> DrawPassList::Distinct() const
{
    std::vector<IDrawPass*> all;
    for (const std::vector<IDrawPass*>& step : m_Steps)
        for (IDrawPass* pPass : step)
            if (std::find(all.begin(), all.end(), pPass) == all.end())
                all.push_back(pPass);
    return all;
}

void DrawPassList::SetUp() const
{
    for (IDrawPass* pPass : Distinct())
        pPass->SetUp();
}

void DrawPassList::TearDown() const
{
    for (IDrawPass* pPass : Distinct())
        pPass->TearDown();
}

DrawPassList& GetDrawPasses()
{
    static DrawPassList s_passes;
    return s_passes;
}

}  // namespace GX
