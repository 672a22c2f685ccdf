// Queries about the machine that start-up records in the machine-capability
// settings: processor kind and count, memory, processor clock and MMX.
// Memory figures are 32-bit: a figure that does not fit saturates at
// 0xFFFFFFFF instead of wrapping. Any thread may call these.
#pragma once

#include <cstdint>

// 1 for a 386, 2 for a 486, 3 for a 586 or any later x86 processor (x86-64
// included), 4 for an R4000, 5 for an Alpha 21064, 0 for anything else.
int getProcessorType();

// Processors online (at least 1).
int getProcessorCount();

// Memory load in percent, available physical bytes and available bytes of the
// process's address space. Null pointers are skipped.
void getMemoryStatus(uint32_t* load, uint32_t* availablePhysical, uint32_t* availableVirtual);

uint32_t getTotalPhysicalMemory();
uint32_t getTotalVirtualMemory();

// Processor clock in MHz (a whole number), measured against the monotonic
// clock over 50 ms at the caller's own priority. 0 where there is no cycle
// counter.
float measureCpuMhz();

// 1 when the processor has MMX, else 0 (kept after the first call).
int cpuHasMmx();
