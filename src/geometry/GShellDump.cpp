// GShell: the VRML 1.0 / 2.0 dump of a shell.

#include "geometry/GShellDump.h"

#include <algorithm>

#include "base/GString.h"
#include "geometry/GFaceLists.h"
#include "geometry/GShell.h"
#include "vrml/AStream.h"
#include "vrml/GvNode.h"

namespace {

constexpr int32_t kCommentUnits = 256;
const Point3<float> kWhite{1.0f, 1.0f, 1.0f};

// A word followed by a space.
int32_t writeKeyword(AStream& stream, const wchar_t* word)
{
    stream.writeWord(word);
    return stream.writeRaw(L" ");
}

int32_t writeCommentLine(AStream& stream, const wchar_t* format, auto... values)
{
    GString text;
    text.formatMax(kCommentUnits, format, values...);
    return stream.writeComment(text.text());
}

bool hasHoles(const Array<int32_t>& list)
{
    bool holes = false;
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t*, int32_t) { holes = holes || n < 0; });
    return holes;
}

// The outer faces of list without their holes.
void outerFacesOf(const Array<int32_t>& list, Array<int32_t>& out)
{
    out.reserve(list.getCount());
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        if (n < 0)
            return;
        out.append(n);
        out.appendItems(n, v);
    });
}

// One value per written face: face t takes perFace[index[map[t]]], where a missing map or index stands for
// the identity and an entry outside the arrays takes fallback.
PointArray valuesPerFace(const PointArray& perFace, const Array<int32_t>* index, const Array<int32_t>* map,
                         int32_t faces, const Point3<float>& fallback)
{
    PointArray out;
    out.resize(faces);
    Point3<float>* values = out.writableData();
    for (int32_t t = 0; t < faces; ++t) {
        int32_t entry = map != nullptr ? (*map)[t] : t;
        if (index != nullptr)
            entry = entry >= 0 && entry < index->getCount() ? (*index)[entry] : -1;
        values[t] = entry >= 0 && entry < perFace.getCount() ? perFace[entry] : fallback;
    }
    return out;
}

// A node block holding one point list: vrml2 writes "field Type {", VRML 1.0 "Type {".
void writePointNode(AStream& stream, bool vrml2, const wchar_t* vrml1Type, const wchar_t* field,
                    const wchar_t* vrml2Type, const wchar_t* listName, const PointArray& points)
{
    if (vrml2) {
        writeKeyword(stream, field);
        writeKeyword(stream, vrml2Type);
    } else {
        writeKeyword(stream, vrml1Type);
    }
    stream.beginNode();
    writeKeyword(stream, listName);
    writeVrmlPoints(stream, points);
    stream.endNode();
    stream.newLine();
}

}  // namespace

int32_t ioVrmlPoints(AStream& stream, PointArray& points)
{
    if (stream.isReading())
        return readVrmlPoints(stream, points);
    if (stream.isWriting())
        return writeVrmlPoints(stream, points);
    return -1;
}

int32_t writeVrmlPoints(AStream& stream, const PointArray& points)
{
    const bool parentheses = stream.syntax != AStream::kClassic;
    stream.beginList();
    for (int32_t i = 0; i < points.getCount(); ++i) {
        if (i > 0)
            stream.ioSeparator();
        if (i % 5 == 4)
            stream.newLine();
        if (parentheses)
            stream.ioChar(L'(');
        stream.writeFloat(points[i].x);
        stream.writeFloat(points[i].y);
        stream.writeFloat(points[i].z);
        if (parentheses)
            stream.ioChar(L')');
    }
    return stream.endList();
}

int32_t readVrmlPoints(AStream& stream, PointArray& points)
{
    points.resize(0);
    if (stream.ioListOpen() < 0)
        return -1;
    for (;;) {
        const int32_t next = stream.peekChar();
        if (next < 0) {
            stream.error(L"%c expected at the end of a point list", stream.listClose);
            return -1;
        }
        if (next == stream.listClose) {
            stream.getChar();
            return points.getCount();
        }
        if (next == stream.itemSeparator) {
            stream.getChar();
            continue;
        }
        const bool parenthesised = next == '(';
        if (parenthesised)
            stream.getChar();
        Point3<float> point;
        if (stream.readFloat(point.x) != 1 || stream.readFloat(point.y) != 1 || stream.readFloat(point.z) != 1) {
            stream.error(L"Three numbers expected for point %d", points.getCount());
            return -1;
        }
        if (parenthesised && stream.ioChar(L')') < 0)
            return -1;
        if (points.getCount() == points.getCapacity())
            points.reserve(points.getCapacity() + points.getCapacity() / 2 + 8);
        points.append(point);
    }
}

int32_t writeVrmlIndexList(AStream& stream, const wchar_t* keyword, const int32_t* faces, int32_t length)
{
    writeKeyword(stream, keyword);
    stream.beginList();
    bool first = true;
    forEachFace(faces, length, [&](int32_t n, const int32_t* v, int32_t) {
        if (!first)
            stream.ioSeparator();
        first = false;
        stream.newLine();
        for (int32_t i = 0; i < (n < 0 ? -n : n); ++i) {
            stream.writeInt(v[i]);
            stream.ioSeparator();
        }
        stream.writeInt(-1);
    });
    return stream.endList();
}

int32_t GShell::writeVrml(AStream& stream, bool vrml2)
{
    if (!stream.isWriting())
        return -1;
    const bool polyline = isPolylineShell();
    const bool lineMode = vrml2 && polyline;
    const Array<int32_t>& checked = checkedFaces();

    // Holes are not faces of their own in either VRML version: a shell with holes is written as the
    // triangles of a copy (the tessellator may add vertices where contours cross), and its per-face data
    // follow the triangles through the face map. Without the tessellator only the outer faces go.
    const GShell* source = this;
    GvNodeHandle copyHold;
    Array<int32_t> rewritten;
    Array<int32_t> faceMap;
    const Array<int32_t>* written = &checked;
    const Array<int32_t>* map = nullptr;
    int32_t writtenFaces = std::max(faceCount, 0);
    if (!polyline && hasHoles(checked)) {
        GShell* copy = GShell::clone(nullptr);
        copyHold.set(copy);
        if (copy->triangulate(rewritten, faceMap, true) > 0) {
            source = copy;
            map = &faceMap;
            writtenFaces = faceMap.getCount();
        } else {
            outerFacesOf(checked, rewritten);
            writtenFaces = ::countFaces(rewritten.data(), rewritten.getCount());
        }
        written = &rewritten;
    }
    const int32_t outerFaces = map != nullptr ? writtenFaces : ::countFaces(written->data(), written->getCount());

    writeKeyword(stream, !vrml2 ? L"Separator" : lineMode ? L"IndexedLineSet" : L"IndexedFaceSet");
    stream.beginNode();
    stream.newLine();
    writeCommentLine(stream, vrmlCountsComment(), source->vertices.getCount(), writtenFaces);
    const BBox& box = boundingBox();
    // In double, so the empty box's extremes give finite values.
    double centre[3];
    double size[3];
    for (int32_t k = 0; k < 3; ++k) {
        size[k] = static_cast<double>(box.maximum[k]) - static_cast<double>(box.minimum[k]);
        centre[k] = static_cast<double>(box.minimum[k]) + size[k] / 2;
    }
    stream.writeTabs(stream.indentationLevel);
    writeCommentLine(stream, L"bboxCenter %f %f %f bboxSize %f %f %f", centre[0], centre[1], centre[2], size[0],
                     size[1], size[2]);
    // The comment ended its line; what follows keeps the block's indentation.
    stream.writeTabs(stream.indentationLevel);

    if (!source->vertices.isEmpty())
        writePointNode(stream, vrml2, L"Coordinate3", L"coord", L"Coordinate", L"point", source->vertices);

    if (!lineMode) {
        if (!source->normals.isEmpty() && (attributes & kAttributeFlat) == 0) {
            writePointNode(stream, vrml2, L"Normal", L"normal", L"Normal", L"vector", source->normals);
            if (vrml2) {
                stream.writeRaw(L"normalPerVertex TRUE");
                stream.newLine();
                stream.writeRaw(L"creaseAngle 3.14");
            } else {
                stream.writeRaw(L"NormalBinding { value PER_VERTEX_INDEXED }");
            }
            stream.newLine();
        } else if (!faceNormals.isEmpty()) {
            const PointArray perFace = map != nullptr ? valuesPerFace(faceNormals, nullptr, map, outerFaces,
                                                                      Point3<float>{0, 0, 1})
                                                        : PointArray();
            writePointNode(stream, vrml2, L"Normal", L"normal", L"Normal", L"vector",
                           map != nullptr ? perFace : faceNormals);
            stream.writeRaw(vrml2 ? L"normalPerVertex FALSE" : L"NormalBinding { value PER_FACE }");
            stream.newLine();
        }
    }

    if (!source->colors.isEmpty()) {
        writePointNode(stream, vrml2, L"Material", L"color", L"Color", vrml2 ? L"color" : L"diffuseColor",
                       source->colors);
        stream.writeRaw(vrml2 ? L"colorPerVertex TRUE" : L"MaterialBinding { value PER_VERTEX_INDEXED }");
        stream.newLine();
    } else if (!faceColors.isEmpty()) {
        const Array<int32_t>* index = faceColorIndex.isEmpty() ? nullptr : &faceColorIndex;
        const bool direct = map == nullptr && index == nullptr;
        const PointArray perFace = direct ? PointArray() : valuesPerFace(faceColors, index, map, outerFaces, kWhite);
        writePointNode(stream, vrml2, L"Material", L"color", L"Color", vrml2 ? L"color" : L"diffuseColor",
                       direct ? faceColors : perFace);
        stream.writeRaw(vrml2 ? L"colorPerVertex FALSE" : L"MaterialBinding { value PER_FACE }");
        stream.newLine();
    }

    const PointArray& texCoords0 = source->texCoords[0];
    if (!lineMode && !texCoords0.isEmpty()) {
        if (vrml2) {
            writeKeyword(stream, L"texCoord");
            writeKeyword(stream, L"TextureCoordinate");
        } else {
            writeKeyword(stream, L"TextureCoordinate2");
        }
        stream.beginNode();
        writeKeyword(stream, L"point");
        stream.beginList();
        for (int32_t i = 0; i < texCoords0.getCount(); ++i) {
            stream.writeFloat(texCoords0[i].x);
            stream.writeFloat(texCoords0[i].y);
            stream.ioChar(L',');
            stream.newLine();
        }
        stream.endList();
        stream.endNode();
        stream.newLine();
        if (!vrml2) {
            stream.writeRaw(L"TextureCoordinateBinding { value PER_VERTEX_INDEXED }");
            stream.newLine();
        }
    }

    if (!written->isEmpty()) {
        if (!vrml2) {
            writeKeyword(stream, polyline ? L"IndexedLineSet" : L"IndexedFaceSet");
            stream.beginNode();
        }
        source->writeVrmlIndexLists(stream, vrml2, *written);
        if (!vrml2)
            stream.endNode();
    }
    return stream.endNode();
}

const wchar_t* GShell::vrmlCountsComment() const
{
    return L" Shell Vertices = %d, Faces = %d";
}

int32_t GShell::writeVrmlIndexLists(AStream& stream, bool, const Array<int32_t>& list) const
{
    return writeVrmlIndexList(stream, L"coordIndex", list.data(), list.getCount());
}
