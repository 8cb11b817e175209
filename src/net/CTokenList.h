#pragma once

// A client's tokens by name: the one CToken of each name, whichever table refers to it.

#include "base/GString.h"
#include "net/CToken.h"
#include "platform/com/ComRef.h"

#include <cstddef>
#include <unordered_map>

class CTokenList {
public:
    // The list's token for name, made on first use.
    CToken* lookupOrAdd(const GString& name);
    // Forgets token when nothing but the list holds it and it has no output number, so names a server
    // keeps redefining do not pile up.
    void releaseIfUnused(CToken* token);
    void clear() { tokens_.clear(); }
    size_t size() const { return tokens_.size(); }

private:
    std::unordered_map<GString, ComRef<CToken>, GStringHash> tokens_;
};
