// The bytes each component of a vertex format takes for a number of
// vertices: what configuration allocates and what a loaded array's blocks
// must hold.
#pragma once

#include "kit/graphics/igVertexFormat.h"

#include <cstddef>
#include <cstdint>

namespace kit::vertexcomponents {

// Bytes of component-table slot index (kit::vertexslot) for count vertices of
// format; 0 when the format has no such component or the slot holds none in
// the current form (the older blend slots, the reserved sprite slot).
size_t slotBytes(igVertexFormat format, int index, size_t count);
size_t blendWeightBytes(igVertexFormat format, size_t count);
size_t blendIndexBytes(igVertexFormat format, size_t count);
// Every component's bytes together, table excluded.
uint64_t totalBytes(igVertexFormat format, size_t count);

} // namespace kit::vertexcomponents
