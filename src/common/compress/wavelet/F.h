// Inverse reversible 5/3 wavelet of one tile component, in place on its packed
// subband layout (see TileData.h).
#pragma once

#include "common/compress/wavelet/TileData.h"

// Rebuilds the component's samples from its subbands, all levels, using
// `scratch` (room for the component's plane). kJp2kFailed when a level has a
// row or column of fewer than 2 samples.
int inverseWavelet(const Jp2kTileComponent& component, int16_t* scratch);

// Whether every level of `component` has rows and columns of at least 2 samples.
bool waveletLinesLongEnough(const Jp2kTileComponent& component);
