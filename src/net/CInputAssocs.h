#pragma once

// The tokens a server defined for one of its two input tables, by number; entry 0 stays empty.

#include "base/GString.h"
#include "net/CToken.h"
#include "platform/com/ComRef.h"

#include <cstdint>
#include <vector>

class CTokenList;

class CInputAssocs {
public:
    // The largest number a definition may bind: a server cannot grow a table past it.
    static constexpr uint32_t kLargestNumber = 65535;

    explicit CInputAssocs(CTokenList& list);

    // The token now bound to number; null for number 0 or a number above kLargestNumber.
    CToken* define(uint32_t number, const GString& name);
    // The token bound to number; null when none is.
    CToken* at(uint32_t number) const;
    // Back to the reserved entry alone.
    void reset();

private:
    CTokenList& list_;
    std::vector<ComRef<CToken>> tokens_;
};
