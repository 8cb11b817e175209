#pragma once

// A name the collaboration protocol sends once in full and afterwards as a number. One object per name
// and client, whichever direction uses it; outputNumber is the number it was sent as (0: not yet sent).

#include "base/GString.h"
#include "net/CRefCountible.h"

#include <cstdint>
#include <utility>

class CToken final : public CRefCountible {
public:
    explicit CToken(GString name) : name_(std::move(name)) {}

    const GString& name() const { return name_; }

    uint32_t outputNumber = 0;

private:
    GString name_;
};
