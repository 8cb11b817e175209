#pragma once

// The browser's camera: eye, target, up and a projection window, from which it derives the view and
// projection matrices. The window is world units in the plane through the target perpendicular to the view,
// so in perspective the field of view follows from the window and the eye-to-target distance.
//
// Degenerate input (a window of zero size, eye on the target, an up vector along the view) never produces
// non-finite matrices: a matrix that cannot be formed keeps its previous value, and a missing direction falls
// back on the previous one.

#include <atomic>
#include <cstdint>

#include "base/Array.h"
#include "base/BBox.h"
#include "base/GPoint.h"
#include "base/Matrix.h"
#include "base/Rotation.h"
#include "traversal/GDepthRangeInputs.h"

class GCamera {
public:
    // fitMode values: how the window meets the viewport's aspect.
    static constexpr int32_t kFitModeFit = 0;
    static constexpr int32_t kFitModeFitX = 1;
    static constexpr int32_t kFitModeFitY = 2;
    static constexpr int32_t kFitModeStretch = 3;

    // Kind codes of the matrices the camera writes.
    static constexpr uint8_t kProjectionKind = 0x33;
    static constexpr uint8_t kLookAtKind = 9;
    static constexpr uint8_t kViewportKind = 0x22;

    // View types of fitting and the up-axis codes (1 +x, 2 +y, 3 +z, 4 -x, 5 -y, 6 -z, others the default).
    static constexpr int32_t kViewFront = 1, kViewBack = 2, kViewLeft = 3, kViewRight = 4, kViewTop = 5,
                             kViewBottom = 6, kViewCurrent = 7, kViewIso = 8, kViewCurrentHorizontal = 9;

    // A near distance derived from a far one is this times far. Copies carry it, so a browser's cameras
    // share the browser's value.
    float nearFarRatio = 0.001f;
    // 0.001 up to 16 bits, 0.0001 up to 24, 0.00001 above.
    void setDepthBufferBits(int32_t bits);

    Point3<float> eye{};
    Point3<float> target{};
    Point3<float> up{};  // not necessarily unit or perpendicular to the view
    Point3<float> rotationCenter{};
    bool rotationCenterSet = false;  // otherwise target serves as centre
    double windowWidth = 2.0;
    double windowHeight = 2.0;
    double eyeDistance = 0.06;
    double eyeVertDistance = 0.0;
    // Shifts the projection window off the view axis (world units in the target plane).
    double windowOffsetX = 0.0;
    double windowOffsetY = 0.0;
    // Scales the eye distances for eye 3, one view of a multi-view display.
    double stereoFactor = 1.0;
    int32_t fitMode = kFitModeFit;
    bool perspective = true;
    bool orthographic = false;
    bool pixelWindow = false;
    bool pixelSizeFixed = false;
    double nearDistance = 0.0;
    double farDistance = 0.0;
    double storedFocalDistance = 0.0;
    bool storedFocalDistanceSet = false;
    Point3<float> defaultUp{};
    Point3<float> worldCenter{};
    BBox worldBox;
    Matrix viewMatrix;
    Matrix projectionMatrix;
    bool matricesValid = false;
    bool explicitProjectionSet = false;
    bool explicitProjectionGL = false;  // OpenGL clip conventions; affects unprojection only
    Matrix explicitProjection;
    bool viewProjectionValid = false;
    bool inverseValid = false;
    Matrix viewProjection;  // viewMatrix x projectionMatrix
    Matrix inverseViewProjection;
    int32_t changeCount = 0;
    bool autoView = false;
    bool autoDepthRange = false;
    bool focusSet = false;
    double pixelAspect = 1.0;  // viewport width over height
    double pixelWidth = 1.0;
    double pixelHeight = 1.0;
    double effectiveWidth = 1.0;  // the window after the fit mode
    double effectiveHeight = 1.0;
    // The distance over which LOD levels without ranges are spread: the world box's diagonal.
    double referenceDistance = 0.0;

    GCamera();
    // The copy constructor is constructCopy: every field, the cached matrices, their flags and changeCount.
    GCamera(const GCamera& other) = default;
    GCamera& operator=(const GCamera& other) = default;
    virtual ~GCamera() = default;
    GCamera& assign(const GCamera& other);

    // Counts a change and marks every matrix stale; nothing is recomputed here.
    virtual void invalidate();

    void setWindow(bool orthographic, bool pixelWindow, bool pixelSizeFixed, int32_t fitMode, double left,
                   double right, double bottom, double top);
    void setEyeTargetUp(const Point3<float>& eye, const Point3<float>& target, const Point3<float>& up,
                        int32_t fitMode, double fieldOfView);
    void updateMatrices();
    // The window at the target distance after the fit mode has matched it to the pixel aspect.
    void fittedWindow(double& width, double& height) const;
    // The 8 corners of the view volume between the near and far distances: 0 to 3 around the far centre,
    // 4 to 7 the same pattern around the near one.
    void getSliceCorners(PointArray& out) const;

    // Vertical angle in radians.
    double getFieldOfView() const;
    void setFieldOfView(double angle);
    // Moves the target along the view to the distance, keeping the apparent field of view.
    void setFocalDistance(double distance);
    void setWorldBox(const BBox& box);
    // -1 without a change for an empty box or one of largest extent at most 9e-6, else 0.
    int32_t fitDepthToBox(const BBox& box);
    void focusOnBox(const BBox& box);
    // Moves the camera by the matrix, keeping the eye-to-target distance and the field of view.
    void transform(const Matrix& matrix);

    const Matrix& getViewProjection();
    const Matrix& getInverseViewProjection();
    // From normalised device coordinates to pixels.
    void getViewportMatrix(Matrix& out);
    int32_t unprojectNdc(const Point3<float>& point, Point3<float>& out);
    // The ends of the pick ray through a viewport position given in 0..1 on both axes.
    void unprojectPoint(float x, float y, Point3<float>& nearPoint, Point3<float>& farPoint);
    // up x unit(eye - target), not normalised: the screen's right for the default camera.
    Point3<float> getSideVector() const;
    // defaultUp x unit(eye - target), not normalised; its unit form.
    Point3<float> getHorizontalSideVector() const;
    Point3<float> getUnitHorizontalSideVector() const;
    // rotationCenter when set, else target.
    Point3<float> center() const { return rotationCenterSet ? rotationCenter : target; }

    // Motions (GCameraMotions.cpp). Angles are radians; each ends invalidated unless it says otherwise.
    // Eye and target move by v.
    void translate(const Point3<float>& v);
    // Sideways by x, up by y, forward by z.
    void dolly(float x, float y, float z);
    // Along the side vector (or the horizontal one); nothing for 0.
    void moveSideways(float amount, bool horizontal);
    void moveUp(float amount);
    // Along the view (or the horizontal forward direction).
    void moveForward(float amount, bool horizontal);
    // Towards (negative step) or away from the point; an approach stops at the point.
    void moveTowardPoint(const Point3<float>& point, float step);
    // The eye about the centre: yaw about defaultUp, then pitch about the horizontal side axis.
    void orbit(float yaw, float pitch);
    void orbitPitch(float pitch);
    // Eye, view and up turned about the centre: by a about up, b about the side axis, c about the view.
    void orbitAboutCenter(const Point3<float>& centre, float a, float b, float c);
    void rotateAboutAxis(float angle, const Point3<float>& axis, const Point3<float>& centre);
    // About the line through origin along direction.
    void rotateAboutLine(float angle, const Point3<float>& origin, const Point3<float>& direction);
    // The target turned about the eye: about defaultUp (or up) by a turn, about the side axis by a pitch
    // (up follows it); roll turns up about the view. Nothing for a zero angle.
    void turn(float angle, bool useDefaultUp = true);
    void pitch(float angle);
    void roll(float angle);
    // Walking and flying look: yaw about defaultUp, pitch slowing over the last 22.5 degrees before 45.
    void lookAround(float yaw, float pitch);
    // The view along direction at the same eye-to-target distance; nothing for a zero direction.
    void setDirection(const Point3<float>& direction);
    void orthogonalizeUp();
    // A level view at the same distance, up = defaultUp; looking straight up or down changes nothing.
    void straighten();
    // The command codes of the view commands' camera words; 0, or -1 for a code that is none of them.
    int32_t applyCommand(int32_t code, const Point3<float>& v);
    // vector turned about axis through the origin; unchanged for an axis of no usable length.
    static Point3<float> rotateVector(const Point3<float>& vector, const Point3<float>& axis, double angle);
    // vector turned about axis, rescaled to its old length.
    static Point3<float> rotateVectorKeepLength(const Point3<float>& vector, const Point3<float>& axis,
                                                float angle);

    // Fitting (GCameraFit.cpp): places the camera so that the points fill the view from the view type's
    // direction with the up code's up. A direction along the up axis is refused: nothing changes and
    // result (when given) is false. A zoom at or below 0 counts as 1.2.
    void fitToPoints(const Point3<float>* points, int32_t count, const Point3<float>& centre, int32_t viewType,
                     int32_t fitModeIn, int32_t upAxis, bool keepDistance, bool keepRelative, bool* result,
                     double fieldOfView, double zoom);
    void fitToBox(const Point3<float>& minimum, const Point3<float>& maximum, int32_t viewType, int32_t fitModeIn,
                  int32_t upAxis, bool keepDistance, bool keepRelative, bool* result, double fieldOfView,
                  double zoom);
    // The centre of the points' bounds; the origin for none.
    static Point3<float> pointSetCenter(const Point3<float>* points, int32_t count);
    // The view direction and up of a view type (1 to 6, 8, 9 and 7) with an up code; false when refused.
    bool viewTypeAxes(int32_t viewType, int32_t upAxis, Point3<float>& direction, Point3<float>& upOut) const;

    // The browser's per-frame fit of near and far on the active camera (this), repeated on mainCamera when
    // that is another camera. World values that would give no usable range keep the range there is; a near
    // distance at or beyond far falls back on nearFarRatio x far, so the world is never clipped whole.
    void updateDepthRange(const GCamera& navigationCamera, GCamera& mainCamera, const GDepthRangeInputs& inputs,
                          GWorldBoxSource& world);

private:
    double targetDistance() const;
    // windowWidth / windowHeight, or 1 when that is not a finite non-zero number.
    double windowAspect() const;
    // unit(target - eye), else the forward axis of the last view matrix, else (0, 0, -1).
    Point3<float> viewDirection() const;
    void storeDepthRange(float nearValue, float farValue);
};

// The orientation of a viewpoint at eye looking at target with the given up.
Rotation computeLookAtOrientation(const Point3<float>& eye, const Point3<float>& target, const Point3<float>& up);
