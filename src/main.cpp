// The viewer's entry point. Start-up, the main loop and shutdown belong to the
// application shell; until it is built the program only says so.
#include <cstdio>

int main()
{
    std::puts("ov3d: the libraries and tests are built; the viewer itself is not yet built.");
    return 0;
}
