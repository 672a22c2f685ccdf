// Where the disk cache lives. The folder named by the "CachePath" value of the
// product key, read from the user's registry and else the machine's; without
// one, the per-user local folder, which is then written back as the user's
// "CachePath" so the cache stays put when the folders' defaults change. With
// the use-current-directory option the registry is neither read nor written.
// Start-up, main thread.
#pragma once

#include <string>

// The directory, created with its parents (an empty text when it cannot be).
std::u16string resolveCacheDirectory();
