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
    static constexpr size_t kMaxTrustedNewEntries = size_t { 1 } << 18;

    bool trusted = true;
    // Nesting of "{" below the receiver; deeper blocks are skipped whole.
    int maxDepth = 256;
    // Entries a read may create (clones of templates count each value). Even
    // a trusted file is bounded: a template may hold clones of templates, so
    // each few bytes more can multiply what one clone makes, and a local.ini
    // of a few hundred bytes would otherwise fill memory. Settings files make
    // a few hundred entries and a places file twelve a place, so the trusted
    // bound admits some twenty thousand places.
    size_t maxNewEntries = kMaxTrustedNewEntries;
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
