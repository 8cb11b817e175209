#pragma once

// What the render traversal's transparency sort keeps in the browser from frame to frame: the
// "transparencyQuality" setting and the cluster list. The browser implements it.

#include <cstdint>
#include <memory>
#include <vector>

class GBspSortCache;

class GTransparencySortHost {
public:
    // 3, 4 and 5 merge overlapping shapes into clusters; 5 skips geometry without polygons.
    virtual int32_t transparencyQuality() const = 0;
    virtual std::vector<std::unique_ptr<GBspSortCache>>& transparencyClusters() = 0;

protected:
    ~GTransparencySortHost() = default;
};
