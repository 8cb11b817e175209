#pragma once

// The base of the traversals that need to know where things are: the matrix and texture-matrix kinds, the
// view camera, the view frustum (corner points and planes whose normals point out of it) with its copies in
// local coordinates, the render options the render traversal reads by id, and the deferred layer entries.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Array.h"
#include "base/BBox.h"
#include "base/Matrix.h"
#include "traversal/GLayerEntry.h"
#include "traversal/GMatrixStack.h"
#include "traversal/GSkinMatrixStack.h"
#include "vrml/GTraversal.h"

class GCamera;
struct GCellWalk;
struct GViewMatrices;

struct GInstanceDraw;

class GGeometryTraversal : public GTraversal {
    RT_DECLARE_TYPE(GGeometryTraversal);

    GGeometryTraversal();
    ~GGeometryTraversal() override;

    void initStacks() override;

    // The camera of view-dependent nodes (Billboard, LOD).
    virtual void setViewContext(GCamera* camera);
    // The frustum of the camera, in world coordinates. A camera whose eye is its target has no view
    // direction: the frustum stays as it was, or without one looks along -z.
    virtual void setViewFrustum(GCamera* camera, int32_t kind);
    virtual double getFarDistance();
    // Moves the frustum camera's far plane and computes the frustum again.
    virtual void setFarDistance(float value);
    virtual int32_t transparentCount();
    virtual int32_t drawTransparentQueue(int32_t start);
    virtual int32_t drawLayers(int32_t start);
    virtual int32_t pickLayerEntries(int32_t start);

    // Registers the matrix and texture-matrix kinds, each with an identity base element.
    void createStacks();
    // The current model matrix; null while the matrix kind is not registered.
    const Matrix* getMatrix();
    GMatrixStack* getMatrixElement();
    // Push local x current, the given matrix as it is, or a copy of the current one; null while the matrix
    // kind is not registered.
    GMatrixStack* pushMatrix(const Matrix& local);
    GMatrixStack* loadMatrix(const Matrix& matrix);
    GMatrixStack* pushMatrixCopy();
    // The inverse of the current matrix, computed once per element; null while the kind is not registered.
    const Matrix* getInverseMatrix();
    // The active skin element, null outside a Humanoid's deformation; pushSkinMatrix pushes an active element
    // holding local x the current skin matrix (the identity when base is null) and answers it, null while
    // the kind is not registered.
    GSkinMatrixStack* skinElement() const;
    GSkinMatrixStack* pushSkinMatrix(const Matrix& local, const GSkinMatrixStack* base);
    // The frustum camera's position in the current local coordinates.
    Point3<float> localEyePoint();
    Point3<float> viewerPosition() const;
    // Fill the element's copies of the frustum in its local coordinates.
    void cacheLocalFrustumPoints(GMatrixStack& element);
    void cacheLocalFrustumPlanes(GMatrixStack& element);

    // Layer entries from start on: traversed in key order with their viewports and base URLs; deleted.
    int32_t traverseLayerEntries(int32_t start);
    void clearLayerEntries(int32_t start);

    GCamera* viewCamera = nullptr;     // not owned
    GCamera* frustumCamera = nullptr;  // not owned
    int32_t projectionKind = 0;
    // The frustum without its far and near planes: only the four side planes bound it.
    bool noDepthPlanes = false;
    int32_t viewportRect[4] = {0, 0, 0, 0};
    bool layoutInViewport = true;
    int32_t windowRect[4] = {0, 0, 0, 0};
    int32_t frameViewportRect[4] = {0, 0, 0, 0};
    bool useViewportRect = false;
    // Layers are clipped to their parent; while a tile renders, a layer must lie wholly inside the tile.
    bool clampLayer = true;
    // While one tile of a larger image renders: the tile (x, y, width, height) in the whole image, which
    // layer rectangles are measured in; a layer's viewport is made relative to the tile's origin.
    bool renderingTile = false;
    int32_t tileRect[4] = {0, 0, 0, 0};
    int32_t tileOriginX() const { return renderingTile ? tileRect[0] : 0; }
    int32_t tileOriginY() const { return renderingTile ? tileRect[1] : 0; }
    // The browser's copy of the active camera's matrices for this frame; null outside a browser's walk.
    const GViewMatrices* viewMatrices = nullptr;

    // Render options.
    bool viewCulling = false;
    bool occlusionCulling = false;
    bool occlusionCullingGeometry = false;
    int32_t occlusionCullingVertexLimit = 128;
    int32_t occlusionVisiblePixels = 0;
    bool lodScaleDiffers = false;
    float lodScale = 1.0f;

    const Point3<float>* viewerPositionOverride = nullptr;
    int32_t sortTransparent = 0;
    int32_t layerPass = 0;
    bool saveRenderOps = false;
    // Cleared whenever a matrix element becomes current; the render traversal loads the matrix then.
    bool matrixLoaded = false;
    // An instanced draw the next shell takes instead of drawing itself once (GInstanceDraw); not owned.
    GInstanceDraw* instanceRequest = nullptr;
    GMatrixStack* currentMatrixElement = nullptr;
    Point3<float> eye{0.0f, 0.0f, 0.0f};
    // 4 far corners (perspective) or those and the 4 corners in the eye's plane (orthographic).
    PointArray frustumPoints;
    // 4 side planes, then far and near unless noDepthPlanes; inside where every plane value is at most 0.
    Array<Plane> frustumPlanes;
    int32_t spatialSortMode = 0;
    // The order BspTree, OctTree and QuadTree nodes draw their parts in: 0 as stored, 1 the far side
    // first, 2 the viewer's side first.
    int32_t bspOrderMode = 2;
    std::vector<std::unique_ptr<GLayerEntry>> layerEntries;
    int32_t cellVisitLimit = 100;
    // The walk of the CellGroup being rendered; null outside one.
    GCellWalk* cellWalk = nullptr;  // not owned
    // The arrays of the Humanoid whose skin is being deformed.
    GSkinArrays skin;

protected:
    // Opens one layer entry's pass: its viewport, one level deeper, its base URL pushed (popped by the caller).
    void enterLayerEntry(const GLayerEntry& entry);

private:
    // The frustum of a camera with a view direction; false (nothing changed) for one without.
    bool computeFrustum(const GCamera& camera, bool requireDirection);
};
