// Linked into the tests that close their X display, which unloads Mesa's
// driver with it. The driver detects the processor once and, on some
// processors, keeps what it found in memory that only its own globals point
// to: once the driver is gone the block looks leaked. The slow unwinder
// carries an allocation's stack through the driver (built without frame
// pointers) to the GLX front end that called it, which stays loaded and
// names the suppression. It covers allocations made under that front end
// only, never the program's own.

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libGLX_mesa.so\n";
}
