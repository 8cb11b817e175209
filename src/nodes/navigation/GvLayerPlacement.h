#pragma once

// What 2D and 3D layers share: placing their rectangle in the parent one, the fit mode of their camera,
// and one layer's pass over the traversal (its viewport, rectangle, camera, background and fog set for the
// layer and put back afterwards).

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "base/GRect.h"
#include "base/GString.h"
#include "io/GUrl.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvNodeFields.h"

class GCamera;
class GGeometryTraversal;
class GglRenderTraversal;
class GRenderState;

class GvBackdrop;
class GTraversal;
class GvNode;

// "FITX" 1, "FITY" 2, "FIT" 0, "STRETCH" 3 (exact case); any other text answers fallback.
int32_t layerFitMode(const GString& aspectMode, int32_t fallback);

// The layer's rectangle in the parent: translation and size as fractions of the parent (a size whose
// integer part is -1 counts as 1), or size in pixels in pixel mode; negative sizes flip the rectangle, a
// zero height takes the width.
void computeLayerRect(const GRect& parent, const Point2d<float>& size, const Point2d<float>& translation,
                      bool pixelMode, GRect& out);

// 0 when the rectangle is kept (clipped to the parent when the traversal clamps layers), -4 when it lies
// outside the clip rectangle (touching counts as outside). While a tile renders it is kept unclipped, and
// culled outside the tile, or (clamping) unless wholly inside it.
int32_t placeLayerRect(const GGeometryTraversal& traversal, const GRect& parent, const GRect& clip, GRect& rect);

// The traversal's current layer rectangle, and the rectangle layers are clipped to.
GRect currentLayerRect(const GGeometryTraversal& traversal);
GRect layerClipRect(const GGeometryTraversal& traversal);
void setCurrentLayerRect(GGeometryTraversal& traversal, const GRect& rect);

// The traversal's view camera works in pixels.
bool cameraInPixels(const GGeometryTraversal& traversal);

// The layer camera's window: the rectangle's pixels centred on 0 in pixel mode, else -1..1 both ways; its
// pixel size and aspect from the rectangle.
void setLayerWindow(GCamera& camera, const GRect& rect, bool orthographic, bool pixelMode, int32_t fitMode);

// A screen pass's camera: at the origin of eye coordinates looking down -z, its window -1..1 both ways
// stretched over rect.
void setScreenPassCamera(GCamera& camera, const GRect& rect, bool orthographic);

// The base URL a layer's content resolves against, taken from the first walk that meets the layer.
struct GvLayerBaseUrl {
    GBaseUrl url;
    bool taken = false;

    void take(GTraversal& traversal);
};

// The node as a background node (through PROTO instances); null for anything else.
GvBackdrop* resolveBackground(GvNode* node);

// One layer drawn into its rectangle: the constructor opens a state level with the identity model matrix,
// sets the viewport (relative to the tile being rendered) and the current layer rectangle; the destructor puts back the viewport, the rectangle,
// the cameras, the clear colour, the fog, depth writing and testing, and closes the level.
class GvLayerPass {
public:
    GvLayerPass(GglRenderTraversal& traversal, const GRect& rect, const GRect& parent);
    ~GvLayerPass();
    GvLayerPass(const GvLayerPass&) = delete;
    GvLayerPass& operator=(const GvLayerPass&) = delete;

    // Lets the background set its clear colour and clears the rectangle's colour (unless the background
    // covers every direction) and, with clearDepth, its depth.
    void clear(GvBackdrop* background, bool clearDepth);
    // The camera becomes the projection, view camera and frustum; the subtree is not frustum-culled.
    void useCamera(GCamera& camera);
    // Depth writing and testing off until the pass ends.
    void noDepth();

private:
    GglRenderTraversal& traversal_;
    GRenderState& state_;
    GRect viewport_;
    GRect parent_;
    GCamera* viewCamera_;
    GCamera* frustumCamera_;
    int32_t projectionKind_;
    bool viewCulling_;
    Point4<float> clearColor_;
    bool fog_;
    GvNode* currentFog_;
    bool depthWrite_;
    bool depthTest_;
    int32_t depthFunc_;
};

// The ray through a pointer point given in -1..1 on both axes, through the camera of a layer of that size
// and translation (a size whose integer part is -1 counting as 1).
void layerPickRay(GCamera& camera, const Point2d<float>& size, const Point2d<float>& translation, float x, float y,
                  Point3<float>& from, Point3<float>& to);

// Where one walk meets a layer whose rectangle in the current one is computed: layer mode 1 defers the
// layer (-3); mode 2 takes the current rectangle; otherwise the computed one, culled (-4) outside the clip
// rectangle. A pick walk also answers -4 when the rectangle leaves out the pointer, and disjointResult when
// it lies outside its parent. 0 with rect set when the layer is walked now.
int32_t placeLayer(GGeometryTraversal& traversal, GvNode& layer, float key, const GRect& computed,
                   const GBaseUrl& baseUrl, int32_t disjointResult, GRect& rect);

// Adds a deferred layer entry (sequence: the entries already there) for the node in rect.
void queueLayerEntry(GGeometryTraversal& traversal, float key, GvNode& node, const GRect& rect,
                     const GBaseUrl& baseUrl);

// The pick walk inside one layer rectangle: the layer camera (set up by the caller) gives the ray through
// the pointer; hits found before the layer are discarded (with a background) or set aside and restored
// when the layer gives none; new hits are marked with the layer. The caller's walk runs between.
class GvLayerPick {
public:
    GvLayerPick(GGeometryTraversal& traversal, GvNode& layer, const GRect& rect, GCamera* camera, bool opaque);
    ~GvLayerPick();
    GvLayerPick(const GvLayerPick&) = delete;
    GvLayerPick& operator=(const GvLayerPick&) = delete;

private:
    GGeometryTraversal& traversal_;
    GvNode& layer_;
    GRect parent_;
    bool picking_ = false;
    GCamera* viewCamera_;
    GCamera* frustumCamera_;
    int32_t projectionKind_;
    Point3<float> rayStart_;
    Point3<float> rayDirection_;
    float rayNear_ = 0.0f;
    float rayFar_ = 1.0f;
    std::vector<GRayHit> setAside_;
};
