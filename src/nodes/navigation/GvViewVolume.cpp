/*
 * Extends the viewpoint with a window, depth range and projection taken from its own fields rather
 * than from the camera's earlier state. updateCamera writes the complete set of values; initCamera
 * runs it first and then fills in a far and a near distance that the fields left at zero or below.
 * Both end with applyProjection, invalidate and updateMatrices, so that the matrices are built
 * from the final values. Eye, axes and field of view come from GvViewpoint's placeEye and
 * usableFieldOfView.
 */
#include "nodes/navigation/GvViewVolume.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "traversal/GCamera.h"

RT_DEFINE_TYPE(GvViewVolume, GvViewpoint)
GV_DEFINE_FIELD_TABLE(GvViewVolume)

namespace {

// Fit modes by aspectMode text, compared exactly; -1 keeps the camera's.
int32_t fitModeOf(const GString& text)
{
    struct Entry {
        const wchar_t* name;
        int32_t mode;
    };
    static constexpr Entry kModes[] = {
        {L"FITX", 1}, {L"FITY", 2}, {L"FIT", 0}, {L"STRETCH", 3}, {L"PROJECTION_MATRIX_FROM_MAIN_SCENE", 4},
    };
    for (const Entry& entry : kModes) {
        if (std::wcscmp(text.text(), entry.name) == 0)
            return entry.mode;
    }
    return -1;
}

// The absolute values keep the result positive even for a box whose minimum and maximum are
// swapped.
float largestExtent(const BBox& box)
{
    const Point3<float> extent = box.maximum - box.minimum;
    return std::max({std::fabs(extent.x), std::fabs(extent.y), std::fabs(extent.z)});
}

}  // namespace

GvViewVolume::GvViewVolume()
{
    perspective.setValue(true);
    perspective.setDefault(true);
    size.setValue(Point2d<float>{2.0f, 2.0f});
    size.setDefault(true);
    nearDistance.setValue(0.1f);
    nearDistance.setDefault(true);
    farDistance.setValue(100.0f);
    farDistance.setDefault(true);
    focalDistance.setValue(10.0f);
    focalDistance.setDefault(true);
    eyeDistance.setValue(0.6f);
    eyeDistance.setDefault(true);
    aspectMode.setValue(L"FIT");
    aspectMode.setDefault(true);

    // This class has a field table of its own, so the fields inherited from GvViewpoint are listed
    // again here.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addSetBind(table);
    table.addField(L"fieldOfView", fieldOfView, GvFieldEntry::kExposedField);
    table.addField(L"jump", jump, GvFieldEntry::kExposedField);
    table.addField(L"orientation", orientation, GvFieldEntry::kExposedField);
    table.addField(L"position", position, GvFieldEntry::kExposedField);
    table.addField(L"centerOfRotation", centerOfRotation, GvFieldEntry::kExposedField);
    table.addField(L"description", description, GvFieldEntry::kExposedField);
    table.addField(L"bindTime", bindTime, GvFieldEntry::kEventOut);
    table.addField(L"isBound", isBound, GvFieldEntry::kEventOut);
    table.addField(L"perspective", perspective, GvFieldEntry::kExposedField);
    table.addField(L"center", center, GvFieldEntry::kExposedField);
    table.addField(L"size", size, GvFieldEntry::kExposedField);
    table.addField(L"viewport", viewport, GvFieldEntry::kExposedField);
    table.addField(L"nearDistance", nearDistance, GvFieldEntry::kExposedField);
    table.addField(L"farDistance", farDistance, GvFieldEntry::kExposedField);
    table.addField(L"focalDistance", focalDistance, GvFieldEntry::kExposedField);
    table.addField(L"eyeDistance", eyeDistance, GvFieldEntry::kExposedField);
    table.addField(L"eyeVertDistance", eyeVertDistance, GvFieldEntry::kExposedField);
    table.addField(L"aspectMode", aspectMode, GvFieldEntry::kExposedField);
    table.addField(L"projectionMatrix", projectionMatrix, GvFieldEntry::kExposedField);
    table.addField(L"projectionMatrixEnabled", projectionMatrixEnabled, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

// The flag is written in both cases, so a matrix set by an earlier viewpoint is switched off when
// this node has none enabled. The matrix must be in place before updateMatrices runs.
void GvViewVolume::applyProjection(GCamera& camera) const
{
    if (projectionMatrixEnabled.getValue() != 0) {
        camera.explicitProjection = projectionMatrix.getValue();
        camera.explicitProjectionSet = true;
    } else {
        camera.explicitProjectionSet = false;
    }
    camera.explicitProjectionGL = false;
}

int32_t GvViewVolume::updateCamera(GCamera& camera, const Matrix* matrix)
{
    const Point2d<float>& window = size.getValue();
    // A zero focal distance falls back to the window's width, and a result that is not finite to
    // 1. This distance puts the target in placeEye and scales the perspective window below, so
    // both must use the same value.
    double distance = focalDistance.getValue() != 0.0f ? focalDistance.getValue() : window.x;
    if (!std::isfinite(distance))
        distance = 1.0;
    // A height of 0 divides to infinity or NaN, and a width of 0 gives 0; these, like a negative
    // ratio, become 1.
    double aspect = static_cast<double>(window.x) / window.y;
    if (!std::isfinite(aspect) || !(aspect > 0.0))
        aspect = 1.0;
    placeEye(camera, matrix, distance);

    const bool withPerspective = perspective.getValue() != 0;
    camera.perspective = withPerspective;
    camera.orthographic = !withPerspective;
    camera.eyeDistance = eyeDistance.getValue();
    camera.eyeVertDistance = eyeVertDistance.getValue();
    camera.windowOffsetX = center.getValue().x;
    camera.windowOffsetY = center.getValue().y;
    // An unknown text, "fit" in lower case included, gives -1 and leaves the camera's mode alone;
    // "FITY" gives 2.
    if (const int32_t mode = fitModeOf(aspectMode.getValue()); mode >= 0)
        camera.fitMode = mode;
    // In perspective, size supplies just the aspect and the field of view the height: the
    // defaults, about 0.785 radians at distance 10 with a 2 by 2 window, give 2 * tan(0.393) * 10,
    // about 8.28 both ways. A parallel window takes size as it stands.
    if (withPerspective) {
        camera.windowHeight = 2.0 * std::tan(usableFieldOfView() / 2.0) * distance;
        camera.windowWidth = camera.windowHeight * aspect;
    } else {
        camera.windowWidth = window.x;
        camera.windowHeight = window.y;
    }
    camera.nearDistance = nearDistance.getValue();
    camera.farDistance = farDistance.getValue();
    applyProjection(camera);
    camera.invalidate();
    camera.updateMatrices();
    return 1;
}

// A positive field value wins over the distance passed in, and that wins over one derived here.
// The defaults of 0.1 and 100 therefore pass through untouched.
int32_t GvViewVolume::initCamera(GCamera& camera, const BBox& sceneBox, float nearGiven, float farGiven,
                                 const Matrix* matrix)
{
    const int32_t result = updateCamera(camera, matrix);
    // Written as a negated comparison so that NaN also counts as not given.
    if (!(camera.farDistance > 0.0)) {
        if (farGiven > 0.0f) {
            camera.farDistance = farGiven;
        } else {
            const bool boxEmpty = sceneBox.isEmpty();
            // Without a box the window's width stands in for the scene's size. A box shrunk to a
            // point, or one that is not finite, is treated as 2 units wide.
            double extent = boxEmpty ? camera.windowWidth : largestExtent(sceneBox);
            if (!(extent > 1e-20) || !std::isfinite(extent))
                extent = 2.0;
            // A viewer inside the box gets 1.5 extents, one outside 3, raised if needed to reach
            // past the middle by one extent. For a 10 unit cube at the origin, an eye 20 away gets
            // max(30, 20 + 10) = 30, and one 50 away gets 60.
            double far = !boxEmpty && sceneBox.contains(camera.eye) ? 1.5 * extent : 3.0 * extent;
            if (!boxEmpty) {
                const Point3<float> middle = (sceneBox.minimum + sceneBox.maximum) * 0.5f;
                far = std::max(far, static_cast<double>((camera.eye - middle).length()) + extent);
            }
            camera.farDistance = far;
        }
    }
    // Near comes after far because its last resort is a fraction of the far distance just settled.
    if (!(camera.nearDistance > 0.0)) {
        camera.nearDistance = nearGiven > 0.0f ? static_cast<double>(nearGiven)
                                               : static_cast<double>(camera.nearFarRatio) * camera.farDistance;
    }
    // updateCamera already built matrices with the old depth range, so they are built again here.
    applyProjection(camera);
    camera.invalidate();
    camera.updateMatrices();
    return result;
}
