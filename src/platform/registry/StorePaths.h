// Where the key stores and the per-user folders live on Linux.
//
// The machine hive is read from $OV3D_MACHINE_REGISTRY, else from the file
// "machine-registry" in the folder of the running executable: not from the
// install root, because the install root is itself a value of that hive. The
// user hive is <XDG config home>/Quorvex/<product name>/user-registry.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string machineRegistryPath();
std::string userRegistryPath(std::string_view productNameUtf8);

// The XDG base folders: $XDG_CONFIG_HOME, else ~/.config; $XDG_CACHE_HOME,
// else ~/.cache. Relative values of the variables are ignored, as the XDG
// rules say; the home folder is $HOME, else the password database's entry.
// Empty when no home folder can be found either.
std::string xdgConfigHome();
std::string xdgCacheHome();

} // namespace platform
