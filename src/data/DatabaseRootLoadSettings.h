// The start-up's reading of the database-root loader's settings
// (root.server.maxRootVersion, minRootVersion and retries). They come from
// settings files, so each is bounded: a version range of a few hundred and a
// handful of retries keep a bad file from stalling start-up for hours.
#pragma once

#include "data/DatabaseRoot.h"

struct mwRoot;

// Versions are clamped to 0..kMaxRootVersion, retries to 0..kMaxRootRetries.
constexpr int32_t kMaxRootVersion = 255;
constexpr uint32_t kMaxRootRetries = 8;

// Main thread: it calls the registry's getters.
DatabaseRootLoadSettings readDatabaseRootLoadSettings(mwRoot& root);
