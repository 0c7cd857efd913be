// A test's own render-object factory in the renderer services' object collection, for as long as the scope lives.
#pragma once

#include "Gx/Render/gxRendererServices.h"

namespace TEST {

// The collection's other answers (the visibility grid, the precise selection) stay those of the
// collection installed before, the terrain's or the defaults, which comes back at the end.
class ObjectFactoryScope : public GX::IObjectCollection {
public:
    using Factory = GX::RenderObj* (*)(ORB::GameObject* pObject, GX::RenderObj* pOld);
    explicit ObjectFactoryScope(Factory pfnCreate)
        : m_pfnCreate(pfnCreate), m_pPrevious(&GX::GetRendererServices().ObjectCollection())
    {
        GX::GetRendererServices().SetObjectCollection(this);
    }
    ~ObjectFactoryScope() override { GX::GetRendererServices().SetObjectCollection(m_pPrevious); }
    ObjectFactoryScope(const ObjectFactoryScope&) = delete;
    ObjectFactoryScope& operator=(const ObjectFactoryScope&) = delete;

    GX::RenderObj* CreateRenderObject(ORB::GameObject* pObject, GX::RenderObj* pOld) override
    {
        return m_pfnCreate(pObject, pOld);
    }
    bool IsHidden(int32_t x, int32_t y, int32_t z) override { return m_pPrevious->IsHidden(x, y, z); }
    void Select(ORB::GameObject* pObject, GX::RenderObj* pObj) override { m_pPrevious->Select(pObject, pObj); }

private:
    Factory m_pfnCreate;
    GX::IObjectCollection* m_pPrevious;
};

}  // namespace TEST
