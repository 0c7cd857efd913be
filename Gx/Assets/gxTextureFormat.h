// Where the asset code finds the pixel-format codes, which live with the device contract (Gx/Device/gxTextureFormat.h).
#pragma once
#include "Gx/Device/gxTextureFormat.h"
