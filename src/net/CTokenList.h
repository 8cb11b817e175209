#pragma once

// A client's tokens by name: the one CToken of each name, whichever table refers to it.

#include "base/GString.h"
#include "net/CToken.h"
#include "platform/com/ComRef.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

class CTokenList {
public:
    // The names a server may have a client keep, in bytes (each token's name and its record).
    static constexpr int64_t kMaxBytes = int64_t{8} << 20;
    static constexpr int64_t kTokenBytes = 96;

    // charge takes bytes of the owner's budget (false when they do not fit) and, given a negative count,
    // gives them back; empty for none.
    explicit CTokenList(std::function<bool(int64_t)> charge = {}) : charge_(std::move(charge)) {}
    ~CTokenList() { clear(); }
    CTokenList(const CTokenList&) = delete;
    CTokenList& operator=(const CTokenList&) = delete;

    // The list's token for name, made on first use; null when a new one would pass kMaxBytes or the
    // owner's budget.
    CToken* lookupOrAdd(const GString& name);
    // Forgets token when nothing but the list holds it and it has no output number, so names a server
    // keeps redefining do not pile up.
    void releaseIfUnused(CToken* token);
    void clear();
    size_t size() const { return tokens_.size(); }
    int64_t bytes() const { return bytes_; }

private:
    static int64_t bytesOf(const GString& name);

    std::unordered_map<GString, ComRef<CToken>, GStringHash> tokens_;
    std::function<bool(int64_t)> charge_;
    int64_t bytes_ = 0;
};
