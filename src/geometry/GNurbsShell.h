#pragma once

// One rational B-spline surface patch evaluated into a grid of triangles. The basis functions are kept
// as per-span polynomial coefficients (once per knot vector) and as values at every sample (once per step
// count), so that evaluating again at the same steps only sums control points. The step counts follow
// the view and the frame rate between the bounds setTessellation derives from the request.

#include <cstdint>
#include <vector>

#include "geometry/GMesh.h"

class GRenderTraversal;

class GNurbsShell : public GMesh {
    RT_DECLARE_TYPE(GNurbsShell);

    // Orders above this are not evaluated.
    static constexpr int32_t kMaxOrder = 16;
    // Grids stay addressable with 16-bit indexes.
    static constexpr int32_t kMaxGridItems = 32767;
    static constexpr int32_t kMinCapacity = 159;
    static constexpr int32_t kMaxCapacity = 1023;

    GNurbsShell();

    // points: uCount x vCount x 3 floats, u varying fastest. Weights: none or a count other than 1 and
    // at least uCount x vCount: all 1; one: that weight for every point. Knots: uCount + uOrder (vCount +
    // vOrder) values, or null for the uniform knot vector. A patch of fewer points than its order in a
    // direction, or of orders outside 1 .. 16, holds no control data and evaluates to nothing.
    bool setup(int32_t uCount, int32_t vCount, int32_t uOrder, int32_t vOrder, const float* points,
               int32_t weightCount, const float* weights, const float* uKnots, const float* vKnots,
               int32_t uTessellation, int32_t vTessellation);
    bool setupDouble(int32_t uCount, int32_t vCount, int32_t uOrder, int32_t vOrder, const float* points,
                     int32_t weightCount, const double* weights, const double* uKnots, const double* vKnots,
                     int32_t uTessellation, int32_t vTessellation);
    // pointCount points of 3 floats, u fastest; nothing unless they cover every control point.
    void setControlPoints(int32_t pointCount, const float* points);
    // One weight for all, one per point (u fastest), or none for all 1; a list shorter than the points
    // sets all 1 as well.
    void setWeights(int32_t count, const float* weights);
    void setWeightsDouble(int32_t count, const double* weights);
    // Texture coordinates of set given per control point (count points of components floats each, u
    // fastest, 2 to 4 components of which the first three count); every evaluation weighs them with the
    // surface's basis. False, and the set left as it was, for fewer points than control points.
    bool setControlTexCoords(int32_t set, int32_t count, int32_t components, int32_t stride, const float* data);
    // The set goes back to whatever its owner puts there.
    void clearControlTexCoords(int32_t set);

    // A request of 0 means twice the control points, -k means k steps per control point. Sets the step
    // bounds, the steps, the base steps and the triangle counts. 0.
    int32_t setTessellation(int32_t uTessellation, int32_t vTessellation);
    // Clamped to the bounds and rounded to the form 4k - 1.
    void setSteps(int32_t uStepsWanted, int32_t vStepsWanted);
    // New steps from the triangle target (mode 1 and 3 also from the screen factor); 1 when they changed.
    int32_t adjustTessellation(int32_t mode);
    // The projected size of the control box under the traversal's current model and view matrices.
    void computeScreenFactor(GRenderTraversal& traversal);

    // Fills the grid: 1 done, 0 nothing to evaluate, -1 out of memory. fourLanes sums four v samples at a
    // time (the default follows the SIMD switch); both give the same grid.
    int32_t evaluate();
    int32_t evaluateWith(bool fourLanes);
    // Before a pick: a grid raised far above the base steps by the view is evaluated at the base.
    void prepareForPick();
    // Whether the grid must be evaluated before export or drawing.
    bool needsEvaluation() const { return stepsChanged || !evaluated || !facesBuilt; }

    int32_t render(GGeometryTraversal& traversal, GRenderState& renderState) override;
    // The box of the control points (x, y, z); empty without any.
    void computeUsedBBox(BBox& box) override;

    bool hasControlData() const { return !controlPoints.empty(); }
    // What the shell holds once evaluated at its present steps: the control data, the sample tables and
    // the grid with its triangles. The view changes the grid later only within kMaxGridItems points.
    int64_t plannedBytes() const;

    bool evaluated = false;
    bool facesBuilt = false;
    bool stepsChanged = false;
    bool tablesReady = false;
    int32_t uSpanCount = 0;
    int32_t vSpanCount = 0;
    int32_t uCount = 0;
    int32_t vCount = 0;
    int32_t uKnotCount = 0;
    int32_t vKnotCount = 0;
    int32_t uDegree = 0;
    int32_t vDegree = 0;
    int32_t uOrder = 1;
    int32_t vOrder = 1;
    int32_t uSteps = 0;
    int32_t vSteps = 0;
    int32_t uMinSteps = 0;
    int32_t vMinSteps = 0;
    int32_t uMaxSteps = 0;
    int32_t vMaxSteps = 0;
    int32_t uTableSteps = 0;
    int32_t vTableSteps = 0;
    int32_t uBaseSteps = 0;
    int32_t vBaseSteps = 0;
    BBox controlBox;
    float screenFactor = 0.0f;
    float baseTriangles = 0.0f;
    float targetTriangles = 0.0f;
    // (x, y, z, w) of point (i, j) at i x vCount + j.
    std::vector<Point4<float>> controlPoints;
    std::vector<double> uKnots;
    std::vector<double> vKnots;

protected:
    ~GNurbsShell() override;

    // Per-span polynomial coefficients of the basis functions: [span][basis][power].
    virtual void computeCoefficients();
    virtual void buildSampleTables();

private:
    // One direction's tables.
    struct Direction {
        std::vector<double> coefficients;
        std::vector<int32_t> sampleSpan;
        std::vector<float> basis;
        std::vector<float> derivative;
    };

    template <class Real>
    bool setupFrom(int32_t uPoints, int32_t vPoints, int32_t uOrderIn, int32_t vOrderIn, const float* points,
                   int32_t weightCount, const Real* weights, const Real* uKnotsIn, const Real* vKnotsIn,
                   int32_t uTessellation, int32_t vTessellation);
    template <class Real>
    void applyWeights(int32_t count, const Real* weights);
    void controlDataChanged();
    // Whether each direction has a non-empty parameter range.
    bool hasParameterRange() const;
    void allocateSampleBuffers();
    int32_t evaluateGrid(bool fourLanes);
    // The sets given per control point, at every sample of the grid.
    void evaluateControlTexCoords();
    void buildTriangleList();

    Direction u_;
    Direction v_;
    // Per set: the texture coordinates of point (i, j) at i x vCount + j, empty when the set has none.
    struct ControlTexCoords {
        int32_t dimension = 2;
        std::vector<Point3<float>> points;
    };
    ControlTexCoords controlTexCoords_[kMaxTexCoordSets];
};
