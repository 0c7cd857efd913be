// Where the asset code finds the vertex formats, which live with the device contract (Gx/Device/gxVertexFormat.h).
#pragma once
#include "Gx/Device/gxVertexFormat.h"
