#pragma once

// The ViewVolume node: a Viewpoint with an explicit view volume (perspective or parallel window, near and
// far distances, a fit mode), stereo eye distances and an optional projection matrix of its own.

#include <cstdint>

#include "nodes/navigation/GvViewpoint.h"
#include "vrml/GvScalarFields.h"

class GvViewVolume : public GvViewpoint {
    RT_DECLARE_TYPE(GvViewVolume);
    GV_DECLARE_FIELD_TABLE();

    GvViewVolume();

    int32_t initCamera(GCamera& camera, const BBox& sceneBox, float nearDistance, float farDistance,
                       const Matrix* matrix) override;
    int32_t updateCamera(GCamera& camera, const Matrix* matrix) override;

    GvSFBool perspective;
    GvSFVec2f center;
    GvSFVec2f size;
    // Kept, not used by the camera.
    GvMFInt32 viewport;
    GvSFFloat nearDistance;
    GvSFFloat farDistance;
    GvSFFloat focalDistance;
    GvSFFloat eyeDistance;
    GvSFFloat eyeVertDistance;
    GvSFString aspectMode;
    GvSFMatrix projectionMatrix;
    GvSFBool projectionMatrixEnabled;

private:
    void applyProjection(GCamera& camera) const;
};
