// Packing grass objects into the grass grid and unpacking them again.
#pragma once

#include "Gx/Grass/gxGrassStorage.h"
#include "Orb/World/Entity.h"

namespace ORB {
struct ClassRecord;
struct GameObject;
}

namespace GX::Grass {

// The state whose first level of detail gives a grass class its mesh and material: the
// entity's state of the default state index, else its default description; null when neither
// has a level.
const ORB::Entity::State* ClassState(const ORB::ClassRecord* pClass);

// The record of an object standing in cell (column, row) whose heights span nZMin..nZMax.
void BuildInstance(ORB::GameObject* pObject, int32_t nColumn, int32_t nRow, int32_t nZMin, int32_t nZMax,
    Instance& out);
// Places a new object as the record says (on the ground, without transitions) and makes it permanent.
void CreateObjectFromInstance(ORB::GameObject* pObject, int32_t nColumn, int32_t nRow, const Instance& record);
// The axis, angle (arc-minutes) and scale percent an object takes from a record.
void DecodePlacement(const Instance& record, TAV::Point& axis, int32_t& nAngle, int32_t& nScale);
// Mode 0 packs, mode 1 unpacks the cells of the box (all cells without one). Without a grid,
// packing first makes one of the current map's size.
void PackUnpack(const TAV::Box* pBox, int32_t nMode);

// Makes the world renderer's grass requests (realm repacking, the scripts' grass file starters)
// reach the packing and the grass file.
void InstallGrassStorage();

}  // namespace GX::Grass
