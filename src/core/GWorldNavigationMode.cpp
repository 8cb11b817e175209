#include "core/GWorldNavigationMode.h"

#include "traversal/GvSceneInfo.h"

int32_t resetNavigationMode(bool is2D)
{
    return is2D ? kNavigationModeNone : kNavigationModeExamine;
}

int32_t worldStartNavigationMode(bool is2D, bool hasViewpoints, bool hasNavigationInfo, int32_t mode)
{
    return !is2D && hasViewpoints && !hasNavigationInfo ? kNavigationModeExamine : mode;
}

int32_t worldStartNavigationMode(bool is2D, const GvSceneInfo& info, int32_t mode)
{
    return worldStartNavigationMode(is2D, !info.viewpoints.empty(), info.firstNavigationInfo.get() != nullptr,
                                    mode);
}
