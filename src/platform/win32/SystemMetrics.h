#pragma once
// System metrics shaped after GetSystemMetrics: the service has no display settings, so every metric is
// the default of a standard desktop.

#include <cstdint>

// The rectangle around a press that the pointer must leave before a drag starts, in pixels each way.
constexpr int32_t SM_CXDRAG = 68;
constexpr int32_t SM_CYDRAG = 69;

// 0 for a metric without a default here.
constexpr int32_t GetSystemMetrics(int32_t index)
{
    return index == SM_CXDRAG || index == SM_CYDRAG ? 4 : 0;
}
