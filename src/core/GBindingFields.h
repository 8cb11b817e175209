#pragma once

// The Browser node's fields that the viewpoint binding works on; a null member keeps a field of the
// binding's own.

class GvMFNode;
class GvSFNode;

struct GBindingFields {
    GvMFNode* viewpoints = nullptr;
    GvSFNode* boundViewpoint = nullptr;
    GvMFNode* boundViewpointStack = nullptr;
    GvSFNode* boundNavigationInfo = nullptr;
    GvMFNode* boundNavigationInfoStack = nullptr;
    GvSFNode* boundFog = nullptr;
    GvMFNode* boundFogStack = nullptr;
    GvSFNode* boundBackground = nullptr;
    GvMFNode* boundBackgroundStack = nullptr;
    GvSFNode* boundCameraNode = nullptr;
    GvMFNode* cameraNodeStack = nullptr;
};
