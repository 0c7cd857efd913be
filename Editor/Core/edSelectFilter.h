// The selection filter: the classes the mouse may select, with an invert flag, and the grass rule.
#pragma once

#include <string>

#include "Orb/Script/luaClassManager.h"

namespace ORB {
struct GameObject;
}

namespace EDIT {

class SelectionFilter {
public:
    SelectionFilter();

    // Whether the object's class is a kind of a listed class, exclusive-or the invert flag. An
    // empty list accepts nothing unless inverted.
    bool Accepts(const ORB::GameObject* pObject) const;
    // The same for a class name, without the invert flag (the scripts' question).
    bool AcceptsClass(TAV::StrID cls) const;
    // Whether grass-baked classes pass: some listed class is baked into grass, exclusive-or the
    // invert flag.
    bool AdmitsGrass() const;
    // "" stands for "CObject"; names the class manager does not know are dropped. Answers whether
    // the filter admitted grass-baked classes before and no longer does.
    bool SetFromText(const std::string& sText);

    const ORB::ClassList& GetClasses() const { return m_Classes; }
    bool IsInverted() const { return m_bInvert; }
    void SetInverted(bool b) { m_bInvert = b; }

private:
    ORB::ClassList m_Classes;
    bool m_bInvert = false;
};

// The root class every object class derives from.
extern const char kRootObjectClass[];

}  // namespace EDIT
