// The user's cache commands and the disk-cache size watch: emptying the
// memory cache (the terrain's borrowed meshes first), emptying the disk cache
// once the fetcher's disk writer has stored what it holds, and resizing the
// disk cache when "Disk Usage" changes. Main thread only.
#pragma once

#include "common/base/Status.h"

class NodeCache;
class mwValue;

// Unloads every unpinned node after the terrain manager has let go of the
// meshes it borrows from them.
void clearMemoryCache(NodeCache& cache);

// Waits for the disk writer to store every packet handed to it, then deletes
// the cache file and starts an empty one. Without the wait, a packet still
// queued would be written into the new file: the clear would not be one.
// kErrInvalidArgument when the cache has no disk cache.
Status clearDiskCache(NodeCache& cache);

// The "Disk Usage" watch (root.export.options, megabytes; a negative value
// counts as 0): resizes the program's disk cache, making the node cache
// first when needed. Always 0.
int onDiskUsageChanged(const mwValue* value, void* context);
