#pragma once

// What the scene information asks of an Inline to unload the ones unused for longest.

#include <cstdint>

class GvAgingInline {
public:
    // The load state of the Inline's content; GvLoadableInline::kContentLoaded once it is loaded.
    virtual int32_t inlineLoadState() const = 0;
    // The world time at which the content was last drawn or otherwise used.
    virtual double lastUseTime() const = 0;
    virtual void unloadInline() = 0;

protected:
    ~GvAgingInline() = default;
};
