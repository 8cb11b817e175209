#include "nodes/geometry3d/GvElevationGrid.h"

#include <algorithm>

#include "base/BBox.h"
#include "base/GStopCheck.h"
#include "geometry/GBuildShellTraversal.h"
#include "geometry/GFaceLists.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GShellPart.h"
#include "nodes/geometry3d/GvExtrusion.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvShellUpdates.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGeometryTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvElevationGrid, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvElevationGrid)

namespace {

constexpr float kGridFlatBelowCrease = 0.0001f;
constexpr float kGridSmoothAllCrease = 3.1f;
// The box side a grid without a dimension answers.
constexpr int32_t kGridUnknownDimension = 100;
// What a build holds at its peak per grid point (corners, crease groups, normals, the shell): the world's
// budget is asked for it before anything is allocated. A faceted grid is asked for what it holds once its
// vertices are counted (kFacet*).
constexpr int64_t kBuildBytesPerGridPoint = 512;
// A faceted grid per point: its position and texture coordinate; and while it is built, the larger of the
// walk's latest vertices of each point and the grid's mapping on its way into the shell.
constexpr int64_t kFacetBytesPerPoint = 24;
constexpr int64_t kFacetWalkBytesPerPoint = 16;
// Per vertex: its tuple; per normal (one for each triangle that makes a vertex): the vector.
constexpr int64_t kFacetBytesPerVertex = 16;
constexpr int64_t kFacetBytesPerNormal = 12;
// Per triangle: its face entry and the index list the back ends draw it from.
constexpr int64_t kFacetBytesPerTriangle = 28;
// The parts of a grid with more vertices than one device buffer holds draw from the grid's own vertices
// and keep, per triangle, its face entry renumbered from their window. They are made after the walk has
// let go of its memory.
constexpr int64_t kFacetSplitBytesPerTriangle = 16;
// Per colour: the shell's copy of a per-vertex colour (RGBA at most), or both copies of a per-cell one.
constexpr int64_t kFacetBytesPerColor = 16;


// The colour node's values as the shell's vertex colours (per-cell ones twice, into rgbCells or rgbaCells:
// each cell is two triangles), none when there are too few. The tuples of an indexed shell name their
// face's colour.
GvColorValues gridColors(GvColor* colors, GvColorRGBA* colorsRgba, bool perVertex, int32_t vertices, int32_t cells,
                         PointArray& rgbCells, Point4Array& rgbaCells)
{
    GvColorValues values;
    const int32_t count = colors != nullptr       ? colors->color.getCount()
                          : colorsRgba != nullptr ? colorsRgba->color.getCount()
                                                  : 0;
    // A grid without vertices or cells (a dimension below 2) takes no colours.
    const int32_t wanted = perVertex ? vertices : cells;
    if (count == 0 || wanted <= 0 || count < wanted)
        return values;
    if (colors != nullptr && perVertex) {
        values.rgb = colors->color.storage().data();
        values.count = count;
    } else if (colors != nullptr) {
        doubleValues(cells, colors->color.storage().data(), rgbCells);
        values.rgb = rgbCells.data();
        values.count = rgbCells.getCount();
    } else if (perVertex) {
        values.rgba = colorsRgba->color.storage().data();
        values.count = count;
    } else {
        doubleValues(cells, colorsRgba->color.storage().data(), rgbaCells);
        values.rgba = rgbaCells.data();
        values.count = rgbaCells.getCount();
    }
    return values;
}

// A faceted grid's vertices: each triangle's corners carry its face normal, and a corner reuses one of the
// two latest vertices of its point when that vertex's triangle has the same normal (and, with colours per
// cell, lies in the same cell), so that flat regions share their vertices instead of taking three per
// triangle; two, so that a point between two planes (a ridge, a step) keeps one vertex on either side.
// Triangle 2c + h of cell c (first point k) is (k, k + columns, k + 1) for h = 0 and (k + 1, k + columns,
// k + columns + 1) for h = 1, as the other builds list them.
class FacetWalk {
public:
    FacetWalk(const Point3<float>* points, int32_t columns, int32_t rows, bool perCell)
        : points_(points), columns_(columns), rows_(rows), perCell_(perCell)
    {
        const int32_t count = 2 * columns * rows;
        latestVertex_.resize(count, false, false);
        latestFace_.resize(count, false, false);
    }

    // Calls visit(face, normal, its three points, the vertex each shares or -1 for a new one) for every
    // triangle in order, new vertices numbered in corner order; false when the stop request was seen.
    template <class Visit>
    bool walk(const std::atomic<bool>* stop, Visit&& visit)
    {
        std::fill_n(latestVertex_.writableData(), latestVertex_.getCount(), -1);
        std::fill_n(latestFace_.writableData(), latestFace_.getCount(), -1);
        GStopCheck check(stop);
        int32_t vertices = 0;
        for (int32_t i = 0; i + 1 < rows_; ++i)
            for (int32_t j = 0; j + 1 < columns_; ++j) {
                if (check.step())
                    return false;
                const int32_t cell = i * (columns_ - 1) + j;
                for (int32_t h = 0; h < 2; ++h) {
                    const int32_t face = 2 * cell + h;
                    int32_t triangle[3];
                    cornersOf(face, triangle);
                    const Point3<float> normal = computeFaceNormal(3, triangle, points_);
                    int32_t sharedVertices[3];
                    int32_t corner = 0;
                    for (const int32_t point : triangle) {
                        int32_t* slotVertex = latestVertex_.writableData() + 2 * point;
                        int32_t* slotFace = latestFace_.writableData() + 2 * point;
                        int32_t shared = -1;
                        for (int32_t slot = 0; slot < 2 && shared < 0; ++slot) {
                            const int32_t last = slotFace[slot];
                            if (last >= 0 && (!perCell_ || last / 2 == cell) && same(normalOf(last), normal)) {
                                shared = slotVertex[slot];
                                // The latest used goes first.
                                std::swap(slotVertex[0], slotVertex[slot]);
                                std::swap(slotFace[0], slotFace[slot]);
                            }
                        }
                        if (shared < 0) {
                            slotVertex[1] = slotVertex[0];
                            slotFace[1] = slotFace[0];
                            slotVertex[0] = vertices++;
                            slotFace[0] = face;
                        }
                        sharedVertices[corner++] = shared;
                    }
                    visit(face, normal, triangle, sharedVertices);
                }
            }
        return true;
    }

private:
    void cornersOf(int32_t face, int32_t (&triangle)[3]) const
    {
        const int32_t cell = face / 2;
        const int32_t k = cell / (columns_ - 1) * columns_ + cell % (columns_ - 1);
        if (face % 2 == 0) {
            triangle[0] = k;
            triangle[1] = k + columns_;
            triangle[2] = k + 1;
        } else {
            triangle[0] = k + 1;
            triangle[1] = k + columns_;
            triangle[2] = k + columns_ + 1;
        }
    }

    static bool same(const Point3<float>& a, const Point3<float>& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }

    Point3<float> normalOf(int32_t face) const
    {
        int32_t triangle[3];
        cornersOf(face, triangle);
        return computeFaceNormal(3, triangle, points_);
    }

    const Point3<float>* points_;
    int32_t columns_;
    int32_t rows_;
    bool perCell_;
    Array<int32_t> latestVertex_;
    Array<int32_t> latestFace_;
};

}  // namespace

GvElevationGrid::GvElevationGrid()
{
    setFlag(kGrouping);
    ccw.setValue(true);
    colorPerVertex.setValue(true);
    normalPerVertex.setValue(true);
    xSpacing.setValue(1.0f);
    zSpacing.setValue(1.0f);
    for (GvField* field : std::initializer_list<GvField*>{&ccw, &colorPerVertex, &normalPerVertex, &xSpacing, &zSpacing})
        field->setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kField = GvFieldEntry::kField;
    constexpr int32_t none = -1;
    constexpr float kLargest = 3.4028235e38f;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 13, 4, 3, 0);
    table.addEventIn(L"set_height", GvMFFloat::rtTypeInfo, GvFieldTypeId::MFFloat,
                     static_cast<GvEventHandler>(&GvElevationGrid::setHeight), 0, 0, 11);
    table.addFieldWithCodes(L"color", color, kExposed, 0, 0, 1, 0, none);
    table.addFieldWithCodes(L"normal", normal, kExposed, 0, 1, 2, 1, none);
    table.addFieldWithCodes(L"texCoord", texCoord, kExposed, 0, 2, 3, 2, none);
    table.addFieldWithCodes(L"height", height, kField, 0, 3, none, none, none, 11, 0, -1, -1, -kLargest, kLargest);
    table.addFieldWithCodes(L"ccw", ccw, kField, 0, 4, none, none, none);
    table.addFieldWithCodes(L"colorPerVertex", colorPerVertex, kField, 0, 5, none, none, none);
    table.addFieldWithCodes(L"creaseAngle", creaseAngle, kField, 0, 6, none, none, none, 6, 0, -1, -1, 0.0f,
                            6.2831853f);
    table.addFieldWithCodes(L"normalPerVertex", normalPerVertex, kField, 0, 7, none, none, none);
    table.addFieldWithCodes(L"solid", solid, kField, 0, 8, none, none, none);
    table.addFieldWithCodes(L"xDimension", xDimension, kField, 0, 9, none, none, none, 13, 0, -1, 16, 0.0f,
                            2147483648.0f);
    table.addFieldWithCodes(L"xSpacing", xSpacing, kField, 0, 10, none, none, none, 11, 0, -1, -1, 0.0f, kLargest);
    table.addFieldWithCodes(L"zDimension", zDimension, kField, 0, 11, none, none, none, 13, 0, -1, 16, 0.0f,
                            2147483648.0f);
    table.addFieldWithCodes(L"zSpacing", zSpacing, kField, 0, 12, none, none, none, 11, 0, -1, -1, 0.0f, kLargest);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"useTransparentQuality", useTransparentQuality, kExposed);
    table.completeCoding();
}

GvElevationGrid::~GvElevationGrid() = default;

int32_t GvElevationGrid::setHeight(GvField* value)
{
    // copyFrom clears the default mark and reports the change.
    if (auto* list = rtCast<GvMFFloat>(value))
        height.copyFrom(*list);
    return 1;
}

int32_t GvElevationGrid::getImageColors(GTraversal&, PointArray&)
{
    return 0;
}

// Building.

int64_t GvElevationGrid::gridVertices() const
{
    const int64_t columns = xDimension.getValue();
    const int64_t rows = zDimension.getValue();
    if (columns < 1 || rows < 1)
        return 0;
    // In 64 bits: 65536 x 65536 must not wrap past the height count.
    const int64_t count = columns * rows;
    if (count > height.getCount() || count > maxVertices)
        return 0;
    return count;
}

int32_t GvElevationGrid::gridCells() const
{
    return gridVertices() > 0 ? (xDimension.getValue() - 1) * (zDimension.getValue() - 1) : 0;
}

void GvElevationGrid::applyZeroSpacing()
{
    if (xSpacing.getValue() == 0.0f)
        xSpacing.setValue(1.0f / static_cast<float>(xDimension.getValue()));
    if (zSpacing.getValue() == 0.0f)
        zSpacing.setValue(1.0f / static_cast<float>(zDimension.getValue()));
}

void GvElevationGrid::fillVertices(PointArray& points) const
{
    const int32_t columns = xDimension.getValue();
    const int32_t rows = zDimension.getValue();
    const float dx = xSpacing.getValue();
    const float dz = zSpacing.getValue();
    const float* heights = height.storage().data();
    points.resize(columns * rows, false, false);
    Point3<float>* out = points.writableData();
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            const int32_t k = i * columns + j;
            out[k] = Point3<float>{static_cast<float>(j) * dx, heights[k], static_cast<float>(i) * dz};
        }
}

int32_t GvElevationGrid::buildShell(GTraversal& traversal)
{
    setShell(nullptr);
    const int64_t vertexCount = gridVertices();
    if (vertexCount == 0)
        return 0;
    GvNormal* normals = gvsets::normalOf(normal);
    GvColor* colors = gvsets::colorOf(color);
    GvColorRGBA* colorsRgba = colors == nullptr ? gvsets::colorRgbaOf(color) : nullptr;
    const bool perVertexNormals = normalPerVertex.getValue() != 0;
    const bool perVertexColors = colorPerVertex.getValue() != 0;
    const float angle = creaseAngle.getValue();
    const bool faceted = !perVertexNormals || (angle < kGridFlatBelowCrease && normals == nullptr);
    const bool perCell = (colors != nullptr || colorsRgba != nullptr) && !perVertexColors;
    const bool smooth = normals == nullptr && !faceted && angle < kGridSmoothAllCrease;
    // Faceted grids count their vertices before they are asked for them.
    const bool facets = faceted && normals == nullptr;
    const int64_t admitted = facets ? kFacetBytesPerPoint + kFacetWalkBytesPerPoint : kBuildBytesPerGridPoint;
    if (!admitShell(vertexCount * admitted))
        return 0;
    const int32_t columns = xDimension.getValue();
    const int32_t rows = zDimension.getValue();
    applyZeroSpacing();
    const std::atomic<bool>* stop = traversal.stopRequest();

    facetsShared_ = facets;
    GvNodeHandle held;
    GShell* shell = nullptr;
    if (facets) {
        auto* indexed = new GShellI;
        held.set(indexed);
        if (!buildFacets(*indexed, stop))
            return 0;
        shell = indexed;
    } else {
        PointArray points;
        fillVertices(points);
        // The indexed build reads the corners, the plain one the faces.
        const bool indexedBuild = faceted || perCell || smooth;
        Array<int32_t> list;
        list.reserve(8 * (columns - 1) * (rows - 1));
        GStopCheck check(stop);
        for (int32_t i = 0; i + 1 < rows; ++i)
            for (int32_t j = 0; j + 1 < columns; ++j) {
                // A stopped session keeps no half-built shell.
                if (check.step())
                    return 0;
                const int32_t k = i * columns + j;
                if (indexedBuild) {
                    for (const int32_t v : {k, k + columns, k + 1, -1, k + 1, k + columns, k + columns + 1, -1})
                        list.append(v);
                } else {
                    for (const int32_t v : {3, k, k + columns, k + 1, 3, k + 1, k + columns, k + columns + 1})
                        list.append(v);
                }
            }
        if (indexedBuild) {
            auto* indexed = new GShellI;
            held.set(indexed);
            indexed->setVertices(points.getCount(), points.data());
            const Array<int32_t> none;
            // Crease groups only where they make the normals: they would replace the face numbers of a
            // faceted grid and the coordinate numbers that given normals are looked up by.
            buildIndexedFaces(*indexed, faceted, perCell, false, false, ccw.getValue() != 0, smooth, angle, list,
                              none, none, none, traversal.getReporter(), stop);
            if (stopRequested(stop))
                return 0;
            shell = indexed;
        } else {
            shell = GShell::constructWithFaces(points.getCount(), points.data(), list.getCount(), list.data());
            held.set(shell);
        }
    }
    if (!facets)
        gvsets::orientComputedNormals(*shell, ccw.getValue() != 0);
    const int32_t cells = gridCells();
    const int32_t vertices = static_cast<int32_t>(vertexCount);

    applyTexCoords(traversal, *shell, columns, rows);

    applyNormals(*shell);

    if (colors != nullptr || colorsRgba != nullptr) {
        PointArray rgbCells;
        Point4Array rgbaCells;
        const GvColorValues values =
            gridColors(colors, colorsRgba, perVertexColors, vertices, cells, rgbCells, rgbaCells);
        if (values.rgb != nullptr)
            shell->copyColors(values.count, values.rgb);
        else if (values.rgba != nullptr)
            shell->copyColorsRGBA(values.count, values.rgba);
    } else {
        PointArray imageColors;
        if (getImageColors(traversal, imageColors) > 0)
            shell->copyColors(imageColors.getCount(), imageColors.data());
    }

    if (shell->parts == nullptr && shell->getVertexCount() > GvIndexedFaceSet::kDefaultMaxVertices)
        shell->splitInWindows(GvIndexedFaceSet::kDefaultMaxVertices, stop);
    setShell(shell, chargedBytes(*shell));
    return 0;
}

bool GvElevationGrid::buildFacets(GShellI& shell, const std::atomic<bool>* stop)
{
    const int32_t columns = xDimension.getValue();
    const int32_t rows = zDimension.getValue();
    const bool colored = gvsets::colorOf(color) != nullptr || gvsets::colorRgbaOf(color) != nullptr;
    const bool perCell = colored && colorPerVertex.getValue() == 0;
    const int64_t colorBytes = !colored ? 0
                               : perCell ? 4 * int64_t{gridCells()} * kFacetBytesPerColor
                                         : gridVertices() * kFacetBytesPerColor;
    GShellI* indexed = &shell;
    {
        PointArray points;
        fillVertices(points);
        indexed->setVertices(points.getCount(), points.data());
    }
    FacetWalk walk(indexed->vertices.data(), columns, rows, perCell);
    // The first walk counts the vertices and their normals: a triangle's new vertices take the normal of a
    // vertex it shares (the same vector), else one of their own.
    int64_t vertexTotal = 0;
    int64_t normalTotal = 0;
    const auto newVertices = [](const int32_t* shared) {
        return (shared[0] < 0 ? 1 : 0) + (shared[1] < 0 ? 1 : 0) + (shared[2] < 0 ? 1 : 0);
    };
    const bool counted = walk.walk(stop, [&](int32_t, const Point3<float>&, const int32_t*, const int32_t* shared) {
        const int32_t made = newVertices(shared);
        vertexTotal += made;
        if (made == 3)
            ++normalTotal;
    });
    const int64_t triangles = 2 * int64_t{gridCells()};
    const int64_t points = indexed->vertices.getCount();
    const int64_t splitBytes =
        vertexTotal > GvIndexedFaceSet::kDefaultMaxVertices ? triangles * kFacetSplitBytesPerTriangle : 0;
    const int64_t bytes = points * kFacetBytesPerPoint + vertexTotal * kFacetBytesPerVertex +
                          normalTotal * kFacetBytesPerNormal + triangles * kFacetBytesPerTriangle + colorBytes +
                          std::max(points * kFacetWalkBytesPerPoint, splitBytes);
    if (!counted || !admitShell(bytes))
        return false;

    // Built in the shell's own arrays; the normals are the sums the shell would make of its face normals.
    Array<ShellVertexIndexRecord>& tuples = indexed->tuples;
    tuples.resize(0);
    tuples.reserve(static_cast<int32_t>(vertexTotal));
    Array<int32_t>& faces = indexed->faces;
    faces.resize(0);
    faces.reserve(static_cast<int32_t>(4 * triangles));
    PointArray& sums = indexed->normals;
    sums.resize(0);
    sums.reserve(static_cast<int32_t>(normalTotal));
    const bool built = walk.walk(stop, [&](int32_t face, const Point3<float>& normal, const int32_t* points,
                                           const int32_t* shared) {
        int32_t faceNormal = -1;
        for (int32_t i = 0; i < 3 && faceNormal < 0; ++i)
            faceNormal = shared[i] >= 0 ? tuples[shared[i]].normal : -1;
        if (faceNormal < 0) {
            faceNormal = sums.getCount();
            sums.append(Point3<float>{0.0f, 0.0f, 0.0f});
        }
        faces.append(3);
        for (int32_t i = 0; i < 3; ++i) {
            int32_t vertex = shared[i];
            if (vertex < 0) {
                vertex = tuples.getCount();
                tuples.append(ShellVertexIndexRecord{points[i], faceNormal, perCell ? face : points[i], points[i]});
            }
            sums.writableData()[tuples[vertex].normal] += normal;
            faces.append(vertex);
        }
    });
    if (!built)
        return false;
    Point3<float>* sum = sums.writableData();
    for (int32_t i = 0; i < sums.getCount(); ++i)
        sum[i].normalize();
    indexed->setTuples(tuples.getCount(), tuples.data());
    indexed->setFaces(faces.getCount(), faces.data());
    // The changes become pending work first, so that the normals stay as given.
    indexed->update();
    indexed->setNormals(sums.getCount(), sums.data(), false);
    // As the shell's own normals: turned over once for a clockwise grid.
    indexed->attributes &= ~GShell::kAttributeFlipped;
    indexed->addAttributes(GShell::kAttributeNormalsComputed);
    gvsets::orientComputedNormals(*indexed, ccw.getValue() != 0);
    return true;
}

int64_t GvElevationGrid::chargedBytes(const GShell& shell) const
{
    if (!facetsShared_)
        return shell.storageBytes();
    // The back ends draw a faceted grid from triangle index lists, which the shell (or its parts) keeps; the
    // parts of a grid too large for one device buffer keep their faces.
    int64_t bytes = shell.storageBytes() + 3 * int64_t{shell.faceCount} * int64_t{sizeof(int32_t)};
    for (const GShellPart* part = shell.parts.get(); part != nullptr; part = part->next.get())
        bytes += part->storageBytes() - part->indices.getCapacity() * int64_t{sizeof(int32_t)};
    return bytes;
}

GvNormalValues GvElevationGrid::gridNormals(PointArray& cellNormals) const
{
    const GvNormalValues given = gvsets::normalValues(normal);
    const bool perVertex = normalPerVertex.getValue() != 0;
    const int32_t cells = gridCells();
    const int64_t wanted = perVertex ? gridVertices() : cells;
    if (given.data == nullptr || wanted <= 0 || given.count < wanted)
        return {};
    if (perVertex)
        return {.data = given.data, .count = given.count, .normalise = false};
    doubleValues(cells, given.data, cellNormals);
    return {.data = cellNormals.data(), .count = cellNormals.getCount(), .normalise = false};
}

void GvElevationGrid::applyNormals(GShell& shell) const
{
    PointArray cellNormals;
    const GvNormalValues values = gridNormals(cellNormals);
    if (values.data == nullptr)
        return;
    // An update after a change of vertices or faces computes the normals again: it goes first.
    shell.update();
    shell.setNormals(values.count, values.data, values.normalise);
}

void GvElevationGrid::applyTexCoords(GTraversal& traversal, GShell& shell, int32_t columns, int32_t rows)
{
    GvNode* node = gvface::resolved(texCoord.getValue());
    auto* plain = rtCast<GvTextureCoordinate>(node);
    const int32_t vertices = columns * rows;
    PointArray mapped;
    if (plain != nullptr && plain->point.getCount() >= vertices) {
        plain->point.toPointArray(mapped);
    } else if (auto* geometry = rtCast<GGeometryTraversal>(&traversal);
               plain == nullptr && node != nullptr && geometry != nullptr &&
               applyTexCoordGenerator(*geometry, &shell, node)) {
        if (shell.texCoordSetCount > 0)
            return;
    }
    if (mapped.isEmpty()) {
        // The grid's own mapping: s across the columns, t across the rows; 0 for a single one.
        mapped.resize(vertices, false, false);
        Point3<float>* out = mapped.writableData();
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < columns; ++j)
                out[i * columns + j] =
                    Point3<float>{columns > 1 ? static_cast<float>(j) / static_cast<float>(columns - 1) : 0.0f,
                                  rows > 1 ? static_cast<float>(i) / static_cast<float>(rows - 1) : 0.0f, 0.0f};
    }
    shell.setTexCoordArray(0, mapped, 2);
    shell.texCoordGenerators[0] = nullptr;
    shell.setTexCoordSetCount(1);
}

// Traversal hooks.

int32_t GvElevationGrid::doRender(GTraversal& traversal)
{
    if (getShell() == nullptr)
        buildShell(traversal);
    // Colours with alpha blend, and sort the grid with the transparent shapes.
    const bool rgba = gvsets::colorOf(color) == nullptr && gvsets::colorRgbaOf(color) != nullptr;
    return gvsets::renderFaces(*this, traversal, {.ccw = ccw.getValue() != 0, .blend = rgba});
}

int32_t GvElevationGrid::doBBox(GTraversal& traversal)
{
    if (getShell() == nullptr && traversal.preloadInlines)
        buildShell(traversal);
    if (getShell() != nullptr)
        return GvGeometryNode::doBBox(traversal);
    if (auto* boxes = rtCast<GBBoxTraversal>(&traversal)) {
        BBox box;
        getBBox(box);
        boxes->addBox(box, false);
    }
    return 0;
}

bool GvElevationGrid::getBBox(BBox& box)
{
    if (getShell() != nullptr)
        return GvGeometryNode::getBBox(box);
    // The heights are not looked at.
    const int32_t columns = xDimension.getValue() < 1 ? kGridUnknownDimension : xDimension.getValue();
    const int32_t rows = zDimension.getValue() < 1 ? kGridUnknownDimension : zDimension.getValue();
    box.minimum = Point3<float>{0.0f, 0.0f, 0.0f};
    box.maximum = Point3<float>{static_cast<float>(columns) * xSpacing.getValue(), 1.0f,
                                static_cast<float>(rows) * zSpacing.getValue()};
    return true;
}

// Changes.

int32_t GvElevationGrid::fieldChanged(GvField* field)
{
    if (field == &height || field == &xSpacing || field == &zSpacing)
        return updateHeights();
    return GvFaceSetNode::fieldChanged(field);
}

GvFaceSetNode::PropertyFields GvElevationGrid::propertyFields() const
{
    return {.color = &color, .normal = &normal, .texCoord = &texCoord};
}

int32_t GvElevationGrid::childChanged(GvNode* child)
{
    GvSFNode* field = gvsets::fieldHolding(child, {&color, &normal, &texCoord});
    return field != nullptr ? fieldChanged(field) : 0;
}

bool GvElevationGrid::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    GvSFNode* target =
        gvsets::propertyFieldFor(child, {.color = &color, .normal = &normal, .texCoord = &texCoord});
    if (target == nullptr)
        return GvGeometryNode::addChild(child);
    // Setting the field runs its update.
    target->setValue(child);
    return true;
}

// In-place updates.

int32_t GvElevationGrid::updateHeights()
{
    GShell* shell = getShell();
    if (shell == nullptr)
        return 1;
    if (gridVertices() == 0 || gridVertices() != shell->vertices.getCount()) {
        setShell(nullptr);
        invalidate();
        return 1;
    }
    applyZeroSpacing();
    // Which corners of a faceted grid share a vertex depends on the heights: its faces are made again.
    if (auto* indexed = rtCast<GShellI>(shell); indexed != nullptr && facetsShared_) {
        // The shell's charge goes back first, so that the walk is asked for the new size alone.
        setShell(indexed, 0);
        if (!buildFacets(*indexed, nullptr)) {
            setShell(nullptr);
            invalidate();
            return 1;
        }
        indexed->parts.reset();
        if (indexed->getVertexCount() > GvIndexedFaceSet::kDefaultMaxVertices)
            indexed->splitInWindows(GvIndexedFaceSet::kDefaultMaxVertices);
        indexed->addAttributes(GShell::kAttributeDynamic);
        setShell(indexed, chargedBytes(*indexed));
        invalidate();
        return 1;
    }
    PointArray points;
    fillVertices(points);
    shell->setVertices(points.getCount(), points.data());
    applyNormals(*shell);
    shell->addAttributes(GShell::kAttributeDynamic);
    invalidate();
    return 1;
}

// Values that no longer fit the built shell drop it, so that the next use rebuilds it as a build takes them.

int32_t GvElevationGrid::updateColors()
{
    GvColor* colors = gvsets::colorOf(color);
    GvColorRGBA* colorsRgba = colors == nullptr ? gvsets::colorRgbaOf(color) : nullptr;
    PointArray rgbCells;
    Point4Array rgbaCells;
    const GvColorValues values = gridColors(colors, colorsRgba, colorPerVertex.getValue() != 0,
                                            static_cast<int32_t>(gridVertices()), gridCells(), rgbCells, rgbaCells);
    const bool tooFew = (colors != nullptr || colorsRgba != nullptr) && values.rgb == nullptr && values.rgba == nullptr;
    // A faceted grid shares vertices across cells unless its colours are per cell.
    const bool perCell = (colors != nullptr || colorsRgba != nullptr) && colorPerVertex.getValue() == 0;
    return gvupdate::updateColors(*this, {.rebuild = tooFew || (facetsShared_ && perCell)}, values);
}

int32_t GvElevationGrid::updateNormals()
{
    PointArray cellNormals;
    const GvNormalValues values = gridNormals(cellNormals);
    const bool tooFew = gvsets::normalOf(normal) != nullptr && values.data == nullptr;
    // Given normals do not fit the vertices of a faceted grid's flat regions.
    const bool given = facetsShared_ && gvsets::normalOf(normal) != nullptr;
    return gvupdate::updateNormals(*this, {.rebuild = tooFew || given}, values);
}

int32_t GvElevationGrid::updateTexCoords()
{
    // Without a node the build maps the grid itself.
    GvNode* node = gvface::resolved(texCoord.getValue());
    return gvupdate::updateTexCoords(*this, {},
                                     [&](GShell& shell) { return node != nullptr && applyTexCoordNode(&shell, node); });
}
