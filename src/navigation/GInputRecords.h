#pragma once

// The records of touch points and gestures the input hands to the handlers.

#include <cstdint>

struct GTouchRecord {
    int32_t type = 0;
    int32_t id = 0;
    int64_t time = 0;
    float clientX = 0.0f;
    float clientY = 0.0f;
    float previousX = 0.0f;
    float previousY = 0.0f;
    int32_t tapCount = 0;
};

struct GGestureRecord {
    int32_t type = 0;
    int32_t state = 0;
    float dataX = 0.0f;
    float dataY = 0.0f;
    float clientX = 0.0f;
    float clientY = 0.0f;
    int32_t tapCount = 0;
};
