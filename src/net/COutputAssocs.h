#pragma once

// The tokens a client has sent, by the number it gave them; entry 0 stays empty.

#include "net/CToken.h"
#include "platform/com/ComRef.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CTokenList;

class COutputAssocs {
public:
    explicit COutputAssocs(CTokenList& list);

    CTokenList& list() { return list_; }
    // token's number, given on first use (the table's size then: 1 after a reset).
    uint32_t numberFor(CToken& token);
    // How many entries the table holds, the reserved one included.
    size_t size() const { return tokens_.size(); }
    // Takes back the numbers given from count on: a message that defined them was not sent.
    void truncate(size_t count);
    // Back to the reserved entry alone.
    void reset() { truncate(1); }

private:
    CTokenList& list_;
    std::vector<ComRef<CToken>> tokens_;
};
