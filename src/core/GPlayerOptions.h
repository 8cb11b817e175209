#pragma once

// The browser's settings and option values with their defaults. The settings from a host site keep these
// defaults in this service (there is none); GPlayer::setOption and the browser's setters change them, and
// the jobs read them.

#include <cstdint>

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"

struct GPlayerOptions {
    // Window placement.
    bool fullScreen = false;
    bool fullScreenWindowed = false;
    bool useDeviceSize = false;

    // Loading.
    bool loadAsync = true;
    bool loadAsyncMain = true;
    bool loadAsyncExternprotos = true;
    bool loadAsyncCreateFromURL = true;
    bool loadAsyncInline = true;
    bool startWorldEnabled = true;
    bool imageReaderEnabled = true;
    bool preloadInlines = false;
    // Preload frames: the camera outputs restart, loads are not throttled and the view is not culled
    // (preloadLevel above 0; below -1 media stays unloaded), picking is off.
    bool preload = false;
    int32_t preloadLevel = 0;
    int32_t maxInlineDepth = 16;
    int32_t inactiveInlinesLimit = 1000;
    float inactiveInlinesPurge = 0.07f;
    // Inlines unused for 4 x this many milliseconds may be unloaded by age.
    int32_t inactiveInlinesAge = 15000;
    // Inlines holding content at once; past it a further Inline stays empty.
    int32_t maxLoadedInlines = 20000;
    bool wwwProgress = false;
    // The option "protoInstanceCopyName": instances of prototypes keep the DEF names of their bodies.
    uint8_t protoInstanceCopyName = 0;
    // While set the scene information is not rebuilt and the frames do not measure the world again.
    bool sceneInfoLock = false;

    // Rendering.
    // Text is drawn from font textures rather than glyph outlines.
    bool fontTextures = false;
    // The same for 2D text.
    bool fontTextures2D = false;
    int32_t renderMode = 6;
    bool clearFrame = true;
    bool texturing = true;
    bool secondTexturing = false;
    bool dither = false;
    bool lineSmooth = false;
    // The session's "ISSE" switch: its NURBS grids are evaluated four samples at a time while on.
    bool vectorRoutines = true;
    bool lineHint = false;
    bool textureFiltering = false;
    bool textureMipMap = false;
    float textureAnisotropy = 1.0f;
    float lightScale = 1.0f;
    // Global lights (every point and spot light unless it says otherwise) are placed once per frame and
    // light the whole world.
    bool globalPointLights = true;
    // Lines and points are lit ("linesLighted"); unlit, they take the material's emissive colour when
    // "linesUseEmissive" is on, else its diffuse colour.
    bool linesLighted = true;
    bool linesUseEmissive = true;
    Point3<float> backgroundColor{0.0f, 0.0f, 0.0f};
    bool viewCulling = true;
    bool occlusionCulling = false;
    int32_t occlusionVisiblePixels = 0;
    // Shapes test their own box too, when they have more vertices than the limit.
    bool occlusionCullingGeometry = false;
    int32_t occlusionCullingVertexLimit = 128;
    bool headlight = true;
    bool useTextures = true;
    bool useMovies = true;
    bool useBackground = true;
    int32_t textureState = 2;
    int32_t movieState = 2;
    int32_t maxTextureSize = 13;
    // Longer data URLs count as failed urls; far above any real texture.
    int64_t maxDataUrlLength = int64_t{64} << 20;
    // Where composite textures may write their "save" dumps; empty: nowhere.
    GString textureDumpFolder;
    // Whether every texture is decoded by the background image decoder (none in this system).
    bool decodeAllTexturesInBackground = false;

    // Tessellation: the primitives' level and the NURBS scale the frame rate steers.
    int32_t primitiveTessellation = 32;
    int32_t tessellationMode = 3;
    float tessellationScale = 1.0f;
    float targetFps = 30.0f;
    float visibilityFactor = 1.0f;

    // Navigation.
    bool bindFirstViewpoint = true;
    bool collisionDetection = true;
    bool groundDetection = false;
    bool gravity = false;
    bool viewpointAnimation = true;
    // The user's avatar follows the camera in place and in orientation; on while one is bound and shown.
    bool avatarFollow = false;
    bool avatarFollowOrientation = false;
    // A bound avatar joins the world's root nodes.
    bool addAvatarTopLevel = true;
    // The avatar file every avatar load falls back to: "Browser.avatarUrl", else the "avatar.wrl" packaged
    // beside the program.
    GString defaultAvatarUrl;
    // "directPhysicalCamDolly": the third-person camera sits at the physical camera's offset and rotation
    // from the viewer. No operation here sets them, so they stay identity.
    bool directPhysicalCamDolly = false;
    Point3<float> physicalCameraOffset{0.0f, 0.0f, 0.0f};
    Rotation physicalCameraRotation{0.0f, 0.0f, 1.0f, 0.0f};

    // Stereo.
    float stereoSeparation = 0.06f;
    float stereoVertSeparation = 0.0f;
    float stereoFocalDistance = 0.0f;

    // Time.
    bool relativeTime = false;

    // View transitions and view fitting. The centre mode is used only when given; "viewpointAnimationFade"
    // is 0 unset, 1 on, -1 off. Fitting precision: false "bbox" (the world's box), true "toplevelnodes".
    double viewpointAnimationDuration = 1.2;
    double viewpointAnimationTourDuration = 3.0;
    bool viewpointAnimationLinear = false;
    bool viewpointAnimationCenter = false;
    bool viewpointAnimationCenterGiven = false;
    int32_t viewpointAnimationFade = 0;
    bool fitToViewTopLevelNodes = false;
    float fitToViewZoomFactor = 0.95f;

    // Options that only keep their value here ("antiAliasing", "clampLayer", "degrade" ...), and the
    // image-reader switches the next device set-up reads.
    bool antiAliasing = false;
    bool clampLayer = false;
    int32_t degrade = 0;
    int32_t transparencyQuality = 0;
    bool traceCullingStats = false;
    bool materialModelX3D = false;
    bool useDX9ImageReader = false;
    bool useDX9ImageReaderPNG = false;
    bool useDX9ImageReaderJPG = false;
    bool useDX9PoolDefault = false;
    bool wwwErrors = false;
    bool traceFlicks = false;
    bool traceGestures = false;
    bool wantPan = true;
    bool wantZoom = true;
    bool wantRotate = true;
    bool geoMode = false;
    bool geoAutoNormalization = false;
    bool rbMenu = true;
    bool collisionUseCapsule = false;
    // The viewport: absolute pixels (x, y, width, height), used while absoluteViewport is set, else the
    // fractions of the window.
    int32_t viewport[4] = {0, 0, 0, 0};
    bool absoluteViewport = false;
    float viewportRelative[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The option "refreshTime": this browser's files are not older than this (microseconds since 1970).
    int64_t refreshStamp = 0;

    // The option "sensorEnable": which pointing-device sensor kinds and Anchors react (0x200 Anchors).
    uint32_t sensorEnable = 0xFFFFFFFFu;
};
