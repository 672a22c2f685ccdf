// Loading the database root at start-up: the versions from
// root.server.maxRootVersion down to minRootVersion are tried on the node
// cache, blocking; the server's settings text it carries is read into the
// registry with the untrusted policy (only the subtrees the server may set).
// A failure is shown in an error box. SIGINT and SIGTERM end the wait for a
// server; the load then fails without a box. Main thread.
#pragma once

#include "common/base/Status.h"

class NodeCache;
class mwValue;
struct DatabaseRoot;

// 0 when a root loaded; 0xE0000001 after box 40043 (no node) or 40044 (no
// version loaded, with root.server.host), or when the exit was asked for.
Status loadProgramDatabaseRoot(NodeCache& cache, mwValue* root);
// The loaded root (null before or after a failure).
const DatabaseRoot* programDatabaseRoot();
