#pragma once

// Turning shells back into VRML nodes, for importers, the media factory and face sets that hand their
// geometry on: point arrays become property nodes, a shell an IndexedFaceSet, a material record a Material
// node, and a face-coloured shell one Shape per face colour. Every answer is a new node with no reference
// taken; the caller holds it (GvNodeHandle) or puts it into a field.
//
// Shells come from outside like the worlds they were read from: faces with an index outside the vertices
// (or a tuple whose position index is), outer faces of fewer than three indexes, and holes in front of
// every face are left out, and attribute index lists that run outside their arrays are not written.

#include <cstdint>

#include "base/Array.h"
#include "base/GPoint.h"

class GShell;
class GShellI;
class GvColor;
class GvColorRGBA;
class GvCoordinate;
class GvIndexedFaceSet;
class GvMaterial;
class GvMFNode;
class GvNode;
class GvNormal;
class GvTextureCoordinate;

// Nodes holding a copy of the points, their field marked changed.
GvCoordinate* toCoordinate(const PointArray& points);
GvNormal* toNormal(const PointArray& vectors);
GvColor* toColor(const PointArray& colours);
GvColorRGBA* toColorRGBA(const Point4Array& colours);
// The x and y of each point.
GvTextureCoordinate* toTextureCoordinate(const PointArray& points);
GvTextureCoordinate* toTextureCoordinate(const Point2Array& points);

// The IndexedFaceSet of a shell: coord from its vertices, vertex colours (colorPerVertex TRUE) or else
// one face colour per written face (colorPerVertex FALSE), texCoord from texture set 0, normals when the
// shell has them (not for a flat shell), creaseAngle 3.16 unless the normals were given explicitly (or the
// shell is flat). Faces with holes are written as their triangles, with the vertices the tessellator adds
// where contours cross; without the tessellator only their outer contour is written. An indexed shell goes
// to shellIToIndexedFaceSet; polyline and point shells give null.
GvIndexedFaceSet* shellToIndexedFaceSet(const GShell& shell);
// The same from the vertex tuples: coordIndex from their positions, and normalIndex, colorIndex and
// texCoordIndex only where the tuples differ from the position index. reverse writes each face's vertices
// in reverse order.
GvIndexedFaceSet* shellIToIndexedFaceSet(const GShellI& shell, bool reverse);

// The properties a material record marks as set; the values of the others are not read.
struct GvMaterialRecord {
    static constexpr uint32_t kAmbientIntensity = 0x01;
    static constexpr uint32_t kDiffuseColor = 0x02;
    static constexpr uint32_t kEmissiveColor = 0x04;
    static constexpr uint32_t kSpecularColor = 0x08;
    static constexpr uint32_t kShininess = 0x10;
    static constexpr uint32_t kTransparency = 0x20;

    uint32_t set = 0;
    float ambientIntensity = 0.2f;
    Point3<float> diffuseColor{0.8f, 0.8f, 0.8f};
    Point3<float> emissiveColor{};
    Point3<float> specularColor{};
    float shininess = 0.2f;
    float transparency = 0.0f;
};

// A Material with the record's set properties. Properties that then equal their defaults (ambientIntensity
// or shininess 0.2, transparency 0, emissiveColor or specularColor (0, 0, 0)) are marked as defaults again,
// so that a writer leaves them out.
GvMaterial* materialFromRecord(const GvMaterialRecord& record);

// Groups the shell's faces by face colour (exact match of red, green and blue; a shell without face colours
// is one group that keeps the record's colours) and appends to out one Shape per colour, in the order the
// colours first appear: an Appearance with a Material from materialFromRecord taking the colour as
// diffuseColor (as emissiveColor with colourAsEmissive), the texture and textureTransform when not null,
// and an IndexedFaceSet of that colour's faces through the indexed-shell form (reversed with reverse, solid
// only with solid). Answers whether out is not empty.
bool splitByFaceColour(const GShell& shell, const GvMaterialRecord& material, GvNode* texture,
                       GvNode* textureTransform, bool solid, bool reverse, bool colourAsEmissive, GvMFNode& out);
