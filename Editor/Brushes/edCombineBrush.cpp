// The combine brush's stroke forwarding and its tuple of the parts' operations.
#include "Editor/Brushes/edCombineBrush.h"

#include <utility>

#include "Editor/Core/edEditOp.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Brushes/edScatterBrush.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "lauxlib.h"
#include "lua.h"

namespace EDIT {

// Turns one stroke into calls on two held brushes, the first before the second, and packs their
// undo operations into one tuple. A part that is not set is skipped, so the brush works with one
// part or none. The script function at the end fills the parts: it looks a brush up by type in the
// editor and hands it to SetPart on the current combine brush.
void CombineBrush::BeginStroke(const TAV::Point& pos)
{
    if (m_pFirst)
        m_pFirst->BeginStroke(pos);
    if (m_pSecond)
        m_pSecond->BeginStroke(pos);
}

void CombineBrush::ContinueStroke(const TAV::Point& pos)
{
    if (m_pFirst)
        m_pFirst->ContinueStroke(pos);
    if (m_pSecond)
        m_pSecond->ContinueStroke(pos);
}

void CombineBrush::EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp)
{
    // Both references start null. A part that is missing, or whose EndStroke hands nothing back,
    // leaves its half of the tuple null.
    TAV::RefPtr<IEditOp> pFirstOp, pSecondOp;
    if (m_pFirst)
        m_pFirst->EndStroke(pos, pFirstOp);
    if (m_pSecond)
        m_pSecond->EndStroke(pos, pSecondOp);
    pOp = TAV::RefPtr<IEditOp>(new TupleEditOp(pFirstOp, pSecondOp));
}

void CombineBrush::SetPart(int nPart, TAV::RefPtr<IEditBrush> pBrush)
{
    // The reference is moved in, which releases the brush held there before.
    if (nPart == 1)
        m_pFirst = std::move(pBrush);
    else if (nPart == 2)
        m_pSecond = std::move(pBrush);
}

}  // namespace EDIT

namespace EDIT {

namespace {

// editor.SetCombineBrush(part, brush type): the brush the type selects becomes that part of the
// current combine brush; nothing while another brush is current.
int l_SetCombineBrush(lua_State* L, const char* szLabel)
{
    int32_t nPart = 0, nType = 0;
    const ORB::LuaArgs args = ORB::ReadLuaArgs<int, int>(L, nPart, nType);
    if (args.m_szError)
        return ORB::LuaFail(L, szLabel, args.m_szError, ORB::LuaNeutral::Nil);
    if (!g_pEditor)
        return 0;
    // The cast gives null both for no current brush and for a brush of another kind, so one test
    // covers the two.
    CombineBrush* pCombine = dynamic_cast<CombineBrush*>(g_pEditor->GetCurrentBrush());
    if (!pCombine)
        return 0;
    bool bEnrich = false;
    TAV::RefPtr<IEditBrush> pBrush = g_pEditor->GetBrushByType(nType, bEnrich);
    // The combine brush must not become its own part: BeginStroke would then call itself without
    // end.
    if (!pBrush || pBrush.Get() == pCombine)
        return 0;
    if (auto* pScatter = dynamic_cast<PlaceObjectsBrush*>(pBrush.Get()))
        pScatter->SetEnrich(bEnrich);
    pCombine->SetPart(nPart, pBrush);
    return 0;
}

using EditLabels = ORB::LuaLabels<"EDIT::l_">;

const luaL_Reg kCombineLib[] = {
    EditLabels::Hand<"SetCombineBrush", l_SetCombineBrush>,
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* GetCombineLib() { return kCombineLib; }

}  // namespace EDIT
