// What a read of registry text may do. Local settings files are read with the
// trusted policy. Text from outside (server replies, view files, files handed
// over) is read with an untrusted policy: no operations ("(...)"), no new
// types, bounded depth, entry count and token length, writes only inside the
// subtrees the caller allows, and never into a trusted-only value.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class mwValue;

struct mwReadPolicy {
    bool trusted = true;
    // Nesting of "{" below the receiver; deeper blocks are skipped whole.
    int maxDepth = 256;
    // Entries a read may create (clones of templates count each value).
    size_t maxNewEntries = static_cast<size_t>(-1);
    // Characters of one name, operation or value word; longer ones are skipped.
    size_t maxTokenLength = static_cast<size_t>(-1);
    // Subtrees an untrusted read may write; empty means the receiver's own.
    std::vector<const mwValue*> writable;

    static mwReadPolicy trustedFile() { return {}; }
    static mwReadPolicy untrusted(std::vector<const mwValue*> writable = {})
    {
        mwReadPolicy policy;
        policy.trusted = false;
        policy.maxDepth = 16;
        policy.maxNewEntries = 10000;
        policy.maxTokenLength = 4096;
        policy.writable = std::move(writable);
        return policy;
    }
};
