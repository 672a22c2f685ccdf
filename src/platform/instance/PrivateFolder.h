// Private folders: a folder only the current user may enter (mode 0700,
// owned by the effective uid, a real folder and not a link to one). The
// instance socket and temporary files live in such folders, so that no
// other user can reach, replace or predict what is put there.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Makes `path` (and missing parents, 0700 too) or accepts it when it exists
// already as a private folder; false when it exists but is not private
// (wrong owner, group or other bits, a link, not a folder) or cannot be made.
bool preparePrivateFolder(const std::string& path);

// The folder of the running instance's socket: $XDG_RUNTIME_DIR/Quorvex/<product>,
// or $XDG_CONFIG_HOME (default ~/.config)/Quorvex/<product> when the runtime
// folder is not set. Empty when neither can be named.
std::string instanceFolder(std::string_view product);

// A private folder for temporary files: $TMPDIR (default /tmp)/ov3d-<uid>.
std::string temporaryFolder();

} // namespace platform
