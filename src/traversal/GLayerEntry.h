#pragma once

// A layer deferred by the main pass: drawn or picked after the scene, in ascending key order (ties in the
// order of addition), in its own viewport and with its own base URL.

#include <cstdint>

#include "io/GUrl.h"

class GvNode;

struct GLayerEntry {
    float key = 0.0f;
    int32_t sequence = 0;
    int32_t viewportRect[4] = {0, 0, 0, 0};
    GvNode* node = nullptr;  // the layer's content; not owned
    GBaseUrl baseUrl;
};
