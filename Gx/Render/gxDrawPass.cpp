// The ordered list of a frame's draw passes.
#include "Gx/Render/gxDrawPass.h"

#include <algorithm>
#include <cstring>

#include "Gx/Render/gxSceneDescr.h"

namespace GX {

// Appends a pass to one of the list's vectors unless it is there already.
static void AppendOnce(std::vector<IDrawPass*>& passes, IDrawPass* pPass)
{
    if (pPass && std::find(passes.begin(), passes.end(), pPass) == passes.end())
        passes.push_back(pPass);
}

DrawPassArgs MakeDrawPassArgs(TFrameDescr* pFrame, TSceneDescr* pScene, int32_t nParity)
{
    DrawPassArgs args;
    args.m_pFrame = pFrame;
    args.m_pScene = pScene;
    args.m_pConstants = pScene ? &pScene->m_pFrameConstants[nParity] : nullptr;
    args.m_nParity = nParity;
    return args;
}

void DrawPassList::Register(IDrawPass* pPass)
{
    if (!pPass || std::find(m_Passes.begin(), m_Passes.end(), pPass) != m_Passes.end())
        return;
    // After every pass of its phase and the phases before it.
    const BeginPhase ePhase = pPass->GetBeginPhase();
    const auto at = std::find_if(m_Passes.begin(), m_Passes.end(),
                                 [ePhase](const IDrawPass* p) { return p->GetBeginPhase() > ePhase; });
    m_Passes.insert(at, pPass);
}

void DrawPassList::Register(DrawStep eStep, IDrawPass* pPass)
{
    Register(pPass);
    AppendOnce(m_Steps[size_t(eStep)], pPass);
}

void DrawPassList::Unregister(IDrawPass* pPass)
{
    m_Passes.erase(std::remove(m_Passes.begin(), m_Passes.end(), pPass), m_Passes.end());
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

// By index, as a step draws: a pass may register another meanwhile.
void DrawPassList::SetUp() const
{
    for (size_t i = 0; i < m_Passes.size(); ++i)
        m_Passes[i]->SetUp();
}

void DrawPassList::BeginFrame(const DrawPassArgs& args) const
{
    for (size_t i = 0; i < m_Passes.size(); ++i)
        m_Passes[i]->BeginFrame(args);
}

void DrawPassList::TearDown() const
{
    for (size_t i = 0; i < m_Passes.size(); ++i)
        m_Passes[i]->TearDown();
}

DrawPassList& GetDrawPasses()
{
    static DrawPassList s_passes;
    return s_passes;
}

}  // namespace GX
