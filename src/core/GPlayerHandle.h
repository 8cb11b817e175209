#pragma once

#include "core/GPlayer.h"

// A counted reference to a browser.
class GPlayerHandle {
public:
    GPlayerHandle() = default;
    explicit GPlayerHandle(GPlayer* player) : node_(player) {}
    GPlayer* get() const { return static_cast<GPlayer*>(node_.get()); }
    GPlayer* operator->() const { return get(); }
    GPlayer& operator*() const { return *get(); }
    explicit operator bool() const { return static_cast<bool>(node_); }
    void reset() { node_.set(nullptr); }

private:
    GvNodeHandle node_;
};
