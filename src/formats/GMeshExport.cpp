#include "formats/GMeshExport.h"

#include <charconv>
#include <cmath>
#include <string>

#include "geometry/GBuildShellTraversal.h"
#include "geometry/GShell.h"
#include "vrml/GvScene.h"

RT_DEFINE_ABSTRACT_TYPE(GMeshExport, GIoExportTraversal)

namespace {

// Output collected in blocks and handed to the stream in one piece each.
class MeshText {
public:
    explicit MeshText(AStream& stream) : stream_(stream) { text_.reserve(kBlock + 256); }

    void word(const char* text) { text_ += text; }
    // A float as "%.8g" prints it, whatever the locale.
    void number(float value)
    {
        char digits[32];
        const std::to_chars_result written =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 8);
        text_.append(digits, written.ptr);
    }
    void numbers(const char* key, const Point3<float>& p, int32_t components = 3)
    {
        word(key);
        const float values[3] = {p.x, p.y, p.z};
        for (int32_t k = 0; k < components; ++k) {
            text_ += ' ';
            number(values[k]);
        }
        endLine();
    }
    void integer(int32_t value)
    {
        char digits[16];
        text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }
    void endLine()
    {
        text_ += '\n';
        if (text_.size() >= kBlock)
            drain();
    }
    bool finish()
    {
        drain();
        return ok_ && stream_.flushChecked();
    }

private:
    static constexpr size_t kBlock = 65536;

    void drain()
    {
        if (!text_.empty() && !stream_.writeBytes(text_.data(), static_cast<int32_t>(text_.size())))
            ok_ = false;
        text_.clear();
    }

    AStream& stream_;
    std::string text_;
    bool ok_ = true;
};

// Calls triangle(i0, i1, i2) for every fan triangle of the faces whose indexes lie inside the points.
template <class Triangle>
void forEachTriangle(const GShell& shell, Triangle&& triangle)
{
    const Array<int32_t>& faces = shell.faces;
    const int32_t points = shell.vertices.getCount();
    const auto inside = [points](int32_t i) { return i >= 0 && i < points; };
    const int32_t length = faces.getCount();
    for (int32_t at = 0; at < length;) {
        const int64_t count = std::abs(static_cast<int64_t>(faces[at]));
        const int32_t first = at + 1;
        if (count > length - first)
            break;
        at = first + static_cast<int32_t>(count);
        for (int32_t k = 2; k < count; ++k) {
            const int32_t i0 = faces[first];
            const int32_t i1 = faces[first + k - 1];
            const int32_t i2 = faces[first + k];
            if (inside(i0) && inside(i1) && inside(i2))
                triangle(i0, i1, i2);
        }
    }
}

}  // namespace

GMeshExport::GMeshExport(const wchar_t* path) : GIoExportTraversal(path) {}

GMeshExport::~GMeshExport() = default;

void GMeshExport::setFormat(int32_t format)
{
    meshFormat_ = format;
    if (format == kVrml97)
        GIoExportTraversal::setFormat(format);
}

int32_t GMeshExport::exportScene(GvScene& world)
{
    GBuildShellTraversal builder;
    builder.initStacks();
    builder.registerWWWElements();
    world.traverse(builder);
    GShell* shell = builder.outputShell();
    if (shell == nullptr || !isWriting() || stream.status < 0)
        return -1;
    switch (meshFormat_) {
    case kObj:
        return writeObj(*shell) ? 0 : -1;
    case kStl:
        return writeStl(*shell) ? 0 : -1;
    case kVrml97: {
        const int32_t result = shell->writeVrml(stream, true);
        return stream.flushChecked() ? result : -1;
    }
    default:
        return -1;
    }
}

bool GMeshExport::writeObj(GShell& shell)
{
    MeshText out(stream);
    out.word("#begin scene");
    out.endLine();
    for (const Point3<float>& p : shell.vertices)
        out.numbers("v", p);
    if (shell.texCoordSetCount > 0) {
        for (const Point3<float>& t : shell.texCoords[0])
            out.numbers("vt", t, 2);
    }
    for (const Point3<float>& n : shell.normals)
        out.numbers("vn", n);
    forEachTriangle(shell, [&out](int32_t i0, int32_t i1, int32_t i2) {
        out.word("f");
        for (const int32_t i : {i0, i1, i2}) {
            out.word(" ");
            out.integer(i + 1);
        }
        out.endLine();
    });
    out.word("#end scene");
    out.endLine();
    return out.finish();
}

bool GMeshExport::writeStl(GShell& shell)
{
    MeshText out(stream);
    out.word("solid scene");
    out.endLine();
    const PointArray& points = shell.vertices;
    forEachTriangle(shell, [&out, &points](int32_t i0, int32_t i1, int32_t i2) {
        const Point3<float>& p1 = points[i0];
        const Point3<float>& p2 = points[i1];
        const Point3<float>& p3 = points[i2];
        // Outward for counter-clockwise corners: (P2 - P1) x (P3 - P1).
        const Point3<float> a{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
        const Point3<float> b{p3.x - p1.x, p3.y - p1.y, p3.z - p1.z};
        Point3<float> n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = length > 0.0f ? Point3<float>{n.x / length, n.y / length, n.z / length} : Point3<float>{0, 0, 0};
        out.numbers("facet normal", n);
        out.word("outer loop");
        out.endLine();
        for (const Point3<float>* p : {&p1, &p2, &p3})
            out.numbers("vertex", *p);
        out.word("endloop\nendfacet");
        out.endLine();
    });
    out.word("endsolid scene");
    out.endLine();
    return out.finish();
}
