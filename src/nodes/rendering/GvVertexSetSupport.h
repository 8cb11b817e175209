#pragma once

// What the line, point and triangle-set nodes share: their property nodes resolved and checked, the vertex
// limit that large shells are split to, the reach of a built shell into its property arrays, and the render
// hook of line and point shells.

#include <cstdint>
#include <initializer_list>

class BBox;
class GReporter;
class GShell;
class GTraversal;
class GvColor;
class GvColorRGBA;
class GvCoordinate;
class GvGeometryNode;
class GvNode;
class GvNormal;
class GvSFNode;
struct GvColorValues;
struct GvNormalValues;

namespace gvsets {

// A property node whose array is empty counts as absent; PROTO instances are resolved.
GvNode* resolvedNode(const GvSFNode& field);
GvCoordinate* coordinateOf(const GvSFNode& field);
GvColor* colorOf(const GvSFNode& field);
GvColorRGBA* colorRgbaOf(const GvSFNode& field);
GvNormal* normalOf(const GvSFNode& field);
// The node's values for a shell update; a ColorRGBA counts only with rgba.
GvColorValues colorValues(const GvSFNode& field, bool rgba = true);
GvNormalValues normalValues(const GvSFNode& field);

// A warning given whether or not the reporter's warnings are enabled.
void warnAlways(GReporter* reporter, const wchar_t* format, ...);

// What the traversal's render state answers; false without one.
bool linesNeedVertexColors(GTraversal& traversal);
bool splitsIndexedShells(GTraversal& traversal);
constexpr int32_t kDefaultMaxVertices = 1048576;

// The render state's vertex limit, else the default one.
int32_t vertexLimit(GTraversal& traversal);
// Splits an unsplit shell into parts of at most the vertex limit when it has more vertices than face-list
// entries (or, with indexedOnGl, is an indexed shell of more than 8 vertices on OpenGL) or more than the
// limit.
void splitToLimit(GShell& shell, GTraversal& traversal, bool indexedOnGl = false);

// How many positions the faces (or, for an indexed shell, the tuples) reach: the largest index + 1.
int32_t positionsReached(const GShell& shell);
// How many colours the vertices reach: the largest tuple colour index + 1, else the vertex count.
int32_t colorsReached(const GShell& shell);

// The coordinate update of a built shell: new points that cover what the shell reaches replace its
// vertices (keeping its normals with keepNormals); otherwise the shell is dropped for a rebuild. Answers 1
// when the shell is current or "coord" is empty, else 0.
int32_t replaceCoordinates(GvGeometryNode& node, const GvSFNode& coord, bool keepNormals);

// Drops the built shell for a rebuild on next use; 0.
int32_t dropForRebuild(GvGeometryNode& node);
// The property fields of a set node; null for those it lacks.
struct PropertyFields {
    GvSFNode* color = nullptr;
    GvSFNode* coord = nullptr;
    GvSFNode* normal = nullptr;
    GvSFNode* texCoord = nullptr;
    bool rgba = true;
};
// The field an added child goes into: color for a Color (or, with rgba, a ColorRGBA) node, coord for a
// Coordinate, normal for a Normal, texCoord for a texture-coordinate node, generator or
// MultiTextureCoordinate; null for any other or a field the node lacks.
GvSFNode* propertyFieldFor(const GvNode* child, const PropertyFields& fields);
// The field of fields that holds child (directly or as a PROTO instance's node); null for none.
GvSFNode* fieldHolding(const GvNode* child, std::initializer_list<GvSFNode*> fields);

// Computed normals point out of the front face, which is the clockwise side when ccw is FALSE: a new shell of
// such a node is flipped before any given normals are set, and those are used as given.
void orientComputedNormals(GShell& shell, bool ccw);


// How renderFaces draws: the answer when the appearance may not be drawn; blend for colours with alpha
// (blending on, the shape sorted with the transparent ones); with cullFaces the culling state and the
// render state's culling from solid and ccw. With defaultMapping a texture applied while the shell has no
// texture coordinates gets the default mapping (at least mappedEntries entries) and the appearance again.
struct FaceDraw {
    bool ccw = true;
    bool cullFaces = true;
    int32_t invisibleResult = 0;
    bool blend = false;
    bool defaultMapping = false;
    int32_t mappedEntries = 0;
};
// Draws the node's built shell: -1 without one, -4 when it lies outside the view or is occluded, the
// transparency queue's result when queued, else the face-colour shapes' or the shell's draw.
int32_t renderFaces(GvGeometryNode& node, GTraversal& traversal, const FaceDraw& draw);


// The box hook of a node without a shell: builds one in the preloading pass, else adds the coordinate
// node's box. 0 when there is nothing to add.
int32_t boxWithoutShell(GvGeometryNode& node, const GvSFNode& coord, GTraversal& traversal);
bool getBoxWithoutShell(GvGeometryNode& node, const GvSFNode& coord, BBox& box);

// The render hook of line (points false) and point shells: lit as the traversal lights lines, the
// appearance applied unless already current, transparent shapes queued.
int32_t renderLinesOrPoints(GvGeometryNode& node, GTraversal& traversal, bool points);

}  // namespace gvsets
