// The system clock: seconds since the process started, from the monotonic
// clock. Time 0 is fixed by a static initialiser before main runs; the value
// never decreases and may be read from any thread.
#pragma once

double getSeconds();
