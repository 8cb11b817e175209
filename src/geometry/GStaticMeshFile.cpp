#include "geometry/GStaticMeshFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "vrml/GvNode.h"

namespace {

// Reads from the stream while counting what is left of the file.
class MeshInput {
public:
    MeshInput(GStream& in, int64_t length) : in_(in), left_(length) {}

    bool bytes(void* out, int64_t count)
    {
        if (count < 0 || count > left_)
            return false;
        uint32_t got = 0;
        if (FAILED(in_.Read(out, static_cast<uint32_t>(count), &got)) || got != count)
            return false;
        left_ -= count;
        return true;
    }
    bool u8(uint8_t& value) { return bytes(&value, 1); }
    bool u32(uint32_t& value)
    {
        uint8_t b[4];
        if (!bytes(b, 4))
            return false;
        value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
        return true;
    }
    // A count of records of recordBytes each that the rest of the file can hold.
    bool count(int32_t& value, int64_t recordBytes)
    {
        uint32_t raw = 0;
        if (!u32(raw) || static_cast<int64_t>(raw) * recordBytes > left_ || raw > 0x7FFFFFFFu)
            return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    // n records of the given number of little-endian 4-byte words.
    bool words(std::vector<uint32_t>& out, int32_t n, int32_t perRecord)
    {
        const int64_t total = static_cast<int64_t>(n) * perRecord;
        std::vector<uint8_t> raw(static_cast<size_t>(total * 4));
        if (!bytes(raw.data(), total * 4))
            return false;
        out.resize(static_cast<size_t>(total));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = uint32_t{raw[4 * i]} | uint32_t{raw[4 * i + 1]} << 8 | uint32_t{raw[4 * i + 2]} << 16 |
                     uint32_t{raw[4 * i + 3]} << 24;
        return true;
    }

private:
    GStream& in_;
    int64_t left_;
};

float asFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool readPoints(MeshInput& input, PointArray& points)
{
    int32_t n = 0;
    std::vector<uint32_t> words;
    if (!input.count(n, 12) || !input.words(words, n, 3))
        return false;
    points.resize(n, false, false);
    Point3<float>* out = points.writableData();
    for (int32_t i = 0; i < n; ++i)
        out[i] = Point3<float>{asFloat(words[3 * i]), asFloat(words[3 * i + 1]), asFloat(words[3 * i + 2])};
    return true;
}

bool readPoints4(MeshInput& input, Point4Array& points)
{
    int32_t n = 0;
    std::vector<uint32_t> words;
    if (!input.count(n, 16) || !input.words(words, n, 4))
        return false;
    points.resize(n, false, false);
    Point4<float>* out = points.writableData();
    for (int32_t i = 0; i < n; ++i)
        out[i] = Point4<float>{asFloat(words[4 * i]), asFloat(words[4 * i + 1]), asFloat(words[4 * i + 2]),
                               asFloat(words[4 * i + 3])};
    return true;
}

// Every face entry below vertexCount, and the counts walking exactly to the end of the list.
bool facesFit(const Array<int32_t>& faces, int32_t vertexCount)
{
    const int32_t length = faces.getCount();
    for (int32_t p = 0; p < length;) {
        const int64_t n = faces[p] < 0 ? -static_cast<int64_t>(faces[p]) : faces[p];
        if (n == 0 || p + 1 + n > length)
            return false;
        for (int32_t k = p + 1; k <= p + n; ++k)
            if (faces[k] < 0 || faces[k] >= vertexCount)
                return false;
        p += static_cast<int32_t>(n) + 1;
    }
    return true;
}

bool indexFits(int32_t index, int32_t count)
{
    // An attribute the file does not carry is not looked up.
    return count == 0 || (index >= 0 && index < count);
}

bool tuplesFit(const GShellI& shell)
{
    const int32_t positions = shell.vertices.getCount();
    const int32_t normals = shell.normals.getCount();
    const int32_t colors = std::max(shell.colors.getCount(), shell.colorsRGBA.getCount());
    const int32_t texCoords = shell.texCoordSetCount > 0 ? shell.texCoords[0].getCount() : 0;
    for (const ShellVertexIndexRecord& t : shell.tuples) {
        if (t.vertex < 0 || t.vertex >= positions || !indexFits(t.normal, normals) || !indexFits(t.color, colors) ||
            !indexFits(t.texCoord, texCoords))
            return false;
    }
    return true;
}

bool shellFits(GShell& shell)
{
    auto* indexed = rtCast<GShellI>(&shell);
    if (indexed != nullptr && !tuplesFit(*indexed))
        return false;
    const int32_t vertices = indexed != nullptr ? indexed->tuples.getCount() : shell.vertices.getCount();
    return facesFit(shell.faces, vertices);
}

}  // namespace

float staticMeshCoordinate(int16_t stored)
{
    return static_cast<float>(stored) * 1000.0f / 32767.0f;
}

HRESULT readStaticMeshFile(GStream& in, int64_t length, GvNodeHandle& result)
{
    result.set(nullptr);
    MeshInput input(in, length);
    uint8_t magic[4] = {};
    if (!input.bytes(magic, 4) || std::memcmp(magic, "QTM\x01", 4) != 0)
        return E_FAIL;
    GvNodeHandle held;
    const auto shell = [&held]() -> GShell& {
        if (held.get() == nullptr)
            held.set(new GShell);
        return static_cast<GShell&>(*held.get());
    };
    for (;;) {
        uint8_t tag = 0;
        if (!input.u8(tag))
            return E_FAIL;
        int32_t n = 0;
        switch (tag) {
        case GStaticMeshTag::kTuples: {
            std::vector<uint32_t> words;
            if (!input.count(n, 16) || !input.words(words, n, 4))
                return E_FAIL;
            auto* indexed = new GShellI;
            held.set(indexed);
            Array<ShellVertexIndexRecord> tuples;
            tuples.resize(n, false, false);
            for (int32_t i = 0; i < n; ++i)
                tuples.writableData()[i] = {static_cast<int32_t>(words[4 * i]), static_cast<int32_t>(words[4 * i + 1]),
                                            static_cast<int32_t>(words[4 * i + 2]),
                                            static_cast<int32_t>(words[4 * i + 3])};
            indexed->setTupleArray(tuples);
            break;
        }
        case GStaticMeshTag::kPositions: {
            if (!input.count(n, 6))
                return E_FAIL;
            std::vector<uint8_t> raw(static_cast<size_t>(n) * 6);
            if (!input.bytes(raw.data(), static_cast<int64_t>(raw.size())))
                return E_FAIL;
            PointArray points;
            points.resize(n, false, false);
            for (int32_t i = 0; i < n; ++i) {
                float c[3];
                for (int32_t k = 0; k < 3; ++k) {
                    const size_t at = static_cast<size_t>(6 * i + 2 * k);
                    c[k] = staticMeshCoordinate(static_cast<int16_t>(raw[at] | raw[at + 1] << 8));
                }
                points.writableData()[i] = Point3<float>{c[0], c[1], c[2]};
            }
            shell().setVertices(points.getCount(), points.data());
            break;
        }
        case GStaticMeshTag::kNormals:
        case GStaticMeshTag::kFaceNormals: {
            PointArray points;
            if (!readPoints(input, points))
                return E_FAIL;
            if (tag == GStaticMeshTag::kNormals)
                shell().setNormals(points.getCount(), points.data(), false);
            else
                shell().setFaceNormals(points.getCount(), points.data(), false);
            break;
        }
        case GStaticMeshTag::kColors: {
            if (!input.count(n, 3))
                return E_FAIL;
            std::vector<uint8_t> raw(static_cast<size_t>(n) * 3);
            if (!input.bytes(raw.data(), static_cast<int64_t>(raw.size())))
                return E_FAIL;
            PointArray colors;
            colors.resize(n, false, false);
            for (int32_t i = 0; i < n; ++i)
                colors.writableData()[i] = Point3<float>{raw[3 * i] / 255.0f, raw[3 * i + 1] / 255.0f,
                                                         raw[3 * i + 2] / 255.0f};
            shell().copyColors(colors.getCount(), colors.data());
            break;
        }
        case GStaticMeshTag::kColorsRGBA:
        case GStaticMeshTag::kFaceColorsRGBA: {
            Point4Array colors;
            if (!readPoints4(input, colors))
                return E_FAIL;
            if (tag == GStaticMeshTag::kColorsRGBA)
                shell().copyColorsRGBA(colors.getCount(), colors.data());
            else
                shell().copyFaceColorsRGBA(colors.getCount(), colors.data());
            break;
        }
        case GStaticMeshTag::kFaces: {
            std::vector<uint32_t> words;
            if (!input.count(n, 4) || !input.words(words, n, 1))
                return E_FAIL;
            Array<int32_t> faces;
            faces.resize(n, false, false);
            for (int32_t i = 0; i < n; ++i)
                faces.writableData()[i] = static_cast<int32_t>(words[static_cast<size_t>(i)]);
            shell().setFaceArray(faces);
            break;
        }
        case GStaticMeshTag::kTexCoords: {
            uint32_t sets = 0;
            if (!input.u32(sets) || sets > static_cast<uint32_t>(GShell::kMaxTexCoordSets))
                return E_FAIL;
            GShell& target = shell();
            for (uint32_t set = 0; set < sets; ++set) {
                PointArray points;
                if (!readPoints(input, points))
                    return E_FAIL;
                target.setTexCoordArray(static_cast<int32_t>(set), points, 2);
            }
            target.setTexCoordSetCount(static_cast<int32_t>(sets));
            [[fallthrough]];
        }
        case GStaticMeshTag::kEnd:
            if (held.get() == nullptr || !shellFits(static_cast<GShell&>(*held.get())))
                return E_FAIL;
            result.set(held.get());
            return S_OK;
        default:
            // Unknown tags are one byte each.
            break;
        }
    }
}
