// Where the decoders' output buffers come from: the caller's allocator when
// one is given, else the C heap. Shared by the decoders of this folder only.
#pragma once

#include <cstddef>

class Allocator;

// A block of size bytes (at least one), or null.
void* allocateDecodedBuffer(size_t size, Allocator* allocator);
