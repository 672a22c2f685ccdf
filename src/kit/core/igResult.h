// The kit's result word: operations that can fail answer kSuccess or
// kFailure instead of the system's status codes.
#pragma once

using igResult = int;

constexpr igResult kSuccess = 0;
constexpr igResult kFailure = 1;
