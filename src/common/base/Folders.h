// Where the system finds its installed files and keeps its per-user files.
//
// The install root is the machine registry's "InstallRoot" value of the
// product key, or "." (with the use-current-directory option, or when the
// value is missing). The per-user folders follow the XDG rules:
// roaming = <XDG config home>/Quorvex/<product>, local = <XDG cache
// home>/Quorvex/<product>; both are "." when the install root is ".".
//
// Each folder is resolved once, under the global lock, and kept for the run;
// afterwards it is read without a lock. Any thread may call these routines.
#pragma once

#include "common/base/Status.h"

// Set from the command-line option "-usecwd" before any folder is asked for.
void setUseCurrentDirectory(bool useCurrentDirectory);
bool getUseCurrentDirectory();

// The install directory (at most 259 characters).
const char16_t* getInstallRoot();

// The per-user roaming folder: "myoptions.ini", "myplaces.ini",
// "recentplaces.ini", "server.ini", "local.ini". Created on first use. Null
// when it cannot be made; the next call tries again.
const char16_t* getUserFolder();

// The per-user local folder, which holds the disk cache. As getUserFolder.
const char16_t* getLocalUserFolder();

// Creates every directory along path (slashes or backslashes). 0 when the
// whole path is a directory afterwards; kErrInvalidArgument for a null or
// empty path or when a directory could not be made.
Status createDirectories(const char16_t* path);
