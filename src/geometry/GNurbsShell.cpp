#include "geometry/GNurbsShell.h"

#include <algorithm>
#include <cmath>

#include "base/Matrix.h"
#include "geometry/GUniformKnotVector.h"
#include "traversal/GRenderTraversal.h"
#include "traversal/GViewMatrices.h"

RT_DEFINE_TYPE(GNurbsShell, GMesh)

namespace {

// A step count rounded down to the form 4k - 1, so that a row of samples is a multiple of 4.
int32_t roundSteps(int32_t steps)
{
    return ((steps + 4) & ~3) - 1;
}

// The request in steps: 0 is twice the points, -k is k steps per point.
int32_t requestedSteps(int32_t request, int32_t count)
{
    int64_t steps = request;
    if (request == 0)
        steps = 2 * int64_t(count);
    else if (request < 0)
        steps = -int64_t(request) * count;
    return static_cast<int32_t>(std::min<int64_t>(steps, 1 << 20));
}

// The polynomial coefficients (power 0 first) of the order basis functions non-zero on knot span a,
// by the Cox-de Boor recursion on polynomials; terms over equal knots are left out.
void spanPolynomials(const double* k, int32_t a, int32_t p, double* out)
{
    const int32_t order = p + 1;
    // poly[j] is basis function a - p + j at the current degree; entry p + 1 stays zero.
    std::vector<double> poly(size_t(order + 1) * order, 0.0);
    std::vector<double> next(poly.size(), 0.0);
    poly[size_t(p) * order] = 1.0;
    for (int32_t q = 1; q <= p; ++q) {
        std::fill(next.begin(), next.end(), 0.0);
        for (int32_t j = 0; j <= p; ++j) {
            const int32_t i = a - p + j;
            const double* left = &poly[size_t(j) * order];
            const double* right = &poly[size_t(j + 1) * order];
            double* target = &next[size_t(j) * order];
            const double leftSpan = k[i + q] - k[i];
            if (leftSpan != 0.0) {
                for (int32_t c = order - 1; c >= 0; --c)
                    target[c] += ((c > 0 ? left[c - 1] : 0.0) - k[i] * left[c]) / leftSpan;
            }
            const double rightSpan = k[i + q + 1] - k[i + 1];
            if (rightSpan != 0.0) {
                for (int32_t c = order - 1; c >= 0; --c)
                    target[c] += (k[i + q + 1] * right[c] - (c > 0 ? right[c - 1] : 0.0)) / rightSpan;
            }
        }
        poly.swap(next);
    }
    std::copy(poly.begin(), poly.begin() + size_t(order) * order, out);
}

}  // namespace

GNurbsShell::GNurbsShell() = default;

GNurbsShell::~GNurbsShell() = default;

bool GNurbsShell::setup(int32_t uPoints, int32_t vPoints, int32_t uOrderIn, int32_t vOrderIn, const float* points,
                        int32_t weightCount, const float* weights, const float* uKnotsIn, const float* vKnotsIn,
                        int32_t uTessellation, int32_t vTessellation)
{
    return setupFrom(uPoints, vPoints, uOrderIn, vOrderIn, points, weightCount, weights, uKnotsIn, vKnotsIn,
                     uTessellation, vTessellation);
}

bool GNurbsShell::setupDouble(int32_t uPoints, int32_t vPoints, int32_t uOrderIn, int32_t vOrderIn,
                              const float* points, int32_t weightCount, const double* weights,
                              const double* uKnotsIn, const double* vKnotsIn, int32_t uTessellation,
                              int32_t vTessellation)
{
    return setupFrom(uPoints, vPoints, uOrderIn, vOrderIn, points, weightCount, weights, uKnotsIn, vKnotsIn,
                     uTessellation, vTessellation);
}

template <class Real>
bool GNurbsShell::setupFrom(int32_t uPoints, int32_t vPoints, int32_t uOrderIn, int32_t vOrderIn,
                            const float* points, int32_t weightCount, const Real* weights, const Real* uKnotsIn,
                            const Real* vKnotsIn, int32_t uTessellation, int32_t vTessellation)
{
    evaluated = false;
    facesBuilt = false;
    controlPoints.clear();
    uKnots.clear();
    vKnots.clear();
    const bool sound = uOrderIn >= 1 && vOrderIn >= 1 && uOrderIn <= kMaxOrder && vOrderIn <= kMaxOrder &&
                       uPoints >= uOrderIn && vPoints >= vOrderIn && int64_t(uPoints) * vPoints <= INT32_MAX &&
                       points != nullptr;
    // A patch that cannot be evaluated keeps no counts, so nothing reads past its points.
    uCount = sound ? uPoints : 0;
    vCount = sound ? vPoints : 0;
    uOrder = sound ? uOrderIn : 1;
    vOrder = sound ? vOrderIn : 1;
    uKnotCount = uCount + uOrder;
    vKnotCount = vCount + vOrder;
    uSpanCount = std::max(uCount - uOrder + 1, 0);
    vSpanCount = std::max(vCount - vOrder + 1, 0);
    uDegree = uOrder - 1;
    vDegree = vOrder - 1;
    if (sound) {
        controlPoints.resize(size_t(uCount) * vCount);
        setControlPoints(uCount * vCount, points);
        applyWeights(weightCount >= uCount * vCount || weightCount == 1 ? weightCount : 0, weights);
        uKnots.resize(uKnotCount);
        vKnots.resize(vKnotCount);
        if (uKnotsIn != nullptr)
            std::copy_n(uKnotsIn, uKnotCount, uKnots.begin());
        else
            uniformKnotVector(uCount - 1, uDegree, uKnots.data());
        if (vKnotsIn != nullptr)
            std::copy_n(vKnotsIn, vKnotCount, vKnots.begin());
        else
            uniformKnotVector(vCount - 1, vDegree, vKnots.data());
    }
    computeCoefficients();
    controlDataChanged();
    setTessellation(uTessellation, vTessellation);
    return true;
}

void GNurbsShell::controlDataChanged()
{
    pending |= kPendingBBox;
    evaluated = false;
}

bool GNurbsShell::setControlTexCoords(int32_t set, int32_t count, int32_t components, int32_t stride,
                                      const float* data)
{
    const int64_t needed = int64_t{uCount} * vCount;
    if (set < 0 || set >= kMaxTexCoordSets || data == nullptr || needed < 1 || count < needed || components < 2 ||
        components > 4 || stride < components * int32_t(sizeof(float)))
        return false;
    ControlTexCoords& target = controlTexCoords_[set];
    target.dimension = components == 2 ? 2 : 3;
    target.points.assign(size_t(needed), Point3<float>{});
    const size_t step = size_t(stride) / sizeof(float);
    for (int32_t j = 0; j < vCount; ++j) {
        for (int32_t i = 0; i < uCount; ++i) {
            const float* p = data + step * (size_t(j) * uCount + i);
            target.points[size_t(i) * vCount + j] = {p[0], p[1], components > 2 ? p[2] : 0.0f};
        }
    }
    if (static_cast<uint32_t>(set) + 1 > texCoordSetCount)
        texCoordSetCount = static_cast<uint32_t>(set) + 1;
    evaluated = false;
    return true;
}

void GNurbsShell::clearControlTexCoords(int32_t set)
{
    if (set < 0 || set >= kMaxTexCoordSets || controlTexCoords_[set].points.empty())
        return;
    controlTexCoords_[set].points = {};
    evaluated = false;
}

void GNurbsShell::evaluateControlTexCoords()
{
    const int32_t count = (uSteps + 1) * (vSteps + 1);
    const int32_t ku = uOrder;
    const int32_t kv = vOrder;
    for (int32_t set = 0; set < kMaxTexCoordSets; ++set) {
        const ControlTexCoords& control = controlTexCoords_[set];
        if (control.points.size() != controlPoints.size())
            continue;
        PointArray& out = texCoords[set];
        if (out.getCount() != count) {
            out.resize(count);
            if (out.getCount() != count)
                continue;
        }
        Point3<float>* target = out.writableData();
        for (int32_t i = 0; i <= uSteps; ++i) {
            const int32_t su = u_.sampleSpan[i];
            const float* nu = &u_.basis[size_t(i) * ku];
            for (int32_t j = 0; j <= vSteps; ++j) {
                const int32_t sv = v_.sampleSpan[j];
                const float* nv = &v_.basis[size_t(j) * kv];
                Point3<float> sum{};
                float weight = 0.0f;
                for (int32_t l = 0; l < ku; ++l) {
                    const size_t row = size_t(su - uDegree + l) * vCount + size_t(sv - vDegree);
                    for (int32_t k = 0; k < kv; ++k) {
                        const float w = nu[l] * nv[k] * controlPoints[row + k].w;
                        const Point3<float>& t = control.points[row + k];
                        sum = {sum.x + w * t.x, sum.y + w * t.y, sum.z + w * t.z};
                        weight += w;
                    }
                }
                const float scale = weight != 0.0f ? 1.0f / weight : 1.0f;
                target[size_t(i) * (vSteps + 1) + j] = {sum.x * scale, sum.y * scale, sum.z * scale};
            }
        }
        setTexCoordDimension(set, control.dimension);
    }
}

void GNurbsShell::setControlPoints(int32_t pointCount, const float* points)
{
    if (controlPoints.empty() || points == nullptr || pointCount < uCount * vCount)
        return;
    for (int32_t j = 0; j < vCount; ++j) {
        for (int32_t i = 0; i < uCount; ++i) {
            const float* p = points + 3 * (size_t(j) * uCount + i);
            Point4<float>& target = controlPoints[size_t(i) * vCount + j];
            target.x = p[0];
            target.y = p[1];
            target.z = p[2];
        }
    }
    controlDataChanged();
}

template <class Real>
void GNurbsShell::applyWeights(int32_t count, const Real* weights)
{
    const int32_t total = uCount * vCount;
    for (int32_t j = 0; j < vCount; ++j) {
        for (int32_t i = 0; i < uCount; ++i) {
            float w = 1.0f;
            if (weights != nullptr && count == 1)
                w = static_cast<float>(weights[0]);
            else if (weights != nullptr && count >= total)
                w = static_cast<float>(weights[size_t(j) * uCount + i]);
            controlPoints[size_t(i) * vCount + j].w = w;
        }
    }
    controlDataChanged();
}

void GNurbsShell::setWeights(int32_t count, const float* weights)
{
    applyWeights(count, weights);
}

void GNurbsShell::setWeightsDouble(int32_t count, const double* weights)
{
    applyWeights(count, weights);
}

void GNurbsShell::computeCoefficients()
{
    auto fill = [](Direction& d, int32_t spans, int32_t order, const std::vector<double>& knots) {
        d.coefficients.assign(size_t(spans) * order * order, 0.0);
        for (int32_t s = 0; s < spans; ++s)
            spanPolynomials(knots.data(), s + order - 1, order - 1, &d.coefficients[size_t(s) * order * order]);
    };
    fill(u_, uSpanCount, uOrder, uKnots);
    fill(v_, vSpanCount, vOrder, vKnots);
    uTableSteps = vTableSteps = 0;
}

void GNurbsShell::buildSampleTables()
{
    auto build = [](Direction& d, int32_t count, int32_t order, const std::vector<double>& knots, int32_t steps) {
        const int32_t p = order - 1;
        const int32_t samples = steps + 1;
        d.sampleSpan.assign(samples, 0);
        d.basis.assign(size_t(samples) * order, 0.0f);
        d.derivative.assign(size_t(samples) * order, 0.0f);
        const double t0 = knots[p];
        const double dt = (knots[count] - t0) / steps;
        double t = t0;
        int32_t r = 0;
        for (int32_t sample = 0; sample < samples; ++sample, t += dt) {
            while (r < count - order && t >= knots[p + r + 1])
                ++r;
            d.sampleSpan[sample] = p + r;
            const double* span = &d.coefficients[size_t(r) * order * order];
            for (int32_t b = 0; b < order; ++b) {
                const double* c = span + size_t(b) * order;
                double value = c[order - 1];
                double slope = (order - 1) * c[order - 1];
                for (int32_t power = order - 2; power >= 0; --power) {
                    value = value * t + c[power];
                    if (power > 0)
                        slope = slope * t + power * c[power];
                }
                d.basis[size_t(sample) * order + b] = static_cast<float>(value);
                d.derivative[size_t(sample) * order + b] = order > 1 ? static_cast<float>(slope) : 0.0f;
            }
        }
    };
    build(u_, uCount, uOrder, uKnots, uSteps);
    build(v_, vCount, vOrder, vKnots, vSteps);
    uTableSteps = uSteps;
    vTableSteps = vSteps;
}

int32_t GNurbsShell::setTessellation(int32_t uTessellation, int32_t vTessellation)
{
    const int32_t uRequest = requestedSteps(uTessellation, uCount);
    const int32_t vRequest = requestedSteps(vTessellation, vCount);
    auto bounds = [](int32_t request, int32_t& minSteps, int32_t& capacity) {
        capacity = std::clamp(request, kMinCapacity, kMaxCapacity);
        minSteps = static_cast<int32_t>(request * 0.2f);
        if (minSteps < 4)
            minSteps = 3;
        // A huge request may not raise the buffers past their capacity.
        minSteps = std::min(minSteps, capacity);
    };
    int32_t uCapacity = 0;
    int32_t vCapacity = 0;
    bounds(uRequest, uMinSteps, uCapacity);
    bounds(vRequest, vMinSteps, vCapacity);
    const int32_t uMax = roundSteps(std::max(uCapacity, uMinSteps));
    const int32_t vMax = roundSteps(std::max(vCapacity, vMinSteps));
    if (uMax != uMaxSteps || vMax != vMaxSteps || !tablesReady) {
        uMaxSteps = uMax;
        vMaxSteps = vMax;
        allocateSampleBuffers();
    }
    setSteps(uRequest, vRequest);
    uBaseSteps = uSteps;
    vBaseSteps = vSteps;
    baseTriangles = targetTriangles = 2.0f * float(vSteps) * float(uSteps);
    return 0;
}

void GNurbsShell::allocateSampleBuffers()
{
    uTableSteps = vTableSteps = 0;
    tablesReady = true;
}

void GNurbsShell::setSteps(int32_t uStepsWanted, int32_t vStepsWanted)
{
    const int32_t u = roundSteps(std::max(std::min(uStepsWanted, uMaxSteps), uMinSteps));
    const int32_t v = roundSteps(std::max(std::min(vStepsWanted, vMaxSteps), vMinSteps));
    if (u != uSteps || v != vSteps) {
        stepsChanged = true;
        uSteps = u;
        vSteps = v;
    }
}

int32_t GNurbsShell::adjustTessellation(int32_t mode)
{
    if (uBaseSteps < 1 || vBaseSteps < 1)
        return 0;
    const double baseCells = double(uBaseSteps) * vBaseSteps;
    double c = 1.0;
    if (mode == 1)
        c = std::sqrt(baseTriangles * screenFactor / baseCells * 0.5);
    else if (mode == 3)
        c = std::sqrt(targetTriangles * screenFactor / baseCells * 0.5);
    else if (baseTriangles > 0.0f)
        c = double(targetTriangles) / baseTriangles;
    if (!std::isfinite(c) || c < 0.0)
        c = 1.0;
    auto scaled = [c](int32_t base) {
        const double steps = std::min(base * c, double(kMaxCapacity));
        return roundSteps(std::max(static_cast<int32_t>(steps), 3));
    };
    // The bounds first: the 16-bit limit below wins over the minimum steps.
    int32_t u = roundSteps(std::clamp(scaled(uBaseSteps), uMinSteps, std::max(uMaxSteps, uMinSteps)));
    int32_t v = roundSteps(std::clamp(scaled(vBaseSteps), vMinSteps, std::max(vMaxSteps, vMinSteps)));
    while (int64_t(u + 1) * (v + 1) > kMaxGridItems || 2 * int64_t(u) * v > kMaxGridItems) {
        if (u > 4)
            u = roundSteps(u - u / 4);
        if (v > 4)
            v = roundSteps(v - v / 4);
    }
    if (std::abs(u - uSteps) / double(uBaseSteps) < 0.25)
        return 0;
    stepsChanged = stepsChanged || u != uSteps || v != vSteps;
    uSteps = u;
    vSteps = v;
    return 1;
}

void GNurbsShell::computeScreenFactor(GRenderTraversal& traversal)
{
    BBox box = boundingBox();
    // Without a view the surface counts as filling it.
    screenFactor = 1.0f;
    if (box.isEmpty() || traversal.viewMatrices == nullptr)
        return;
    Matrix transform = traversal.viewMatrices->viewProjection;
    if (const Matrix* model = traversal.getMatrix())
        multiplyMatrices(transform, *model, traversal.viewMatrices->viewProjection);
    BBox projected;
    projected.setTransformed(box, transform);
    const float diagonal = (projected.maximum - projected.minimum).length();
    screenFactor = std::isfinite(diagonal) ? std::min(diagonal, 1.0f) : 1.0f;
}

bool GNurbsShell::hasParameterRange() const
{
    return !controlPoints.empty() && uKnots[uDegree] < uKnots[uCount] && vKnots[vDegree] < vKnots[vCount];
}

int64_t GNurbsShell::plannedBytes() const
{
    const auto tables = [](int32_t steps, int32_t count, int32_t degree) {
        const int64_t order = degree + 1;
        return int64_t{steps + 1} * (2 * order * int64_t{sizeof(float)} + int64_t{sizeof(int32_t)}) +
               int64_t{count} * order * order * int64_t{sizeof(double)};
    };
    const int64_t points = int64_t{uSteps + 1} * int64_t{vSteps + 1};
    const int64_t cells = int64_t{uSteps} * int64_t{vSteps};
    // Points, normals and texture coordinates; eight face-list entries a cell.
    return points * 3 * int64_t{sizeof(Point3<float>)} + cells * 8 * int64_t{sizeof(int32_t)} +
           static_cast<int64_t>(controlPoints.size() * sizeof(Point4<float>)) +
           static_cast<int64_t>((uKnots.size() + vKnots.size()) * sizeof(double)) +
           tables(uSteps, uCount, uDegree) + tables(vSteps, vCount, vDegree);
}

int32_t GNurbsShell::evaluate()
{
    return evaluateWith(simdMatrixRoutinesInUse());
}

int32_t GNurbsShell::evaluateWith(bool fourLanes)
{
    if (stepsChanged) {
        evaluated = false;
        facesBuilt = false;
    }
    if (!tablesReady || uSteps < 1 || vSteps < 1 || !hasParameterRange())
        return 0;
    const int32_t count = (uSteps + 1) * (vSteps + 1);
    if (vertices.getCount() != count) {
        vertices.resize(count);
        normals.resize(count);
        if (vertices.getCount() != count || normals.getCount() != count)
            return -1;
        changes |= kChangeVertexCount;
    }
    // Set 0 holds the surface parameters; a generator attached to it emptied it, and fills it again after
    // each evaluation.
    if (texCoords[0].getCount() != count) {
        texCoords[0].resize(count);
        if (texCoords[0].getCount() != count)
            return -1;
    }
    if (texCoordSetCount == 0)
        texCoordSetCount = 1;
    if (uSteps != uTableSteps || vSteps != vTableSteps)
        buildSampleTables();
    setGrid(vSteps + 1, uSteps + 1);
    const int32_t result = evaluateGrid(fourLanes);
    evaluateControlTexCoords();
    // The derivatives' normals point out of the counter-clockwise side of the triangles.
    if ((attributes & kAttributeFlipped) != 0) {
        Point3<float>* out = normals.writableData();
        for (int32_t i = 0; i < count; ++i)
            out[i] = -out[i];
    }
    if (!facesBuilt)
        buildTriangleList();
    changes |= kChangeVertices | kChangeVertexData;
    evaluated = true;
    // The grid follows the steps now: later frames at the same steps only draw.
    stepsChanged = false;
    updateState();
    attributes |= kAttributeAllTriangles;
    pending &= ~kPendingNormals;
    return result;
}

int32_t GNurbsShell::evaluateGrid(bool fourLanes)
{
    const int32_t ku = uOrder;
    const int32_t kv = vOrder;
    Point3<float>* outPoints = vertices.writableData();
    Point3<float>* outNormals = normals.writableData();
    Point3<float>* outTex = texCoords[0].writableData();
    // Q and Q' of the current v span: the u sums over the kv rows of control points it uses.
    std::vector<Point4<float>> q(kv);
    std::vector<Point4<float>> qu(kv);
    auto finish = [](const Point4<float>& p, const Point4<float>& pu, const Point4<float>& pv, Point3<float>& vertex,
                     Point3<float>& normal) {
        const float w = p.w != 0.0f ? p.w : 1.0f;
        vertex = {p.x / w, p.y / w, p.z / w};
        const Point3<float> su{(pu.x - pu.w * vertex.x) / w, (pu.y - pu.w * vertex.y) / w,
                               (pu.z - pu.w * vertex.z) / w};
        const Point3<float> sv{(pv.x - pv.w * vertex.x) / w, (pv.y - pv.w * vertex.y) / w,
                               (pv.z - pv.w * vertex.z) / w};
        normal = su.cross(sv);
        const float length = normal.length();
        if (length > 0.0f)
            normal = normal * (1.0f / length);
    };
    const float sStep = 1.0f / float(uSteps);
    const float tStep = 1.0f / float(vSteps);
    float s = 0.0f;
    for (int32_t i = 0; i <= uSteps; ++i, s += sStep) {
        const int32_t su = u_.sampleSpan[i];
        const float* nu = &u_.basis[size_t(i) * ku];
        const float* dnu = &u_.derivative[size_t(i) * ku];
        int32_t previousSpan = -1;
        auto sumRows = [&](int32_t sv) {
            for (int32_t k = 0; k < kv; ++k) {
                Point4<float> sum{0, 0, 0, 0};
                Point4<float> sumDerivative{0, 0, 0, 0};
                for (int32_t l = 0; l < ku; ++l) {
                    const Point4<float>& c =
                        controlPoints[size_t(su - uDegree + l) * vCount + size_t(sv - vDegree + k)];
                    const Point4<float> weighted{c.w * c.x, c.w * c.y, c.w * c.z, c.w};
                    sum = {sum.x + nu[l] * weighted.x, sum.y + nu[l] * weighted.y, sum.z + nu[l] * weighted.z,
                           sum.w + nu[l] * weighted.w};
                    sumDerivative = {sumDerivative.x + dnu[l] * weighted.x, sumDerivative.y + dnu[l] * weighted.y,
                                     sumDerivative.z + dnu[l] * weighted.z, sumDerivative.w + dnu[l] * weighted.w};
                }
                q[k] = sum;
                qu[k] = sumDerivative;
            }
        };
        auto accumulate = [&](int32_t j, Point4<float>& p, Point4<float>& pu, Point4<float>& pv) {
            const float* nv = &v_.basis[size_t(j) * kv];
            const float* dnv = &v_.derivative[size_t(j) * kv];
            p = pu = pv = {0, 0, 0, 0};
            for (int32_t k = 0; k < kv; ++k) {
                p = {p.x + nv[k] * q[k].x, p.y + nv[k] * q[k].y, p.z + nv[k] * q[k].z, p.w + nv[k] * q[k].w};
                pv = {pv.x + dnv[k] * q[k].x, pv.y + dnv[k] * q[k].y, pv.z + dnv[k] * q[k].z,
                      pv.w + dnv[k] * q[k].w};
                pu = {pu.x + nv[k] * qu[k].x, pu.y + nv[k] * qu[k].y, pu.z + nv[k] * qu[k].z,
                      pu.w + nv[k] * qu[k].w};
            }
        };
        const size_t row = size_t(i) * (vSteps + 1);
        if (!fourLanes) {
            float t = 0.0f;
            for (int32_t j = 0; j <= vSteps; ++j, t += tStep) {
                const int32_t sv = v_.sampleSpan[j];
                if (sv != previousSpan) {
                    sumRows(sv);
                    previousSpan = sv;
                }
                Point4<float> p;
                Point4<float> pu;
                Point4<float> pv;
                accumulate(j, p, pu, pv);
                finish(p, pu, pv, outPoints[row + j], outNormals[row + j]);
                outTex[row + j] = {s, t, 0.0f};
            }
            continue;
        }
        // Four v samples per pass; the row sums are taken per lane's span, as the scalar loop does.
        float t = 0.0f;
        for (int32_t j0 = 0; j0 <= vSteps; j0 += 4) {
            Point4<float> p[4];
            Point4<float> pu[4];
            Point4<float> pv[4];
            const int32_t lanes = std::min(4, vSteps + 1 - j0);
            for (int32_t lane = 0; lane < lanes; ++lane) {
                const int32_t sv = v_.sampleSpan[j0 + lane];
                if (sv != previousSpan) {
                    sumRows(sv);
                    previousSpan = sv;
                }
                accumulate(j0 + lane, p[lane], pu[lane], pv[lane]);
            }
            for (int32_t lane = 0; lane < lanes; ++lane, t += tStep) {
                finish(p[lane], pu[lane], pv[lane], outPoints[row + j0 + lane], outNormals[row + j0 + lane]);
                outTex[row + j0 + lane] = {s, t, 0.0f};
            }
        }
    }
    return 1;
}

void GNurbsShell::buildTriangleList()
{
    Array<int32_t> list;
    list.resize(8 * uSteps * vSteps);
    int32_t* out = list.writableData();
    for (int32_t i = 0; i < uSteps; ++i) {
        for (int32_t j = 0; j < vSteps; ++j) {
            const int32_t f = i * (vSteps + 1) + j;
            const int32_t triangles[8] = {3, f, f + vSteps + 1, f + 1, 3, f + 1, f + vSteps + 1, f + vSteps + 2};
            out = std::copy(std::begin(triangles), std::end(triangles), out);
        }
    }
    setFaceArray(list);
    facesBuilt = true;
    faceCount = 2 * uSteps * vSteps;
}

void GNurbsShell::prepareForPick()
{
    if (evaluated)
        return;
    if (uSteps > 2 * uBaseSteps || vSteps > 2 * vBaseSteps)
        setSteps(uBaseSteps, vBaseSteps);
    evaluate();
}

int32_t GNurbsShell::render(GGeometryTraversal& traversal, GRenderState& renderState)
{
    if (auto* renderer = rtCast<GRenderTraversal>(&traversal)) {
        if ((renderer->nurbsTessellationMode & GRenderTraversal::kNurbsAdaptToScreen) != 0)
            computeScreenFactor(*renderer);
        adjustTessellation(renderer->nurbsTessellationMode);
    }
    // A grid evaluated again at other steps is kept in a dynamic device buffer.
    if (stepsChanged && evaluated)
        attributes |= kAttributeDynamic;
    if (needsEvaluation()) {
        const auto* renderer = rtCast<GRenderTraversal>(&traversal);
        evaluateWith(renderer != nullptr ? renderer->vectorRoutines : simdMatrixRoutinesInUse());
    }
    if (!evaluated)
        return 0;
    return GMesh::render(traversal, renderState);
}

void GNurbsShell::computeUsedBBox(BBox& box)
{
    box.setEmpty();
    for (const Point4<float>& p : controlPoints)
        box.extendByPoint({p.x, p.y, p.z});
    controlBox = box;
}
