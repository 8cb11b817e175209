#include "nodes/geometry3d/GvExtrusion.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/BBox.h"
#include "base/GStopCheck.h"
#include "geometry/GBuildShellTraversal.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GTexCoordMappings.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvFaceSetNode.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "traversal/GBBoxTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvExtrusion, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvExtrusion)

namespace {

constexpr float kSpineCoincident = 9e-6f;
constexpr float kFlatBelowCrease = 1e-4f;
// From this crease angle on the second builder keeps the shell's averaged normals.
constexpr float kCreaseSmoothAll = 3.1f;
constexpr double kShortestAxis = 1e-10;
// What a build holds at its peak per spine point and cross-section point (rings, faces, normals, strips):
// the world's budget is asked for it before anything is allocated.
constexpr int64_t kBuildBytesPerSweepPoint = 128;

using Vec = Point3<float>;

template <class T>
bool coincides(const Point3<T>& a, const Point3<T>& b)
{
    return std::fabs(a.x - b.x) < kSpineCoincident && std::fabs(a.y - b.y) < kSpineCoincident &&
           std::fabs(a.z - b.z) < kSpineCoincident;
}

// p rotated about axis by angle; an axis too short to normalise leaves p as it is.
Vec rotated(const Vec& p, Vec axis, double angle)
{
    const double length = axis.length();
    if (length < kShortestAxis || angle == 0.0)
        return p;
    const double ux = axis.x / length, uy = axis.y / length, uz = axis.z / length;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double d = ux * p.x + uy * p.y + uz * p.z;
    return Vec{static_cast<float>(p.x * c + (uy * p.z - uz * p.y) * s + ux * d * t),
               static_cast<float>(p.y * c + (uz * p.x - ux * p.z) * s + uy * d * t),
               static_cast<float>(p.z * c + (ux * p.y - uy * p.x) * s + uz * d * t)};
}

// One spine point's frame: rows X, Y, Z; a point (a, b, c) maps to a X + b Y + c Z.
struct SpineFrame {
    Vec x, y, z;
    Vec apply(const Vec& p) const { return x * p.x + y * p.y + z * p.z; }
};

// The planes are computed in double: float cross products of nearly parallel segments are mostly rounding.
using Dir = Point3<double>;

Dir widened(const Vec& p)
{
    return Dir{p.x, p.y, p.z};
}

Vec narrowed(const Dir& p)
{
    return Vec{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Whether a x b, given as cross, is too short to give a direction: a and b are parallel within rounding.
bool parallel(const Dir& cross, const Dir& a, const Dir& b)
{
    constexpr double kSine = 1e-9;
    return !(cross.lengthSquared() > kSine * kSine * a.lengthSquared() * b.lengthSquared());
}

// The frame of a straight spine along the unit vector y: the rotation that takes the Y axis to y, applied to
// the X and Z axes. Straight down, no axis is defined and the turn is about Z.
SpineFrame straightFrame(const Dir& y)
{
    const Dir axis{y.z, 0.0, -y.x};
    const double angle = std::acos(std::clamp(y.y, -1.0, 1.0));
    const Vec turnAxis = narrowed(axis.lengthSquared() > 0.0 ? axis * (1.0 / axis.length()) : Dir{0.0, 0.0, 1.0});
    return SpineFrame{rotated(Vec{1.0f, 0.0f, 0.0f}, turnAxis, angle), narrowed(y),
                      rotated(Vec{0.0f, 0.0f, 1.0f}, turnAxis, angle)};
}

// The spine-aligned cross-section planes of VRML97 6.18, one per spine point. Coincident spine points form one
// distinct point and share its plane, computed from the nearest distinct neighbours; a closed spine wraps its
// first point's neighbours round the loop and ends with the first point's plane.
std::vector<SpineFrame> crossSectionPlanes(const PointArray& s, bool closed)
{
    const int32_t n = s.getCount();
    std::vector<int32_t> distinctOf(n);
    std::vector<Dir> distinct;
    int32_t runStart = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i == 0 || !coincides(s[i], s[runStart])) {
            runStart = i;
            distinct.push_back(widened(s[i]));
        }
        distinctOf[i] = static_cast<int32_t>(distinct.size()) - 1;
    }
    // A closed spine's last distinct point is its first one again.
    const bool loop = closed && distinct.size() >= 3;
    const size_t count = loop ? distinct.size() - 1 : distinct.size();

    // Y along the spine and Z across its bends; a zero Y or an undefined Z is filled in below.
    std::vector<Dir> ys(count);
    std::vector<Dir> zs(count);
    std::vector<bool> bent(count, false);
    for (size_t r = 0; r < count; ++r) {
        const bool hasPrevious = loop || r > 0;
        const bool hasNext = loop || r + 1 < count;
        const Dir& previous = hasPrevious ? distinct[(r + count - 1) % count] : distinct[r];
        const Dir& next = hasNext ? distinct[(r + 1) % count] : distinct[r];
        ys[r] = coincides(next, previous) ? Dir{} : next - previous;
        if (hasPrevious && hasNext) {
            const Dir ahead = next - distinct[r];
            const Dir behind = previous - distinct[r];
            zs[r] = ahead.cross(behind);
            bent[r] = !parallel(zs[r], ahead, behind);
        }
    }

    // A spine that doubles back has no Y there and takes the nearest earlier one (or the first one).
    const auto isZero = [](const Dir& v) { return v.lengthSquared() == 0.0; };
    const auto firstY = std::find_if_not(ys.begin(), ys.end(), isZero);
    Dir fallbackY{0.0, 1.0, 0.0};
    if (firstY != ys.end())
        fallbackY = *firstY;
    else if (distinct.size() >= 2)
        fallbackY = distinct[1] - distinct[0];
    for (size_t r = 0; r < count; ++r)
        if (isZero(ys[r]))
            ys[r] = r > 0 ? ys[r - 1] : fallbackY;

    // Z: the previous one where the spine runs straight, the first defined one before it, turned to agree
    // with the previous one; a spine straight all along turns the Z axis as its direction turns the Y axis.
    const auto firstBend = std::find(bent.begin(), bent.end(), true);
    const Dir straightZ = widened(straightFrame(ys[0] * (1.0 / ys[0].length())).z);
    std::vector<SpineFrame> planes(count);
    for (size_t r = 0; r < count; ++r) {
        if (firstBend == bent.end())
            zs[r] = straightZ;
        else if (!bent[r])
            zs[r] = r > 0 ? zs[r - 1] : zs[static_cast<size_t>(firstBend - bent.begin())];
        else if (r > 0 && zs[r].dot(zs[r - 1]) < 0.0)
            zs[r] = -zs[r];
        const Dir y = ys[r] * (1.0 / ys[r].length());
        Dir x = y.cross(zs[r]);
        if (parallel(x, y, zs[r])) {
            planes[r] = straightFrame(y);
            continue;
        }
        x = x * (1.0 / x.length());
        planes[r] = SpineFrame{narrowed(x), narrowed(y), narrowed(x.cross(y))};
    }

    std::vector<SpineFrame> frames(n);
    for (int32_t i = 0; i < n; ++i)
        frames[i] = planes[static_cast<size_t>(distinctOf[i]) % count];
    return frames;
}

// What a builder produces before the shell is made.
struct Sweep {
    PointArray points;
    PointArray texCoords;
    Array<int32_t> faces;

    void addQuad(int32_t a, int32_t b, int32_t c, int32_t d)
    {
        for (const int32_t v : {4, a, b, c, d})
            faces.append(v);
    }

    // A copy of the ring at first (m vertices) as one polygon, in order or reversed, with the section's own
    // texture coordinates.
    void addCap(int32_t first, int32_t m, bool reversed, const PointArray& capTex)
    {
        const int32_t base = points.getCount();
        for (int32_t j = 0; j < m; ++j) {
            points.append(points[first + j]);
            texCoords.append(capTex[j]);
        }
        faces.append(m);
        for (int32_t j = 0; j < m; ++j)
            faces.append(reversed ? base + m - 1 - j : base + j);
    }
};

// The kernel's default mapping of the untouched section, for the caps.
PointArray capTexCoords(const Point2Array& section)
{
    PointArray flat;
    for (int32_t j = 0; j < section.getCount(); ++j)
        flat.append(Vec{section[j].x, section[j].y, 0.0f});
    BBox box;
    box.setFromPoints(flat.getCount(), flat.data());
    PointArray mapped;
    computeDefaultTexCoords(box, flat, mapped);
    return mapped;
}

void addSideTexCoords(Sweep& sweep, int32_t n, int32_t m)
{
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < m; ++j) {
            const float s = m > 1 ? static_cast<float>(j) / static_cast<float>(m - 1) : 0.0f;
            sweep.texCoords.append(Vec{s, static_cast<float>(i) / static_cast<float>(n - 1), 0.0f});
        }
    }
}

// The flat shell both builders make below the crease threshold: an indexed shell over the points.
GShell* flatShell(const Sweep& sweep)
{
    GShellI* shell = GShellI::constructWithFaces(sweep.points.getCount(), sweep.points.data(),
                                                 sweep.faces.getCount(), sweep.faces.data(), false);
    shell->addAttributes(GShell::kAttributeFlat);
    return shell;
}

}  // namespace

void doubleValues(int32_t count, const Point3<float>* source, PointArray& destination)
{
    destination.resize(2 * count, false, false);
    Point3<float>* out = destination.writableData();
    for (int32_t i = 0; i < count; ++i)
        out[2 * i] = out[2 * i + 1] = source[i];
}

void doubleValues(int32_t count, const Point4<float>* source, Point4Array& destination)
{
    destination.resize(2 * count, false, false);
    Point4<float>* out = destination.writableData();
    for (int32_t i = 0; i < count; ++i)
        out[2 * i] = out[2 * i + 1] = source[i];
}

GvExtrusion::GvExtrusion()
{
    setFlag(kGrouping);
    beginCap.setValue(true);
    ccw.setValue(true);
    convex.setValue(true);
    endCap.setValue(true);
    floorAlligned.setValue(true);
    const float square[] = {1, 1, 1, -1, -1, -1, -1, 1, 1, 1};
    crossSection.setValue(10, square);
    const float unit[] = {1, 1};
    scale.setValue(2, unit);
    const Vec upward[] = {{0, 0, 0}, {0, 1, 0}};
    spine.setValues(2, upward);
    for (GvField* field : std::initializer_list<GvField*>{&beginCap, &ccw, &convex, &endCap, &floorAlligned,
                                                          &crossSection, &scale, &spine})
        field->setDefault(true);

    constexpr int32_t kField = GvFieldEntry::kField;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t none = -1;
    constexpr float kLargest = 3.4028235e38f;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 10, 4, 0, 0);
    table.addEventIn(L"set_crossSection", GvMFVec2f::rtTypeInfo, GvFieldTypeId::MFVec2f,
                     static_cast<GvEventHandler>(&GvExtrusion::setCrossSection), 0, 0, 2);
    table.addEventIn(L"set_orientation", GvMFRotation::rtTypeInfo, GvFieldTypeId::MFRotation,
                     static_cast<GvEventHandler>(&GvExtrusion::setOrientation), 0, 1, 10);
    table.addEventIn(L"set_scale", GvMFVec2f::rtTypeInfo, GvFieldTypeId::MFVec2f,
                     static_cast<GvEventHandler>(&GvExtrusion::setScale), 0, 2, 7);
    table.addEventIn(L"set_spine", GvMFVec3f::rtTypeInfo, GvFieldTypeId::MFVec3f,
                     static_cast<GvEventHandler>(&GvExtrusion::setSpine), 0, 3, 1);
    table.addFieldWithCodes(L"beginCap", beginCap, kField, 0, 0, none, none, none);
    table.addFieldWithCodes(L"ccw", ccw, kField, 0, 1, none, none, none);
    table.addFieldWithCodes(L"convex", convex, kField, 0, 2, none, none, none);
    table.addFieldWithCodes(L"creaseAngle", creaseAngle, kField, 0, 3, none, none, none, 6, 0, -1, -1, 0.0f,
                            6.2831855f);
    table.addFieldWithCodes(L"crossSection", crossSection, kField, 0, 4, none, none, none, 2);
    table.addFieldWithCodes(L"endCap", endCap, kField, 0, 5, none, none, none);
    table.addFieldWithCodes(L"orientation", orientation, kField, 0, 6, none, none, none, 10);
    table.addFieldWithCodes(L"scale", scale, kField, 0, 7, none, none, none, 7, 0, -1, -1, 0.0f, kLargest);
    table.addFieldWithCodes(L"solid", solid, kField, 0, 8, none, none, none);
    table.addFieldWithCodes(L"spine", spine, kField, 0, 9, none, none, none, 1);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"useTransparentQuality", useTransparentQuality, kExposed);
    table.addField(L"floorAlligned", floorAlligned, kExposed);
    table.addField(L"useExtrudeBuild", useExtrudeBuild, kExposed);
    table.addField(L"spineCount", spineCount, kExposed);
    table.completeCoding();
}

GvExtrusion::~GvExtrusion() = default;

int32_t GvExtrusion::setCrossSection(GvField* value)
{
    if (auto* list = rtCast<GvMFVec2f>(value))
        crossSection.copyFrom(*list);
    return 1;
}

int32_t GvExtrusion::setOrientation(GvField* value)
{
    if (auto* list = rtCast<GvMFRotation>(value))
        orientation.copyFrom(*list);
    return 1;
}

int32_t GvExtrusion::setScale(GvField* value)
{
    if (auto* list = rtCast<GvMFVec2f>(value))
        scale.copyFrom(*list);
    return 1;
}

int32_t GvExtrusion::setSpine(GvField* value)
{
    if (auto* list = rtCast<GvMFVec3f>(value))
        spine.copyFrom(*list);
    return 1;
}

// Building.

bool GvExtrusion::checkCounts(GTraversal& traversal)
{
    const int64_t n = spine.getCount();
    const int64_t m = crossSection.getCount();
    if (n >= 2 && m >= 1) {
        // Side rings and at most one cap ring per spine point.
        if (2 * n * m <= maxVertices)
            return admitShell(n * m * kBuildBytesPerSweepPoint);
        reportError(traversal.getReporter(),
                    L"Extrusion with %lld spine points and %lld cross section points exceeds the vertex limit %lld",
                    static_cast<long long>(n), static_cast<long long>(m),
                    static_cast<long long>(maxVertices));
    } else {
        reportError(traversal.getReporter(),
                    L"Extrusion with less than 2 spine points or less than 1 cross section point is not allowed");
    }
    setShell(nullptr);
    buildFailed_ = true;
    return false;
}

void GvExtrusion::build(GTraversal& traversal)
{
    if (useExtrudeBuild.getValue() == 1)
        buildShellExtruded(traversal);
    else
        buildShell(traversal);
}

int32_t GvExtrusion::buildShell(GTraversal& traversal)
{
    if (!checkCounts(traversal))
        return 1;
    const PointArray& s = spine.storage();
    const Point2Array& section = crossSection.storage();
    const int32_t n = s.getCount();
    const int32_t m = section.getCount();
    const bool closed = n > 2 && coincides(s[0], s[n - 1]);

    const std::vector<SpineFrame> frames = crossSectionPlanes(s, closed);
    const Point2Array& scales = scale.storage();
    const NumericArray<Rotation>& turns = orientation.storage();
    Sweep sweep;
    sweep.points.reserve(n * m + 2 * m);
    GStopCheck check(traversal.stopRequest());
    for (int32_t i = 0; i < n; ++i) {
        // A stopped session keeps no half-built shell.
        if (check.step(static_cast<uint32_t>(m)))
            return 1;
        const SpineFrame& frame = frames[i];
        const Point2d<float> k = scales.isEmpty() ? Point2d<float>{1, 1} : scales[std::min(i, scales.getCount() - 1)];
        const Rotation* turn = turns.isEmpty() ? nullptr : &turns[std::min(i, turns.getCount() - 1)];
        for (int32_t j = 0; j < m; ++j) {
            Vec p{section[j].x * k.x, 0.0f, section[j].y * k.y};
            if (turn != nullptr)
                p = rotated(p, Vec{turn->x, turn->y, turn->z}, turn->angle);
            sweep.points.append(frame.apply(p) + s[i]);
        }
    }
    addSideTexCoords(sweep, n, m);
    for (int32_t i = 0; i + 1 < n; ++i)
        for (int32_t j = 0; j + 1 < m; ++j) {
            const int32_t k = i * m + j;
            sweep.addQuad(k, k + 1, k + m + 1, k + m);
        }
    // A cap needs an area: one or two section points give none.
    if (!closed && m >= 3) {
        const PointArray capTex = capTexCoords(section);
        if (beginCap.getValue() != 0)
            sweep.addCap(0, m, true, capTex);
        if (endCap.getValue() != 0)
            sweep.addCap((n - 1) * m, m, false, capTex);
    }

    GvNodeHandle held;
    GShell* shell = nullptr;
    if (creaseAngle.getValue() < kFlatBelowCrease) {
        shell = flatShell(sweep);
    } else {
        shell = GShell::constructWithFaces(sweep.points.getCount(), sweep.points.data(), sweep.faces.getCount(),
                                           sweep.faces.data());
    }
    held.set(shell);
    // Normals follow the faces' winding: clockwise faces face the other way.
    if (ccw.getValue() == 0)
        shell->flipNormals();
    shell->setTexCoordArray(0, sweep.texCoords, 2);
    shell->setTexCoordSetCount(1);
    finishShell(*shell, traversal);
    return 1;
}

void GvExtrusion::finishShell(GShell& shell, GTraversal& traversal)
{
    if (convex.getValue() == 0)
        shell.triangulateInPlace(traversal.stopRequest());
    if (solid.getValue() != 0)
        shell.addAttributes(GShell::kAttributeSolid);
    setShell(&shell);
}

int32_t GvExtrusion::buildShellExtruded(GTraversal& traversal)
{
    if (!checkCounts(traversal))
        return 1;
    const PointArray& s = spine.storage();
    const Point2Array& untouched = crossSection.storage();
    const int32_t n = s.getCount();
    const int32_t m = untouched.getCount();

    // The section reversed in (x, 0, -y), its last point made its first.
    std::vector<Vec> section(m);
    for (int32_t j = 0; j < m; ++j)
        section[m - 1 - j] = Vec{untouched[j].x, 0.0f, -untouched[j].y};
    section[m - 1] = section[0];
    const bool sectionClosed = m > 2 && coincides(section[0], section[m - 1]);
    const bool closed = n > 2 && coincides(s[0], s[n - 1]) && spineCount.getCount() == 0;

    // The pieces: [start, end) ranges of the spine array.
    std::vector<std::pair<int32_t, int32_t>> pieces;
    if (spineCount.getCount() == 0) {
        pieces.emplace_back(0, n);
    } else {
        const wchar_t* name = getName().text();
        const std::wstring prefix = name != nullptr ? name : L"";
        GReporter* reporter = traversal.getReporter();
        int32_t start = 0;
        for (int32_t e = 0; e < spineCount.getCount(); ++e) {
            const int32_t count = spineCount.storage()[e];
            if (count < 2) {
                reportWarning(reporter, L"%s", (prefix + L" extrusion spineCount entry is less then 2, the value and "
                                                         L"following values are ignored! Check spineCount!")
                                                   .c_str());
                break;
            }
            if (static_cast<int64_t>(start) + count > n) {
                reportWarning(reporter, L"%s", (prefix + L" extrusion spineCount entry is apparenty pointing outside "
                                                         L"the spine array! Check spineCount!")
                                                   .c_str());
                break;
            }
            pieces.emplace_back(start, start + count);
            start += count;
        }
        if (static_cast<int32_t>(pieces.size()) != spineCount.getCount())
            reportError(reporter, L"%s", (prefix + L" extrusion spineCount entries do not span the spineIndex array, "
                                                   L"incomplete extrusion possible! Check spineCount!")
                                             .c_str());
    }

    const Point2Array& scales = scale.storage();
    const NumericArray<Rotation>& turns = orientation.storage();
    const bool level = floorAlligned.getValue() != 0;
    // Spine points after the last piece get no ring; their slots keep the rows of the texture mapping.
    Sweep sweep;
    sweep.points.resize(n * m, true, false);
    SpineFrame firstFrame;
    Vec previousV{1.0f, 0.0f, 0.0f};
    Vec previousM{};
    bool first = true;
    GStopCheck check(traversal.stopRequest());
    for (const auto& [start, end] : pieces) {
        for (int32_t i = start; i < end; ++i) {
            // A stopped session keeps no half-built shell.
            if (check.step(static_cast<uint32_t>(m)))
                return 1;
            Vec tangent;
            if (i == start)
                tangent = closed ? s[i + 1] - s[n - 2] : s[i + 1] - s[i];
            else if (i == end - 1)
                tangent = s[i] - s[i - 1];
            else
                tangent = s[i + 1] - s[i - 1];
            SpineFrame frame;
            frame.y = tangent.normalized();
            Vec v = first ? Vec{0.0f, 1.0f, 0.0f}.cross(frame.y) : frame.y.cross(previousM);
            if (level)
                v.y = 0.0f;
            if (v.length() < kSpineCoincident)
                v = first ? Vec{1.0f, 0.0f, 0.0f} : previousV;
            else
                v.normalize();
            frame.z = v.cross(frame.y).normalized();
            frame.x = frame.y.cross(frame.z).normalized();
            previousV = frame.x;
            previousM = frame.z;
            if (first)
                firstFrame = frame;
            if (closed && i == n - 1)
                frame = firstFrame;
            first = false;

            const Rotation* turn = i < turns.getCount() ? &turns[i] : nullptr;
            const Point2d<float> k = i < scales.getCount() ? scales[i] : Point2d<float>{1, 1};
            for (int32_t j = 0; j < m; ++j) {
                Vec p = section[j];
                if (turn != nullptr)
                    p = rotated(p, Vec{turn->x, turn->y, turn->z}, turn->angle);
                p.x *= k.x;
                p.z *= k.y;
                sweep.points.writableData()[i * m + j] = frame.apply(p) + s[i];
            }
        }
    }
    addSideTexCoords(sweep, n, m);
    for (const auto& [start, end] : pieces)
        for (int32_t i = start; i + 1 < end; ++i)
            for (int32_t j = 0; j + 1 < m; ++j) {
                const int32_t k = i * m + j;
                const int32_t next = sectionClosed && j == m - 2 ? i * m : k + 1;
                sweep.addQuad(k, next, next + m, k + m);
            }
    if (!closed && m >= 3) {
        const PointArray capTex = capTexCoords(untouched);
        for (const auto& [start, end] : pieces) {
            if (beginCap.getValue() != 0)
                sweep.addCap(start * m, m, true, capTex);
            if (endCap.getValue() != 0)
                sweep.addCap((end - 1) * m, m, false, capTex);
        }
    }

    GvNodeHandle held;
    GShell* shell = nullptr;
    const float angle = creaseAngle.getValue();
    if (angle < kFlatBelowCrease) {
        shell = flatShell(sweep);
        held.set(shell);
    } else {
        Array<int32_t> corners;
        for (int32_t p = 0; p < sweep.faces.getCount();) {
            const int32_t count = sweep.faces[p++];
            for (int32_t c = 0; c < count; ++c)
                corners.append(sweep.faces[p++]);
            corners.append(-1);
        }
        auto* indexed = new GShellI;
        held.set(indexed);
        indexed->setVertices(sweep.points.getCount(), sweep.points.data());
        const Array<int32_t> none;
        buildIndexedFaces(*indexed, false, false, true, true, ccw.getValue() != 0, angle < kCreaseSmoothAll, angle,
                          corners, none, none, corners, traversal.getReporter(), traversal.stopRequest());
        if (stopRequested(traversal.stopRequest()))
            return 0;
        shell = indexed;
    }
    if (ccw.getValue() == 0)
        shell->flipNormals();
    shell->setTexCoordArray(0, sweep.texCoords, 2);
    shell->setTexCoordSetCount(1);
    finishShell(*shell, traversal);
    return 1;
}

// Traversal hooks.

int32_t GvExtrusion::doBuildShell(GTraversal& traversal)
{
    if (getShell() == nullptr && !buildFailed_)
        build(traversal);
    if (getShell() == nullptr)
        return 0;
    return GvGeometryNode::doBuildShell(traversal);
}

int32_t GvExtrusion::doRender(GTraversal& traversal)
{
    if (getShell() == nullptr && !buildFailed_)
        build(traversal);
    return gvsets::renderFaces(*this, traversal, {.ccw = ccw.getValue() != 0});
}

int32_t GvExtrusion::doRaySelect(GTraversal& traversal)
{
    if (getShell() == nullptr && !buildFailed_)
        build(traversal);
    GvFaceSetNode::setCullingState(traversal, solid.getValue() != 0, ccw.getValue() != 0);
    if (getShell() == nullptr)
        return 0;
    return GvGeometryNode::doRaySelect(traversal);
}

int32_t GvExtrusion::doGeometry(GTraversal& traversal)
{
    return GvFaceSetNode::geometryOfFaces(*this, traversal, solid.getValue() != 0, ccw.getValue() != 0);
}

int32_t GvExtrusion::doBBox(GTraversal& traversal)
{
    // Unlike drawing, a preloading box pass tries again after a failed build.
    if (getShell() == nullptr && traversal.preloadInlines)
        build(traversal);
    if (getShell() != nullptr)
        return GvGeometryNode::doBBox(traversal);
    if (auto* boxes = rtCast<GBBoxTraversal>(&traversal); boxes != nullptr && spine.getCount() > 0) {
        BBox box;
        box.setFromPoints(spine.getCount(), spine.storage().data());
        boxes->addBox(box, false);
    }
    return 0;
}

int32_t GvExtrusion::doEvents(GTraversal& traversal)
{
    if (getShell() == nullptr && traversal.preloadInlines)
        build(traversal);
    return 0;
}

int32_t GvExtrusion::fieldChanged(GvField* field)
{
    // New values deserve a new try: a spine a script completes later then draws.
    if (field != &metadata && field != &useTransparentQuality)
        buildFailed_ = false;
    return GvGeometryNode::fieldChanged(field);
}
