/*
 * Turns coordinate indices into polyline shells and keeps their colours up to date. buildShell
 * checks the inputs, chooses a tuple-indexed shell when colours do not simply follow the
 * coordinates and a plain one otherwise, then adds colours, splits the shell and installs it.
 * Later changes of coord or color arrive through fieldChanged, childChanged or addChild and end in
 * updateCoordinates or updateColors. updateColors patches the existing shell where its layout
 * still fits and otherwise drops it for a rebuild; perPolyline_ tells it how the shell was built.
 */
#include "nodes/rendering/GvIndexedLineSet.h"

#include <algorithm>

#include "base/GStopCheck.h"
#include "geometry/GPolyline.h"
#include "geometry/GPolylineI.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvIndexedLineSet, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvIndexedLineSet)

namespace {

// Polylines of the indexed shell: one tuple per used coordIndex entry. The colour of a tuple is the
// polyline number (perPolyline), colorIndex[p] (useColorIndex; p itself past its end), else the coordinate.
// The number of polylines, -1 once the stop request is seen; the largest colour index into largestColor.
int32_t indexedPolylines(GShellI& shell, const Array<int32_t>& coordIndex, const Array<int32_t>& colorIndex,
                         int32_t coordCount, bool perPolyline, bool useColorIndex, int32_t& largestColor,
                         GStopCheck& check)
{
    Array<int32_t> faces;
    faces.reserve(coordIndex.getCount() + 2);
    // Position in faces of the open polyline's point count, or -1 while none is open.
    int32_t header = -1;
    int32_t polylines = 0;
    largestColor = -1;
    for (int32_t p = 0; p < coordIndex.getCount(); ++p) {
        if (check.step())
            return -1;
        const int32_t m = coordIndex[p];
        if (m < 0) {
            // Repeated negative entries find no open polyline, so empty ones are not counted and
            // use up no colour.
            if (header >= 0)
                ++polylines;
            header = -1;
            continue;
        }
        // A missing coordinate is left out without ending the polyline: with 3 coordinates, 0 99 1
        // joins 0 and 1.
        if (m >= coordCount)
            continue;
        if (header < 0) {
            header = faces.getCount();
            faces.append(0);
        }
        // With coordIndex 0 1 -1 2 3 and colorIndex 5 6 -1 7 8 the colours are 5, 6, 7 and 8,
        // because both lists are read at the same p, separators included. Per polyline they are 0,
        // 0, 1 and 1, as polylines counts the ones already closed.
        int32_t c = m;
        if (perPolyline)
            c = polylines;
        else if (useColorIndex)
            c = p < colorIndex.getCount() ? colorIndex[p] : p;
        largestColor = std::max(largestColor, c);
        faces.writableData()[header] += 1;
        // The face array refers to tuples here, not to coordinates, so one coordinate can appear
        // with different colours.
        faces.append(shell.tuples.getCount());
        shell.tuples.append(ShellVertexIndexRecord{m, m, c, m});
    }
    // The last polyline may end without a negative entry and is counted here.
    if (header >= 0)
        ++polylines;
    // The pointer is passed on after the loop, because append may move the storage.
    shell.setTuples(shell.tuples.getCount(), shell.tuples.data());
    shell.setFaceArray(faces);
    return polylines;
}

// coordIndex count-prefixed over the coordinates that exist; the number of polylines, -1 once the stop
// request is seen.
int32_t plainPolylines(const Array<int32_t>& coordIndex, int32_t coordCount, Array<int32_t>& faces,
                       GStopCheck& check)
{
    // Each polyline adds one count and, except perhaps the last, has a negative entry that is not
    // copied, so the array needs at most one place more than coordIndex.
    faces.reserve(coordIndex.getCount() + 2);
    int32_t header = -1;
    int32_t polylines = 0;
    // Six entries 0 1 2 -1 3 4 become 3 0 1 2 2 3 4, with 2 returned. Counting happens when a
    // polyline opens, so nothing is left to do after the loop.
    for (int32_t p = 0; p < coordIndex.getCount(); ++p) {
        if (check.step())
            return -1;
        const int32_t m = coordIndex[p];
        if (m < 0) {
            header = -1;
            continue;
        }
        if (m >= coordCount)
            continue;
        if (header < 0) {
            header = faces.getCount();
            faces.append(0);
            ++polylines;
        }
        faces.writableData()[header] += 1;
        faces.append(m);
    }
    return polylines;
}

}  // namespace

GvIndexedLineSet::GvIndexedLineSet()
{
    setFlag(kGrouping);
    colorPerVertex.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kField = GvFieldEntry::kField;
    constexpr int32_t none = -1;
    // 2 to the power of 31, one above the largest int32_t and exact as a float, so no index
    // reaches it.
    constexpr float kUnbounded = 2147483648.0f;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 4, 2, 0);
    addIndexListEvents<&GvIndexedLineSet::colorIndex, &GvIndexedLineSet::coordIndex>(
        table, {L"set_colorIndex", L"set_coordIndex"});
    table.addFieldWithCodes(L"color", color, kExposed, 0, 0, 2, 0, none);
    table.addFieldWithCodes(L"coord", coord, kExposed, 0, 1, 3, 1, none);
    table.addFieldWithCodes(L"colorIndex", colorIndex, kField, 0, 2, none, none, none, 0, 0, -1, -1, -1.0f,
                            kUnbounded);
    table.addFieldWithCodes(L"colorPerVertex", colorPerVertex, kField, 0, 3, none, none, none);
    table.addFieldWithCodes(L"coordIndex", coordIndex, kField, 0, 4, none, none, none, 0, 0, -1, -1, -1.0f,
                            kUnbounded);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}

GvIndexedLineSet::~GvIndexedLineSet() = default;

// Returns 1 with a new shell installed and 0 with none. The old shell goes first, so no early
// return leaves an outdated one behind.
int32_t GvIndexedLineSet::buildShell(GTraversal& traversal)
{
    setShell(nullptr);
    perPolyline_ = false;
    GvCoordinate* coordinates = gvsets::coordinateOf(coord);
    // A ColorRGBA is not used by lines.
    GvColor* colors = gvsets::colorOf(color);
    // A line needs two points, so fewer than two entries cannot make one.
    if (coordinates == nullptr || coordIndex.getCount() < 2)
        return 0;
    GReporter* reporter = traversal.getReporter();
    const PointArray& points = coordinates->point.storage();
    const int32_t coordCount = points.getCount();
    const bool perVertex = colorPerVertex.getValue() != 0;
    // Without a usable colour node there is nothing to give per polyline, so the plain shell will
    // do.
    const bool perPolyline = !perVertex && colors != nullptr;
    const bool useColorIndex = perVertex && colorIndex.getCount() > 0;

    // Holds the new shell from its creation on, so the return after a stop request does not leak
    // it.
    GvNodeHandle built;
    GShell* shell = nullptr;
    int32_t polylines = 0;
    // In the plain shell a vertex takes the colour with its coordinate's number, so there must be
    // one for each coordinate, used or not.
    int32_t requiredColors = coordCount;
    GStopCheck check(traversal.stopRequest());
    if (perPolyline || useColorIndex) {
        auto* indexed = new GPolylineI;
        built.set(indexed);
        indexed->setVertices(coordCount, points.data());
        int32_t largestColor = -1;
        polylines = indexedPolylines(*indexed, coordIndex.storage(), colorIndex.storage(), coordCount, perPolyline,
                                     useColorIndex, largestColor, check);
        // Colours count from 0: a largest index of 8 needs 9 of them.
        requiredColors = largestColor + 1;
        shell = indexed;
    } else {
        auto* plain = new GPolyline;
        built.set(plain);
        plain->setVertices(coordCount, points.data());
        Array<int32_t> faces;
        polylines = plainPolylines(coordIndex.storage(), coordCount, faces, check);
        plain->setFaceArray(faces);
        shell = plain;
    }
    // A stopped session keeps no half-built shell.
    if (polylines < 0)
        return 0;
    shell->update();

    if (colors != nullptr) {
        const int32_t colorCount = colors->color.getCount();
        const Point3<float>* palette = colors->color.storage().data();
        if (perVertex) {
            // A palette that is too small is not copied in part; the shell stays without these
            // colours and a warning gives both counts.
            if (colorCount < requiredColors)
                reportWarning(reporter, L"IndexedLineSet: to few vertex colors %d  Required : %d", colorCount,
                              requiredColors);
            else
                shell->copyColors(colorCount, palette);
        } else if (colorIndex.getCount() == 0) {
            // Without colorIndex, polyline i takes colour i.
            if (colorCount < polylines)
                reportWarning(reporter, L"IndexedLineSet: to few color values %d  Required : %d", colorCount,
                              polylines);
            else
                shell->copyFaceColors(polylines, palette);
        } else {
            // A negative entry takes colour 0; entries past the palette leave white.
            Array<int32_t> lookup;
            // Entries beyond the number of polylines are ignored: 2 polylines with colorIndex 3 -1
            // 4 give the lookup 3 0.
            const int32_t n = std::min(polylines, colorIndex.getCount());
            for (int32_t i = 0; i < n; ++i)
                lookup.append(std::max(colorIndex[i], 0));
            shell->setFaceColorsIndexed(lookup.getCount(), lookup.data(), colorCount, palette);
        }
        // Some back ends draw lines with vertex colours only.
        if (perPolyline && gvsets::linesNeedVertexColors(traversal))
            shell->faceColorsToVertexColors();
    }
    // The split comes after the colours are set, so it works on the finished shell.
    gvsets::splitToLimit(*shell, traversal);
    // Kept for updateColors, which cannot patch a shell whose tuples carry polyline numbers as
    // colours.
    perPolyline_ = perPolyline;
    setShell(shell);
    return 1;
}

int32_t GvIndexedLineSet::doRender(GTraversal& traversal)
{
    return gvsets::renderLinesOrPoints(*this, traversal, false);
}

int32_t GvIndexedLineSet::doBBox(GTraversal& traversal)
{
    return gvsets::boxWithoutShell(*this, coord, traversal);
}

bool GvIndexedLineSet::getBBox(BBox& box)
{
    return gvsets::getBoxWithoutShell(*this, coord, box);
}

// Only coord and color have an update of their own; changed index lists and colorPerVertex are
// left to the base class.
int32_t GvIndexedLineSet::fieldChanged(GvField* field)
{
    if (field == &coord)
        return updateCoordinates();
    if (field == &color)
        return updateColors();
    return GvGeometryNode::fieldChanged(field);
}

// A change inside the coordinate or colour node is treated as a change of the field that holds it;
// a child in neither field gives 0.
int32_t GvIndexedLineSet::childChanged(GvNode* child)
{
    GvSFNode* field = gvsets::fieldHolding(child, {&coord, &color});
    return field != nullptr ? fieldChanged(field) : 0;
}

bool GvIndexedLineSet::addChild(GvNode* child)
{
    // With rgba false a ColorRGBA is not matched to color, in line with buildShell, and goes to
    // the base class like other unmatched nodes.
    GvSFNode* field = gvsets::propertyFieldFor(child, {.color = &color, .coord = &coord, .rgba = false});
    if (field == nullptr)
        return GvGeometryNode::addChild(child);
    field->setValue(child);
    if (field == &coord)
        updateCoordinates();
    else
        updateColors();
    return true;
}

int32_t GvIndexedLineSet::updateCoordinates()
{
    return gvsets::replaceCoordinates(*this, coord, false);
}

int32_t GvIndexedLineSet::updateColors()
{
    // Without a shell there is nothing to patch, as the next build reads the colours itself.
    GShell* shell = getShell();
    if (shell == nullptr)
        return 1;
    GvColor* colors = gvsets::colorOf(color);
    const bool perVertex = colorPerVertex.getValue() != 0;
    // Per-polyline colours, colours too few for the shell and split shells are rebuilt, with the build's
    // warnings.
    if (faceColorShapes.getCount() > 0 || perPolyline_ || (colors != nullptr && !perVertex) ||
        (colors != nullptr && colors->color.getCount() < gvsets::colorsReached(*shell))) {
        return gvsets::dropForRebuild(*this);
    }
    if (colors != nullptr) {
        shell->copyColors(colors->color.getCount(), colors->color.storage().data());
        // Polyline colours are cleared so that the vertex colours just copied are the ones left in
        // the shell.
        shell->copyFaceColors(0, nullptr);
        shell->addAttributes(GShell::kAttributeDynamic);
    } else if (color.getValue() == nullptr) {
        // An emptied color field removes both kinds of colour and leaves the lines in place.
        shell->copyColors(0, nullptr);
        shell->copyFaceColors(0, nullptr);
    } else {
        // The field holds a node that lines do not use, such as a ColorRGBA, so the shell stays as
        // it is and nothing is invalidated.
        return 0;
    }
    invalidate();
    return 1;
}
