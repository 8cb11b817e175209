#include "geometry/GTrimmedNurbsShell.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Matrix.h"
#include "geometry/GNurbsShell.h"
#include "traversal/GGeometryTraversal.h"

RT_DEFINE_TYPE(GTrimmedNurbsShell, GShell)

namespace {

// The v values where the contours' edges cross the line u = at, sorted.
void crossings(const std::vector<GTrimmedNurbsShell::Contour>& contours, float at, std::vector<float>& out)
{
    out.clear();
    for (const GTrimmedNurbsShell::Contour& contour : contours) {
        const size_t n = contour.size();
        for (size_t k = 0; k < n; ++k) {
            const Point2d<float>& a = contour[k];
            const Point2d<float>& b = contour[(k + 1) % n];
            // Half-open in u, so a vertex on the line counts once.
            if ((a.x <= at) != (b.x <= at))
                out.push_back(a.y + (at - a.x) / (b.x - a.x) * (b.y - a.y));
        }
    }
    std::sort(out.begin(), out.end());
}

}  // namespace

GTrimmedNurbsShell::GTrimmedNurbsShell() = default;

GTrimmedNurbsShell::~GTrimmedNurbsShell() = default;

bool GTrimmedNurbsShell::setSource(GShell* shell)
{
    source_.set(rtCast<GNurbsShell>(shell));
    markChanged();
    return static_cast<bool>(source_);
}

GNurbsShell* GTrimmedNurbsShell::getSource() const
{
    return static_cast<GNurbsShell*>(source_.get());
}

void GTrimmedNurbsShell::setContours(std::vector<Contour> contours)
{
    contours_ = std::move(contours);
    markChanged();
}

int32_t GTrimmedNurbsShell::markChanged()
{
    dirty = true;
    trimmed_ = false;
    return GShell::markChanged();
}

bool GTrimmedNurbsShell::rebuild()
{
    GNurbsShell* surface = getSource();
    if (surface == nullptr)
        return false;
    if (surface->needsEvaluation() && surface->evaluate() != 1)
        return false;
    if (!surface->evaluated)
        return false;
    setVertexArray(surface->vertices);
    setNormalArray(surface->normals);
    setTexCoordArray(0, surface->texCoords[0], 2);
    const int32_t uSteps = surface->uSteps;
    const int32_t vSteps = surface->vSteps;
    const double u0 = surface->uKnots[surface->uDegree];
    const double u1 = surface->uKnots[surface->uCount];
    const double v0 = surface->vKnots[surface->vDegree];
    const double v1 = surface->vKnots[surface->vCount];
    Array<int32_t> kept;
    kept.reserve(8 * uSteps * vSteps);
    std::vector<float> cuts;
    // Triangle centres lie at a third and two thirds of each cell: one crossing list per centre row.
    for (int32_t i = 0; i < uSteps; ++i) {
        for (int32_t half = 0; half < 2; ++half) {
            const float uAt = static_cast<float>(u0 + (u1 - u0) * (i + (half == 0 ? 1.0 : 2.0) / 3.0) / uSteps);
            if (!contours_.empty())
                crossings(contours_, uAt, cuts);
            for (int32_t j = 0; j < vSteps; ++j) {
                const float vAt = static_cast<float>(v0 + (v1 - v0) * (j + (half == 0 ? 1.0 : 2.0) / 3.0) / vSteps);
                if (!contours_.empty()) {
                    const auto before = std::lower_bound(cuts.begin(), cuts.end(), vAt) - cuts.begin();
                    if (before % 2 == 0)
                        continue;
                }
                const int32_t f = i * (vSteps + 1) + j;
                if (half == 0) {
                    const int32_t triangle[4] = {3, f, f + vSteps + 1, f + 1};
                    kept.appendItems(4, triangle);
                } else {
                    const int32_t triangle[4] = {3, f + 1, f + vSteps + 1, f + vSteps + 2};
                    kept.appendItems(4, triangle);
                }
            }
        }
    }
    setFaceArray(kept);
    update();
    pending &= ~kPendingNormals;
    trimmed_ = true;
    return true;
}

void GTrimmedNurbsShell::estimateScale(GGeometryTraversal& traversal)
{
    const Matrix* model = traversal.getMatrix();
    if (model == nullptr)
        return;
    const auto& m = model->m;
    float s = m[0][0] + m[1][0] + m[2][0];
    float t = m[0][1] + m[1][1] + m[2][1];
    float u = m[0][2] + m[1][2] + m[2][2];
    const float w = m[0][3] + m[1][3] + m[2][3] + m[3][3];
    if (w != 0.0f && w != 1.0f) {
        s /= w;
        t /= w;
        u /= w;
    }
    scale = std::sqrt(s * s + t * t + u * u) / 1.7320508f;
}

int32_t GTrimmedNurbsShell::render(GGeometryTraversal& traversal, GRenderState& renderState)
{
    if (!source_)
        return 0;
    if (dirty || rescale) {
        estimateScale(traversal);
        dirty = false;
        rescale = false;
    }
    GNurbsShell* surface = getSource();
    if ((!trimmed_ || surface->needsEvaluation()) && !rebuild())
        return 0;
    return GShell::render(traversal, renderState);
}

void GTrimmedNurbsShell::computeUsedBBox(BBox& box)
{
    if (GNurbsShell* surface = getSource())
        surface->computeUsedBBox(box);
    else
        box.setEmpty();
}
