// The null brush's empty operations.
#include "Editor/Brushes/edNullBrush.h"

namespace EDIT {

void NullBrush::Attach(ORB::Terrain*) {}
void NullBrush::Detach() {}
void NullBrush::BeginStroke(const TAV::Point&) {}
void NullBrush::ContinueStroke(const TAV::Point&) {}
void NullBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>&) {}

}  // namespace EDIT
