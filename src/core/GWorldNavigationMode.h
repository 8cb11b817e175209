#pragma once

// The navigation mode a world starts in, decided while the world loads: the view-state reset gives 2D
// worlds no navigation and others examine; once the world's own options are applied, a 3D world that has
// viewpoints but no navigation info examines whatever the options chose.

#include <cstdint>

class GvSceneInfo;

constexpr int32_t kNavigationModeNone = 0;
constexpr int32_t kNavigationModeExamine = 5;

int32_t resetNavigationMode(bool is2D);
int32_t worldStartNavigationMode(bool is2D, bool hasViewpoints, bool hasNavigationInfo, int32_t mode);
// The same with the world's scene information.
int32_t worldStartNavigationMode(bool is2D, const GvSceneInfo& info, int32_t mode);
