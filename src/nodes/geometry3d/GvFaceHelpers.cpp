/*
 * Installs texture-coordinate nodes into the numbered sets of a shell and answers two per-frame
 * questions for render code. A set is fed either by an array of coordinates or by a generator, so
 * the code that fills one side also empties the other. The entry point sorts the node by type,
 * fills set 0 or one set per multi-texture entry, and finally tells the shell how many sets it
 * installed.
 */
#include "nodes/geometry3d/GvFaceHelpers.h"

#include <algorithm>

#include "base/BBox.h"
#include "geometry/GShell.h"
#include "geometry/GTexCoordGen.h"
#include "nodes/rendering/GvCoordinate.h"
#include "nodes/rendering/GvNormal.h"
#include "nodes/texturing/GvMultiTextureCoordinate.h"
#include "nodes/texturing/GvTextureCoordinate.h"
#include "traversal/GRenderTraversal.h"

namespace {

constexpr int32_t kMaxSets = GShell::kMaxTexCoordSets;

GvNode* resolved(GvNode* node)
{
    return node != nullptr ? node->getEffectiveNode(false) : nullptr;
}

// Generator nodes are known by the generator part they carry, not by class.
GTexCoordGen* generatorOf(GvNode* node)
{
    return node != nullptr ? dynamic_cast<GTexCoordGen*>(node) : nullptr;
}

void clearSet(GShell& shell, int32_t set)
{
    shell.setTexCoords2(set, 0, nullptr);
    shell.texCoordGenerators[set] = nullptr;
}

void setGenerated(GShell& shell, int32_t set, GTexCoordGen* generator)
{
    // Stored coordinates go first, so the set does not hold both an array and a generator.
    shell.texCoords[set].clear();
    shell.texCoordGenerators[set] = generator;
    shell.setTexCoordGenerated(set);
}

// The 2D points as (s, t, 0), zero-padded up to minimum entries.
PointArray pointsOf(const GvTextureCoordinate& node, int32_t minimum)
{
    const Point2Array& source = node.point.storage();
    const int32_t n = source.getCount();
    PointArray points;
    // The larger of the two counts wins: surplus points are kept, and a minimum of 0 means no
    // padding.
    points.resize(std::max(n, minimum), true, false);
    Point3<float>* out = points.writableData();
    for (int32_t i = 0; i < n; ++i)
        out[i] = Point3<float>{source[i].x, source[i].y, 0.0f};
    return points;
}

// Set i from a raw 3-component view; false for any other layout.
bool fillFromView(GShell& shell, int32_t set, int32_t count, int32_t stride, const float* data)
{
    // The cast below reads the data as packed Point3 values, so a stride of any other size would
    // pick up wrong floats.
    if (stride != static_cast<int32_t>(sizeof(Point3<float>)) || data == nullptr || count <= 0)
        return false;
    PointArray points;
    points.assign(count, reinterpret_cast<const Point3<float>*>(data));
    shell.setTexCoordArray(set, points, 3);
    shell.texCoordGenerators[set] = nullptr;
    return true;
}

}  // namespace

bool applyTexCoordNode(GShell* shell, GvNode* node)
{
    if (shell == nullptr)
        return false;
    // Null is a valid request to remove the coordinates, so it counts as success.
    if (node == nullptr) {
        clearSet(*shell, 0);
        shell->setTexCoordSetCount(0);
        return true;
    }
    bool result = true;
    int32_t count = 0;
    const int32_t vertexCount = shell->getVertexCount();
    if (auto* plain = rtCast<GvTextureCoordinate>(node)) {
        if (plain->point.getCount() < vertexCount) {
            result = false;
        } else {
            shell->setTexCoordArray(0, pointsOf(*plain, 0), 2);
            shell->texCoordGenerators[0] = nullptr;
        }
        count = 1;
    } else if (GTexCoordGen* generator = generatorOf(node)) {
        setGenerated(*shell, 0, generator);
        count = 1;
    } else if (auto* multi = rtCast<GvMultiTextureCoordinate>(node)) {
        // Entries past the shell's set limit are ignored and do not make the result false.
        const int32_t n = std::min(multi->coord.getCount(), kMaxSets);
        for (int32_t i = 0; i < n; ++i) {
            GvNode* entry = resolved(multi->coord.get1Value(i));
            if (entry == nullptr)
                continue;
            int32_t views = 0;
            int32_t components = 0;
            int32_t stride = 0;
            const float* data = nullptr;
            if (auto* tc = rtCast<GvTextureCoordinate>(entry)) {
                // Unlike the plain node above, a short list is accepted here: 3 points on a shell
                // of 8 vertices give 3 real coordinates and 5 zero ones.
                shell->setTexCoordArray(i, pointsOf(*tc, vertexCount), 2);
                shell->texCoordGenerators[i] = nullptr;
                ++count;
            } else if (GTexCoordGen* entryGenerator = generatorOf(entry)) {
                setGenerated(*shell, i, entryGenerator);
                ++count;
            } else if (auto* other = rtCast<GvTextureCoordinateNode>(entry)) {
                // The view is read only after getVertexArray succeeds, since until then the count,
                // stride and pointer hold their zero defaults.
                if (other->getVertexArray(views, components, stride, data) &&
                    fillFromView(*shell, i, views, stride, data))
                    ++count;
                else
                    result = false;
            } else if (auto* coordinate = rtCast<GvCoordinate>(entry)) {
                // Positions serve directly as three-component texture coordinates, with no padding
                // to the vertex count.
                shell->setTexCoordArray(i, coordinate->point.storage(), 3);
                shell->texCoordGenerators[i] = nullptr;
                ++count;
            } else if (auto* normal = rtCast<GvNormal>(entry)) {
                shell->setTexCoordArray(i, normal->vector.storage(), 3);
                shell->texCoordGenerators[i] = nullptr;
                ++count;
            } else {
                // An unusable entry only spoils the result; the loop goes on, so later entries are
                // still installed.
                result = false;
            }
        }
    } else {
        result = false;
    }
    shell->setTexCoordSetCount(count);
    return result;
}

bool isShellOccluded(GShell& shell, GRenderTraversal& traversal)
{
    // The cheap tests come first, so the query is issued only for shells above the limit; a shell
    // with exactly the limit's vertex count is not queried.
    if (!traversal.occlusionCulling || shell.getVertexCount() <= traversal.occlusionCullingVertexLimit)
        return false;
    return traversal.isMinMaxBoxOccluded(shell.boundingBox(), false);
}

bool isEyeOnPlaneSide(GGeometryTraversal& traversal, bool negativeSide, const Plane& plane)
{
    // The sign of the distance gives the side: -0.5 is true for the negative side and false for
    // the positive one.
    const float d = plane.distance(traversal.localEyePoint());
    return negativeSide ? d < 0.0f : d > 0.0f;
}
