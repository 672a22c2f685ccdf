/*
 * Measures the computer, publishes the figures under machineCapability, and asks the user whether
 * to go on when one falls short. measureMachine gathers a MachineFigures,
 * reportMachineConfiguration stores and logs it, and machineShortfall picks the reason to show.
 * applyGraphicsCapabilities has to run before the measuring, because measureMachine reads back two
 * of the flags it writes and takes them as supported when they are absent.
 */
#include "app/MachineReport.h"

#include "app/AppSettings.h"
#include "app/UiFacade.h"
#include "common/base/Log.h"
#include "common/base/MachineInfo.h"
#include "common/registry/Value.h"
#include "kit/core/igCore.h"
#include "kit/core/igRegistry.h"
#include "kit/graphics/igVisualContext.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/sysinfo.h>

namespace {

constexpr double kBytesPerMb = 1048576.0;
constexpr int kMaxTextureSizeCapability = 7;
constexpr win::UINT kQuestionBox = 0x4 | 0x20 | 0x40000 | 0x10000; // Yes/No, question, topmost, foreground
constexpr int kIdYes = 6;

void setNumber(mwValue* root, const char16_t* path, double number)
{
    setSettingNumber(root, path, number);
}

// The setting is read as a number and any non-zero value is true; the fallback travels through the
// same conversion as 1 or 0.
bool readBool(mwValue* root, const char16_t* path, bool fallback)
{
    return settingNumber(root, path, fallback ? 1.0 : 0.0) != 0.0;
}

// The address space the process may use: its limit, else the user half of
// a 48-bit space; the part in use from /proc/self/status (VmSize).
void addressSpace(double& totalMb, double& availableMb)
{
    // 2^47 bytes is 134217728 MB. This stands when the limit is unlimited or cannot be read.
    double total = static_cast<double>(uint64_t(1) << 47);
    rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        total = static_cast<double>(limit.rlim_cur);
    double used = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        unsigned long long kb = 0;
        // Lines with another label fail to match and return 0, so the loop stops at the VmSize
        // line. If the file cannot be read, used stays 0 and the whole space counts as available.
        if (std::sscanf(line.c_str(), "VmSize: %llu kB", &kb) == 1) {
            used = static_cast<double>(kb) * 1024.0;
            break;
        }
    }
    totalMb = total / kBytesPerMb;
    // Clamped at zero, since a process may already use more than a limit that was lowered later.
    availableMb = (total > used ? total - used : 0.0) / kBytesPerMb;
}

} // namespace

MachineFigures measureMachine(mwValue* root, igVisualContext* context)
{
    MachineFigures figures;
    struct sysinfo info { };
    // When the call fails, the memory figures keep the values MachineFigures starts with.
    if (sysinfo(&info) == 0) {
        // sysinfo counts memory in blocks of mem_unit bytes, so both totalram and freeram need
        // this factor; a zero is taken as single bytes.
        const double unit = info.mem_unit != 0 ? info.mem_unit : 1;
        figures.totalMemoryMb = static_cast<double>(info.totalram) * unit / kBytesPerMb;
        // Free plus reclaimable page cache, as MemAvailable counts it.
        double available = 0;
        std::ifstream meminfo("/proc/meminfo");
        std::string line;
        while (std::getline(meminfo, line)) {
            unsigned long long kb = 0;
            if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) {
                available = static_cast<double>(kb) * 1024.0;
                break;
            }
        }
        // Without a MemAvailable line, plain free memory stands in, which leaves out the
        // reclaimable cache and so reads lower.
        if (available == 0)
            available = static_cast<double>(info.freeram) * unit;
        figures.availableMemoryMb = available / kBytesPerMb;
        // Guards the division. With 8000 MB in total and 2000 available, 100 - 25 + 0.5 is cut to
        // 75 percent.
        if (figures.totalMemoryMb > 0)
            figures.memoryLoadPercent
                = static_cast<int>(100.0 - 100.0 * figures.availableMemoryMb / figures.totalMemoryMb + 0.5);
    }
    addressSpace(figures.totalVirtualMb, figures.availableVirtualMb);
    figures.processorType = getProcessorType();
    figures.clockMhz = measureCpuMhz();
    figures.processorCount = getProcessorCount();
    // Without a context the size is 0, which machineShortfall reports as reason 6.
    figures.maxTextureSize = context != nullptr ? context->getCapability(kMaxTextureSizeCapability) : 0;
    figures.hardwareAcceleration = readBool(root, u"machineCapability.hardwareAccelerationSupport", true);
    figures.subTextureLoad = readBool(root, u"machineCapability.subTexLoadSupport", true);
    return figures;
}

// Later tests overwrite earlier ones, so the highest-numbered shortfall is the one returned: 64 MB
// of memory with 256-texel textures gives 6, not 1. Memory of exactly 64 MB fails, while a clock
// of exactly 300 MHz or a texture size of exactly 512 passes. The numbers also select the message
// text, so their order must match the resource strings.
int machineShortfall(const MachineFigures& f)
{
    int reason = 0;
    if (f.totalMemoryMb <= 64)
        reason = 1;
    if (f.totalVirtualMb <= 64)
        reason = 2;
    if (f.availableMemoryMb + f.availableVirtualMb <= 64)
        reason = 3;
    if (f.processorType < 3)
        reason = 4;
    if (f.clockMhz < 300)
        reason = 5;
    if (f.maxTextureSize < 512)
        reason = 6;
    if (!f.hardwareAcceleration)
        reason = 7;
    if (!f.subTextureLoad)
        reason = 8;
    return reason;
}

void applyGraphicsCapabilities(mwValue* root)
{
    igCore* core = coreGet();
    igRegistry* registry = core != nullptr ? core->registry : nullptr;
    auto gfx = [registry](const char* name, bool fallback, bool store) {
        // Set beforehand so that a missing core or registry still yields the fallback.
        bool value = fallback;
        if (registry != nullptr)
            registry->getBool(igRegistry::GFX, name, &value, fallback, store);
        return value;
    };
    setNumber(root, u"machineCapability.fogSupport", gfx("fogSupport", true, false));
    const bool large = gfx("largeTextureSupport", true, false);
    setNumber(root, u"machineCapability.largeTextureSupport", large);
    // The clip size is lowered only when large textures are unsupported; otherwise the existing
    // setting is left alone.
    if (!large)
        setNumber(root, u"export.options.tex1.clipSize", 256);
    setNumber(root, u"machineCapability.hardwareAccelerationSupport", gfx("hardwareAccelerationSupport", true, true));
    // The registry entry states an inability, so it is inverted. Its default of false therefore
    // means supported.
    setNumber(root, u"machineCapability.subTexLoadSupport", !gfx("cantTexSubImage", false, false));
}

bool reportMachineConfiguration(mwValue* root, igVisualContext* context)
{
    return reportMachineConfiguration(root, measureMachine(root, context));
}

// Every figure is stored and logged before the verdict, so the log is complete even if the user
// declines. Returns true to go on, either because nothing falls short or because the user answered
// Yes.
bool reportMachineConfiguration(mwValue* root, const MachineFigures& f)
{
    logPrintf(gNoticeChannel, u"Detected Configuration:\n");
    setNumber(root, u"machineCapability.totalSystemMemory", f.totalMemoryMb);
    logPrintf(gNoticeChannel, u" - Total Memory: %.2f MB\n", f.totalMemoryMb);
    setNumber(root, u"machineCapability.totalVirtualMemory", f.totalVirtualMb);
    logPrintf(gNoticeChannel, u" - Total Swap: %.2f MB\n", f.totalVirtualMb);
    setNumber(root, u"machineCapability.availableSystemMemory", f.availableMemoryMb);
    setNumber(root, u"machineCapability.availableVirtualMemory", f.availableVirtualMb);
    logPrintf(gNoticeChannel, u" - Available Memory: %.2f MB\n", f.availableMemoryMb);
    logPrintf(gNoticeChannel, u" - Available Swap: %.2f MB\n", f.availableVirtualMb);
    logPrintf(gNoticeChannel, u" - Current Memory Load: %d percent\n", f.memoryLoadPercent);
    setNumber(root, u"machineCapability.processorType", f.processorType);
    setNumber(root, u"machineCapability.clockSpeed", f.clockMhz);
    setNumber(root, u"machineCapability.numProcessors", f.processorCount);
    logPrintf(gNoticeChannel, u" - Processor Class: %d\n", f.processorType);
    logPrintf(gNoticeChannel, u" - Number of Processors: %d\n", f.processorCount);
    logPrintf(gNoticeChannel, u" - Processor Speed: %.2f Mhz\n", f.clockMhz);
    setNumber(root, u"machineCapability.maxTextureSize", f.maxTextureSize);
    logPrintf(gNoticeChannel, u" - Max Texture Size: %d^2\n", f.maxTextureSize);
    logPrintf(gNoticeChannel,
        f.hardwareAcceleration ? u" - 3D hardware acceleration: SUPPORTED\n"
                               : u" - 3D hardware acceleration: NOT SUPPORTED\n");
    logPrintf(gNoticeChannel,
        f.subTextureLoad ? u" - Sub-texture load: SUPPORTED\n" : u" - Sub-texture load: NOT SUPPORTED\n");
    const int reason = machineShortfall(f);
    if (reason == 0)
        return true;
    // Reasons 1 to 8 select strings 40059 to 40066; the general advice follows at 40067.
    std::u16string why = loadResourceString(40058 + reason, u"");
    std::u16string advice = loadResourceString(40067, u"");
    // Both texts are cut to 1024 UTF-16 units before they go into the box.
    if (why.size() > 1024)
        why.resize(1024);
    if (advice.size() > 1024)
        advice.resize(1024);
    return showErrorBox(40058, 40068, kQuestionBox, { why, advice }) == kIdYes;
}
