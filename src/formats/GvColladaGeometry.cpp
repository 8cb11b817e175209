// The geometry conversion of the COLLADA reader: sources into coordinate, normal, texture-coordinate and
// colour nodes, primitives into indexed geometry with their p lists spread over the index fields.
#include <algorithm>

#include "formats/GvColladaSAXParser.h"
#include "formats/collada/Accessor.h"
#include "formats/collada/ColladaElement.h"
#include "formats/collada/ColladaIndexDistributor.h"
#include "formats/collada/FloatArray.h"
#include "formats/collada/Geometry.h"
#include "formats/collada/Input.h"
#include "formats/collada/P.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/rendering/GvIndexedLineSet.h"
#include "nodes/rendering/GvIndexedTriangleSet.h"
#include "nodes/shape/GvShape.h"
#include "nodes/texturing/GvTextureCoordinate3D.h"
#include "nodes/texturing/GvTextureCoordinate4D.h"

// Turns the primitives of a COLLADA mesh into shape nodes. For each primitive buildPrimitive picks
// a node class and records pointers to that node's fields here, so that the same input code serves
// line, triangle and face sets; a null pointer means the node has no such field, or none is
// wanted. Each input then converts its source into a property node and registers an index field
// with the distributor, which deals the numbers of the p lists out to those fields. Inputs must
// therefore come before the p lists that use them. Array data is charged against a memory budget,
// and a refusal stops the reader before the shape is added.
struct GvColladaSAXParser::GeometryFields {
    GvSFNode* coord = nullptr;
    GvSFNode* normal = nullptr;
    GvSFNode* texCoord = nullptr;
    GvSFNode* color = nullptr;
    GvMFInt32* coordIndex = nullptr;
    GvMFInt32* normalIndex = nullptr;
    GvMFInt32* texCoordIndex = nullptr;
    GvMFInt32* colorIndex = nullptr;
};

namespace {

// In radians and just above pi, the widest angle two face normals can form, so normals generated
// for a face set are smoothed across its edges.
constexpr float kCreaseAngle = 3.15f;

// Leaves the index pointers null, because the node classes differ there: a triangle set has the
// single list index, a face set one list per property. The caller fills them in.
template <class Node>
GvColladaSAXParser::GeometryFields faceFields(Node& geometry)
{
    GvColladaSAXParser::GeometryFields fields;
    fields.coord = &geometry.coord;
    fields.normal = &geometry.normal;
    fields.texCoord = &geometry.texCoord;
    fields.color = &geometry.color;
    return fields;
}

bool isPrimitive(int32_t code)
{
    switch (code) {
    case collada::kLines: case collada::kLinestrips: case collada::kPolygons: case collada::kPolylist: case collada::kTriangles: case collada::kTrifans: case collada::kTristrips:
        return true;
    default:
        return false;
    }
}

// The last child of that code; null when there is none.
ColladaElement* lastChild(const ColladaElement& element, int32_t code)
{
    for (auto it = element.children.rbegin(); it != element.children.rend(); ++it) {
        if ((*it)->type == code)
            return *it;
    }
    return nullptr;
}

// Sets field to node unless the field holds one already or there is none.
void setFirst(GvSFNode* field, GvNode* node)
{
    if (field != nullptr && node != nullptr && field->getValue() == nullptr)
        field->setValue(node);
}

}  // namespace

void GvColladaSAXParser::addShape(GvNode* parent, GvNode* appearance, GvNode* geometry)
{
    GvNodeHandle held;
    auto* shape = makeNode<GvShape>(held);
    if (shape == nullptr)
        return;
    shape->appearance.setValue(appearance);
    shape->geometry.setValue(geometry);
    addTo(parent, shape);
}

// Converts a source once and keeps the node on the element, so primitives that name the same
// source share one node. Returns null for a missing element, one that is not a source, an unusable
// accessor, a refused charge or a stride that no node of the kind takes.
GvNode* GvColladaSAXParser::buildSource(ColladaElement* source, SourceKind kind)
{
    if (source == nullptr || source->type != collada::kSource)
        return nullptr;
    if (source->node)
        return source->node.get();
    ColladaElement* technique = lastChild(*source, collada::kTechniqueCommon);
    auto* accessor = static_cast<collada::Accessor*>(technique != nullptr ? technique->findChild(collada::kAccessor) : nullptr);
    // These defaults hold for a source without an accessor: it has no data, yet still gives an
    // empty node of the requested kind.
    int32_t stride = 3;
    size_t count = 0;
    const std::vector<float>* data = nullptr;
    if (accessor != nullptr) {
        ColladaElement* array = findElementOfType(accessor->source, collada::kFloatArray);
        if (array == nullptr || accessor->stride <= 0)
            return nullptr;
        data = &static_cast<collada::FloatArray*>(array)->values;
        stride = accessor->stride;
        // Only complete tuples count, and the accessor cannot claim more than the array holds.
        // With 10 floats and stride 3, whole is 3; a count of 5 is cut to 3, a negative count
        // takes all 3, and 9 floats are copied.
        const size_t whole = data->size() / static_cast<size_t>(stride);
        count = accessor->count < 0 ? whole : std::min(static_cast<size_t>(accessor->count), whole);
    }
    const int32_t scalars = static_cast<int32_t>(count) * stride;
    const float* values = data != nullptr ? data->data() : nullptr;
    // The charge comes before the node is made, so a refusal leaves nothing half built.
    if (!chargeMemory(int64_t{scalars} * int64_t{sizeof(float)})) {
        stop();
        return nullptr;
    }
    // Kept in step with the charge above; both are taken back below when no node results.
    nodesCharged_ += int64_t{scalars} * int64_t{sizeof(float)};
    GvNodeHandle held;
    switch (kind) {
    case SourceKind::kCoordinate:
        // The length passed is in floats, not points. A stride other than 3 still yields a node,
        // but one without points.
        if (auto* node = makeNode<GvCoordinate>(held); node != nullptr && stride == 3 && count > 0)
            node->point.setValue(scalars, values);
        break;
    case SourceKind::kNormal:
        if (auto* node = makeNode<GvNormal>(held); node != nullptr && stride == 3 && count > 0)
            node->vector.setValue(scalars, values);
        break;
    case SourceKind::kTextureCoordinate:
        // The number of components selects the node class: 2, 3 or 4. With another stride held
        // stays empty and the charge is returned below.
        if (stride == 2) {
            if (auto* node = makeNode<GvTextureCoordinate>(held); node != nullptr && count > 0)
                node->point.setValue(scalars, values);
        } else if (stride == 3) {
            if (auto* node = makeNode<GvTextureCoordinate3D>(held); node != nullptr && count > 0)
                node->point.setValue(scalars, values);
        } else if (stride == 4) {
            if (auto* node = makeNode<GvTextureCoordinate4D>(held); node != nullptr && count > 0)
                node->point.setValue(scalars, values);
        }
        break;
    case SourceKind::kColor:
        if (stride == 3) {
            if (auto* node = makeNode<GvColor>(held); node != nullptr && count > 0)
                node->color.setValue(scalars, values);
        } else if (stride == 4) {
            if (auto* node = makeNode<GvColorRGBA>(held); node != nullptr && count > 0)
                node->color.setValue(scalars, values);
        }
        break;
    }
    if (!held) {
        // A stride that fits no node of the kind: nothing is kept.
        chargeMemory(-int64_t{scalars} * int64_t{sizeof(float)});
        nodesCharged_ -= int64_t{scalars} * int64_t{sizeof(float)};
        return nullptr;
    }
    source->node = held;
    return held.get();
}

// Registers the index field of one input and hangs the converted source into the node. The slot is
// added even when the source cannot be found, because the input's indices still take up their
// place in the p list.
void GvColladaSAXParser::addFaceInput(GeometryFields& geometry, const collada::Input& input,
                                      ColladaIndexDistributor& distributor)
{
    const std::string& semantic = input.semantic;
    ColladaElement* source = findElement(input.source);
    if (semantic == "VERTEX") {
        distributor.addSlot(geometry.coordIndex, input.offset);
        // A VERTEX input that names a source directly, without a vertices element between, is
        // taken as coordinates.
        if (source == nullptr || source->type != collada::kVertices) {
            setFirst(geometry.coord, buildSource(source, SourceKind::kCoordinate));
            return;
        }
        // Inputs inside the vertices element have no offset and get no slot. Their properties run
        // parallel to the positions, and a face set whose normal, colour or texture coordinate
        // index is empty falls back on coordIndex.
        for (ColladaElement* child : source->children) {
            if (child->type != collada::kInput)
                continue;
            const auto& inner = static_cast<const collada::Input&>(*child);
            ColladaElement* data = findElement(inner.source);
            if (inner.semantic == "POSITION")
                setFirst(geometry.coord, buildSource(data, SourceKind::kCoordinate));
            else if (inner.semantic == "NORMAL")
                setFirst(geometry.normal, buildSource(data, SourceKind::kNormal));
            else if (inner.semantic == "TEXCOORD")
                setFirst(geometry.texCoord, buildSource(data, SourceKind::kTextureCoordinate));
            else if (inner.semantic == "COLOR")
                setFirst(geometry.color, buildSource(data, SourceKind::kColor));
        }
    } else if (semantic == "NORMAL") {
        distributor.addSlot(geometry.normalIndex, input.offset);
        setFirst(geometry.normal, buildSource(source, SourceKind::kNormal));
    } else if (semantic == "TEXCOORD") {
        distributor.addSlot(geometry.texCoordIndex, input.offset);
        setFirst(geometry.texCoord, buildSource(source, SourceKind::kTextureCoordinate));
    } else if (semantic == "COLOR") {
        distributor.addSlot(geometry.colorIndex, input.offset);
        setFirst(geometry.color, buildSource(source, SourceKind::kColor));
    } else {
        // An unsupported semantic gets a slot without a field, so its indices are consumed and
        // those of the other inputs stay aligned.
        distributor.addSlot(nullptr, input.offset);
    }
}

// Works on a copy of the pointers, which still lead to the same node, so coordinates and colours
// arrive there as usual.
void GvColladaSAXParser::addLineInput(GeometryFields& geometry, const collada::Input& input,
                                      ColladaIndexDistributor& distributor)
{
    // A line set has neither normals nor texture coordinates: those inputs are consumed and skipped.
    GeometryFields lines = geometry;
    // The node pointers are cleared as well as the index pointers, since a vertices element can
    // supply normals and texture coordinates without a slot of their own.
    lines.normal = nullptr;
    lines.texCoord = nullptr;
    lines.normalIndex = nullptr;
    lines.texCoordIndex = nullptr;
    addFaceInput(lines, input, distributor);
}

void GvColladaSAXParser::buildMesh(ColladaElement& mesh, GvNode* parent)
{
    for (ColladaElement* child : mesh.children) {
        if (stopped_)
            return;
        // leave is called only after a successful enter, and also when building the primitive
        // stopped the reader, so the two stay paired.
        if (isPrimitive(child->type) && enter(*child)) {
            buildPrimitive(static_cast<collada::Geometry&>(*child), parent);
            leave(*child);
        }
    }
}

// Works in two phases. Polygons, fans, strips and lines are distributed as each p list is met;
// triangles and polylists wait until all children are seen, since a polylist also needs its
// vcount. A primitive without a p list still gives a shape, with empty index lists.
void GvColladaSAXParser::buildPrimitive(collada::Geometry& primitive, GvNode* parent)
{
    GvNodeHandle appearance(findMaterialAppearance(primitive));
    ColladaIndexDistributor distributor(*this);
    const int32_t code = primitive.type;
    const bool lines = code == collada::kLines || code == collada::kLinestrips;
    // The inputs are counted ahead because the node class must be known before the first of them
    // is handled.
    size_t inputs = 0;
    for (ColladaElement* child : primitive.children)
        inputs += child->type == collada::kInput ? 1 : 0;

    GvNodeHandle geometry;
    GeometryFields fields;
    GvIndexedFaceSet* faces = nullptr;
    GvIndexedTriangleSet* triangles = nullptr;
    if (lines) {
        auto* set = makeNode<GvIndexedLineSet>(geometry);
        if (set == nullptr)
            return;
        fields.coord = &set->coord;
        fields.color = &set->color;
        fields.coordIndex = &set->coordIndex;
        fields.colorIndex = &set->colorIndex;
    } else if (code == collada::kTriangles && inputs == 1) {
        if ((triangles = makeNode<GvIndexedTriangleSet>(geometry)) == nullptr)
            return;
        fields = faceFields(*triangles);
        fields.coordIndex = &triangles->index;
    } else {
        if ((faces = makeNode<GvIndexedFaceSet>(geometry)) == nullptr)
            return;
        fields = faceFields(*faces);
        fields.coordIndex = &faces->coordIndex;
        fields.normalIndex = &faces->normalIndex;
        fields.texCoordIndex = &faces->texCoordIndex;
        fields.colorIndex = &faces->colorIndex;
        faces->creaseAngle.setValue(kCreaseAngle);
    }

    const collada::P* last = nullptr;
    const collada::P* counts = nullptr;
    size_t mostVertices = 0;
    bool ok = true;
    for (ColladaElement* child : primitive.children) {
        if (!ok || stopped_)
            break;
        if (child->type == collada::kInput) {
            const auto& input = static_cast<const collada::Input&>(*child);
            if (lines)
                addLineInput(fields, input, distributor);
            else
                addFaceInput(fields, input, distributor);
            continue;
        }
        if (child->type == collada::kVcount) {
            counts = static_cast<const collada::P*>(child);
            continue;
        }
        if (child->type != collada::kP)
            continue;
        last = static_cast<const collada::P*>(child);
        const std::vector<int32_t>& values = last->values;
        // The stride comes from the inputs registered so far; the lower bound of 1 avoids a
        // division by zero when there are none yet.
        const size_t stride = static_cast<size_t>(std::max(distributor.valuesPerVertex(), 1));
        const size_t vertices = values.size() / stride;
        switch (code) {
        case collada::kPolygons:
        case collada::kTrifans:
        case collada::kLinestrips: {
            size_t at = 0;
            // Each call moves at past one vertex and returns false at the end of the list, but
            // also when memory is refused, which is why memoryRefused is asked afterwards. The
            // whole list becomes one face or one line.
            while (ok && distributor.distributeVertex(values, at)) {
            }
            ok = !memoryRefused() && distributor.endPrimitive();
            mostVertices = std::max(mostVertices, vertices);
            break;
        }
        case collada::kTristrips:
            // A strip of n vertices gives n - 2 triangles, and each odd one swaps its first two
            // vertices to keep the winding. Vertices 0 1 2 3 4 become 0 1 2, then 2 1 3, then 2 3
            // 4. Writing the test as i + 2 < vertices avoids an unsigned underflow for short
            // lists.
            for (size_t i = 0; ok && i + 2 < vertices; ++i) {
                const size_t order[3] = {i % 2 == 0 ? i : i + 1, i % 2 == 0 ? i + 1 : i, i + 2};
                for (const size_t vertex : order) {
                    size_t at = vertex * stride;
                    ok = ok && distributor.distributeVertex(values, at);
                }
                ok = ok && distributor.endPrimitive();
            }
            break;
        case collada::kLines:
            // Two vertices make a separate line, and an odd one at the end is dropped: five
            // vertices give 0-1 and 2-3. The second call continues where the first left at.
            for (size_t i = 0; ok && i + 1 < vertices; i += 2) {
                size_t at = i * stride;
                ok = distributor.distributeVertex(values, at) && distributor.distributeVertex(values, at) &&
                     distributor.endPrimitive();
            }
            break;
        default:
            break;
        }
    }
    // The slot check also protects the division below, which has no lower bound of its own.
    if (ok && !stopped_ && last != nullptr && distributor.slotCount() > 0) {
        const std::vector<int32_t>& values = last->values;
        if (code == collada::kTriangles && triangles != nullptr) {
            // One input: the list is the triangles' index as it stands, a vertex a value.
            size_t n = values.size() / static_cast<size_t>(distributor.valuesPerVertex());
            // A positive count caps the list: 12 vertices with a count of 3 give 9 indices. Zero
            // or less takes the whole list. endPrimitive is not called here, as a triangle set's
            // index simply runs in threes without separators.
            if (primitive.count > 0)
                n = std::min(n, 3 * static_cast<size_t>(primitive.count));
            size_t at = 0;
            for (size_t i = 0; ok && i < n; ++i)
                ok = distributor.distributeVertex(values, at);
        } else if (code == collada::kTriangles) {
            size_t at = 0;
            // Running out of values ends the loop with ok still true, and so does a refusal within
            // a vertex; the memoryRefused test after the branches catches the latter.
            while (ok && distributor.distributeVertex(values, at) && distributor.distributeVertex(values, at) &&
                   distributor.distributeVertex(values, at))
                ok = distributor.endPrimitive();
        } else if (code == collada::kPolylist && counts != nullptr) {
            // One position runs through the whole list. With counts 4 and 3 and two values per
            // vertex, the first polygon takes values 0 to 7 and the second 8 to 13.
            size_t at = 0;
            size_t polygons = counts->values.size();
            if (primitive.count > 0)
                polygons = std::min(polygons, static_cast<size_t>(primitive.count));
            for (size_t i = 0; ok && i < polygons && at < values.size(); ++i) {
                // A negative count is treated as zero, since the conversion to size_t would
                // otherwise make it huge.
                const auto n = static_cast<size_t>(std::max(counts->values[i], 0));
                mostVertices = std::max(mostVertices, n);
                for (size_t k = 0; k < n && distributor.distributeVertex(values, at); ++k) {
                }
                ok = !memoryRefused() && distributor.endPrimitive();
            }
        }
    }
    // Returning here leaves the parent without a shape for this primitive, so no partly indexed
    // geometry enters the scene.
    if (!ok || memoryRefused()) {
        stop();
        return;
    }
    // Faces are taken as convex by default, and a concave one may then be drawn wrongly. Polygons
    // with more than four vertices switch that off for the whole set; triangles and quads keep the
    // default.
    if (faces != nullptr && (code == collada::kPolylist || code == collada::kPolygons) && mostVertices > 4)
        faces->convex.setValue(false);
    primitive.node = geometry;
    addShape(parent, appearance.get(), geometry.get());
}
