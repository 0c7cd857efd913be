// The table of editing tools the editor makes its brush slots from; the tools themselves live
// above the core (Editor/Brushes, Editor/Gizmos) and the table beside them (Editor/Tools).
#pragma once

#include <span>

#include "Tav/Core/crRefCount.h"

namespace EDIT {

class IEditBrush;

// One editing tool: the brush slot it fills, its name and the function that makes its brush.
struct EditTool {
    int nSlot;
    const char* szName;
    TAV::RefPtr<IEditBrush> (*pfnMake)();
};

// Every brush slot's tool, one entry each (defined in Editor/Tools/edEditTools.cpp).
std::span<const EditTool> GetEditTools();

}  // namespace EDIT
