// The selection filter: acceptance of an object or a class, the grass rule and the text form.
#include "Editor/Core/edSelectFilter.h"

#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"

namespace EDIT {

// Tests classes against one shared list, with an invert flag applied on top for whole objects and
// for grass. Replacing the list from text therefore can change both answers at once.
const char kRootObjectClass[] = "CObject";

SelectionFilter::SelectionFilter() : m_Classes{TAV::StrID(kRootObjectClass)} {}

bool SelectionFilter::AcceptsClass(TAV::StrID cls) const
{
    return ORB::ClassManagerIsKindOfAny(cls, m_Classes);
}

bool SelectionFilter::Accepts(const ORB::GameObject* pObject) const
{
    // A null object or one without a class is tested under a default StrID, so the invert flag
    // still applies to it.
    const TAV::StrID cls = pObject && pObject->m_pClass ? pObject->m_pClass->m_Name : TAV::StrID();
    return AcceptsClass(cls) != m_bInvert;
}

bool SelectionFilter::AdmitsGrass() const
{
    bool bBaked = false;
    for (const TAV::StrID& cls : m_Classes) {
        const ORB::ClassRecord* pRecord = ORB::FindClassRecord(cls);
        if (pRecord && (pRecord->m_uClassFlags & ORB::cfBakeInGrass) != 0) {
            bBaked = true;
            break;
        }
    }
    return bBaked != m_bInvert;
}

bool SelectionFilter::SetFromText(const std::string& sText)
{
    // Must be read before the list is cleared, since the return value compares the old list with
    // the new one.
    const bool bGrassBefore = AdmitsGrass();
    m_Classes.clear();
    ORB::ParseClassListNoErrors(sText.empty() ? kRootObjectClass : sText.c_str(), m_Classes);
    return bGrassBefore && !AdmitsGrass();
}

}  // namespace EDIT
