// A selection picking for the editor's tests: each answer the test gives replaces the engine's, the others stay the engine's.
#pragma once

#include <functional>

#include "Editor/Core/edEditorServices.h"
#include "support/SelectionPickingFake.h"

namespace TEST {

class SelectionPickingFake : public EDIT::ISelectionPicking {
public:
    using Candidates = std::vector<std::pair<ORB::GameObject*, uint64_t>>;

    // The one fake of the process, put into the editor's record; Uninstall empties it and puts the
    // record's default back.
    static SelectionPickingFake& Installed()
    {
        EDIT::GetEditorServices().SetPicking(&Get());
        return Get();
    }
    static void Uninstall()
    {
        Get() = SelectionPickingFake();
        EDIT::GetEditorServices().SetPicking(nullptr);
    }

    std::function<void(Candidates&)> candidates;
    std::function<ORB::GameObject*()> precise;
    std::function<bool(float&, float&, TAV::Point&)> camera;
    std::function<int32_t(int32_t)> keyState;
    // Both the mouse now and the editor's pointer.
    std::function<void(float&, float&)> mouseNDC;
    std::function<bool()> appActive;

    void GetCandidates(Candidates& out) override
    {
        candidates ? candidates(out) : ISelectionPicking::GetCandidates(out);
    }
    ORB::GameObject* GetPreciseObject() override
    {
        return precise ? precise() : ISelectionPicking::GetPreciseObject();
    }
    bool GetCamera(float& fDirX, float& fDirY, TAV::Point& eye) override
    {
        return camera ? camera(fDirX, fDirY, eye) : ISelectionPicking::GetCamera(fDirX, fDirY, eye);
    }
    int32_t GetKeyState(int32_t nVKey) override
    {
        return keyState ? keyState(nVKey) : ISelectionPicking::GetKeyState(nVKey);
    }
    void GetMouseNDC(float& fX, float& fY) override
    {
        mouseNDC ? mouseNDC(fX, fY) : ISelectionPicking::GetMouseNDC(fX, fY);
    }
    void GetPointerNDC(float& fX, float& fY) override
    {
        mouseNDC ? mouseNDC(fX, fY) : ISelectionPicking::GetPointerNDC(fX, fY);
    }
    bool IsAppActive() override { return appActive ? appActive() : ISelectionPicking::IsAppActive(); }

private:
    static SelectionPickingFake& Get()
    {
        static SelectionPickingFake s_fake;
        return s_fake;
    }
};

}  // namespace TEST
