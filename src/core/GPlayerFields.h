#pragma once

// The fields of the scene node "Browser" that the browser (GPlayer) is, and the values its scripts set. The
// browser's field table registers them in this order.

#include <cstdint>
#include <memory>

#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GGlyphCache;

struct GPlayerFields {
    // The Browser fields, in table order; protoScenes holds the worlds loaded only for their prototypes.
    GvMFNode viewpoints;
    GvSFNode boundViewpoint;
    GvMFNode boundViewpointStack;
    GvSFNode boundNavigationInfo;
    GvMFNode boundNavigationInfoStack;
    GvSFNode boundFog;
    GvMFNode boundFogStack;
    GvSFNode boundBackground;
    GvMFNode boundBackgroundStack;
    GvSFString browserName;
    GvSFString browserVersion;
    GvSFString worldUrl;
    GvMFNode overTouchSensors;
    GvMFNode activeTouchSensors;
    GvMFNode activeVisibilitySensors;
    GvMFNode activeZones;
    GvMFNode protoScenes;
    GvSFString navigationMode;
    GvSFString argument;
    GvSFInt32 myAvatarGesture;
    GvSFString myAvatarURL;
    GvSFNode boundAvatar;
    GvSFNode myAvatar;
    GvSFString myAvatarName;
    GvMFFloat myAvatarAvatarSize;
    GvSFVec3f followDolly;
    GvSFVec3f followOrbit;
    GvSFVec3f followPan;
    GvSFInt32 thirdPersonMode;
    GvSFTime timeChanged;
    GvSFVec3f viewpointPosition;
    GvSFRotation viewpointOrientation;
    GvSFFloat viewpointFieldOfView;
    GvSFVec3f viewpointPositionThirdPerson;
    GvSFRotation viewpointOrientationThirdPerson;
    GvSFMatrix viewMatrix;
    GvSFMatrix projectionMatrix;
    GvSFMatrix viewProjectionMatrix;
    GvSFMatrix lastViewMatrix;
    GvSFMatrix lastProjectionMatrix;
    GvSFMatrix lastViewProjectionMatrix;
    GvSFFloat lastFrameElapsed;
    GvSFVec3d geoViewpointPositionGDC;
    GvSFVec3d geoViewpointPositionGCC;
    GvSFVec2f windowSize;
    GvSFFloat windowAspect;
    GvSFVec2f renderSize;
    GvSFBool isRendering;
    GvSFInt32 renderCounter;
    GvSFNode event;
    GvSFInt32 eventMask;
    GvMFNode foreground;
    GvSFBool isNavigating;
    GvSFTime beginFrame;
    GvSFInt32 beginPath;
    GvSFTime endFrame;
    GvSFTime onLoad;
    GvSFTime onUnload;
    GvSFVec2f onResourcesLoaded;
    GvSFBool isMoving;
    GvSFBool isColliding;
    GvSFBool isFlying;
    GvSFBool groundContact;
    GvSFNode globalGeoSphere;
    GvSFInt32 speedFactor;
    GvSFBool isAnimatingCamera;
    GvSFDouble currentMemoryUsage;
    GvMFNode phantomGeometry;
    // The font textures made so far, shared by the Text nodes of the browser.
    GvMFNode fontTextures;
    // The world's glyph cache while its Text nodes hold it; a new world makes its own.
    std::weak_ptr<GGlyphCache> worldGlyphs;

    // The BSP order of the render and load walks (0 as stored, 1 far side first, 2 viewer's side first)
    // and the BSP loading mode, both set by scripts.
    int32_t bspMode = 2;
    int32_t bspLoadingMode = 0;
};
