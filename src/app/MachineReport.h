// The machine as start-up describes it: the graphics switches the kit's
// driver database left in its registry, and memory, processor and texture
// limits stored in root.machineCapability, logged, and checked against the
// least the program needs; a machine that falls short asks the user whether
// to go on. Memory figures are 64-bit megabytes; "virtual" is the process's
// address space. Main thread.
#pragma once

#include <cstdint>

class mwValue;
class igVisualContext;

struct MachineFigures {
    double totalMemoryMb = 0; // physical
    double totalVirtualMb = 0; // the process's address space
    double availableMemoryMb = 0;
    double availableVirtualMb = 0;
    int memoryLoadPercent = 0;
    int processorType = 0;
    double clockMhz = 0;
    int processorCount = 1;
    int maxTextureSize = 0;
    bool hardwareAcceleration = true;
    bool subTextureLoad = true;
};

// The machine's figures now (maxTextureSize from the context, 0 without one;
// the two switches from root.machineCapability).
MachineFigures measureMachine(mwValue* root, igVisualContext* context);

// The highest reason (1-8) the figures fall short by, 0 when none.
int machineShortfall(const MachineFigures& figures);

// Copies the GFX switches of the kit registry into root.machineCapability;
// largeTextureSupport off sets root.export.options.tex1.clipSize to 256.
void applyGraphicsCapabilities(mwValue* root);

// Stores and logs the figures; with a shortfall, asks (box 40058, caption
// 40068, Yes/No). True to go on. The figures may be given (tests).
bool reportMachineConfiguration(mwValue* root, igVisualContext* context = nullptr);
bool reportMachineConfiguration(mwValue* root, const MachineFigures& figures);
