#pragma once

// The directory of stream endpoints (the network connection node's): who listens to a stream name.

#include "base/GString.h"

#include <cstdint>
#include <utility>
#include <vector>

class IStreamer;

class IStreamerList {
public:
    using Entry = std::pair<IStreamer*, int32_t>;

    virtual ~IStreamerList() = default;
    // Appends the endpoints of stream with their stream indexes.
    virtual void findStreamers(const GString& stream, std::vector<Entry>& out) = 0;
};
