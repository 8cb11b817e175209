/*
 * Triangulates faces by streaming their contours into GLU's polygon tessellator and collecting
 * what its callbacks report. The guarded entry loads the library once under the mutex;
 * tessellateFaces then copies the entry points, creates its own tessellator object and walks the
 * face list without holding the lock. Callbacks reach the run's state through the Job passed as
 * polygon data. Vertices travel through GLU as indexes disguised as pointers. An exception must
 * not unwind through GLU's C frames, so callbacks catch it and set a flag, and the outputs are
 * emptied at the end.
 */
#include "geometry/GGluTessellator.h"

#include "base/GStopCheck.h"

#include "geometry/GTessCombiner.h"

#include <algorithm>
#include <cmath>

namespace {

// The few GLU enumerants the tessellator uses.
constexpr uint32_t kTessEnd = 100102;
constexpr uint32_t kTessError = 100103;
constexpr uint32_t kTessEdgeFlag = 100104;
// The callbacks that are handed the polygon data: the job of the call.
constexpr uint32_t kTessBeginData = 100106;
constexpr uint32_t kTessVertexData = 100107;
constexpr uint32_t kTessCombineData = 100111;

constexpr uint32_t kPrimitiveTriangles = 4;
constexpr uint32_t kPrimitiveTriangleStrip = 5;
constexpr uint32_t kPrimitiveTriangleFan = 6;

// What the callbacks of one tessellation run work on.
struct Job {
    PointArray& points;
    Array<int>& triangles;
    Array<int>* faceMap;
    GTessCombiner* combiner;
    // Starts at -1 because the counter is raised on meeting an outer face, which makes the first
    // one 0.
    int32_t outerFace = -1;
    uint32_t primitive = kPrimitiveTriangles;
    // Vertices of the triangle being assembled; for strips and fans two of them carry over to the
    // next triangle.
    int32_t collected[3] = {0, 0, 0};
    int32_t collectedCount = 0;
    // Once set, the vertex and combine callbacks do no more work for this run.
    bool failed = false;
};

// The pointer is only a carrier for the number and must never be dereferenced; index 0 travels as
// null.
void* indexToData(int32_t index) { return reinterpret_cast<void*>(static_cast<intptr_t>(index)); }
int32_t dataToIndex(void* data) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(data)); }

void beginCallback(uint32_t primitive, void* polygon)
{
    if (auto* job = static_cast<Job*>(polygon)) {
        job->primitive = primitive;
        // Vertices left over from an earlier primitive must not end up in a triangle of this one.
        job->collectedCount = 0;
    }
}

void vertexCallback(void* data, void* polygon)
{
    auto* job = static_cast<Job*>(polygon);
    if (!job || job->failed)
        return;
    // The slot is in range because a full triple brings the count back to 0 or 2. After a failure
    // it may stay at 3, and the failed check above then prevents a write past the array.
    job->collected[job->collectedCount++] = dataToIndex(data);
    if (job->collectedCount < 3)
        return;
    try {
        const int triangle[4] = {3, job->collected[0], job->collected[1], job->collected[2]};
        job->triangles.appendItems(4, triangle);
        // One entry per triangle keeps the map parallel to the triangle list.
        if (job->faceMap)
            job->faceMap->append(job->outerFace);
    } catch (...) {
        job->failed = true;
        return;
    }
    switch (job->primitive) {
    case kPrimitiveTriangleStrip:
        job->collected[0] = job->collected[1];
        job->collected[1] = job->collected[2];
        job->collectedCount = 2;
        break;
    // The hub stays in slot 0 and the last vertex moves to slot 1: v0, v1, v2, v3 give (v0, v1,
    // v2) and (v0, v2, v3).
    case kPrimitiveTriangleFan:
        job->collected[1] = job->collected[2];
        job->collectedCount = 2;
        break;
    default:
        job->collectedCount = 0;
        break;
    }
}

// Nothing is left to flush, as a triangle is stored the moment its third vertex arrives.
void endCallback() {}

// Errors are ignored: whatever triangles were reported stay.
void errorCallback(uint32_t) {}

// With an edge-flag callback registered the tessellator reports separate triangles only.
void edgeFlagCallback(unsigned char) {}

// GLU calls this when it needs a vertex that was not supplied, such as where contours cross, and
// uses outData as that vertex's handle from then on. The first source is stored up front, so GLU
// has a usable handle even when the run has failed or making the vertex throws.
void combineCallback(double position[3], void* data[4], float weights[4], void** outData, void* polygon)
{
    *outData = data[0];
    auto* job = static_cast<Job*>(polygon);
    if (!job || job->failed)
        return;
    // An absent source comes as null with weight 0, which reads as index 0 and adds nothing.
    const int32_t sources[4] = {dataToIndex(data[0]), dataToIndex(data[1]), dataToIndex(data[2]),
                                dataToIndex(data[3])};
    try {
        int32_t index;
        if (job->combiner) {
            index = job->combiner->combineVertex(position, sources, weights);
        } else {
            // The count before appending is the new vertex's index: with 8 points the new one
            // becomes 8.
            index = job->points.getCount();
            job->points.append(Point3<float>{float(position[0]), float(position[1]), float(position[2])});
        }
        *outData = indexToData(index);
    } catch (...) {
        job->failed = true;
    }
}

// Used only to size the reservations. It counts a face whose indexes run past the end as well,
// matching the main loop, which clips such a face instead of stopping; the 64-bit position keeps a
// huge count from overflowing.
int32_t countOuterFaces(const Array<int>& faces)
{
    int32_t outer = 0;
    const int32_t length = faces.getCount();
    for (int64_t pos = 0; pos < length;) {
        const int64_t n = faces[int32_t(pos++)];
        if (n >= 0)
            ++outer;
        pos += n < 0 ? -n : n;
    }
    return outer;
}

}  // namespace

GGluTessellator::GGluTessellator(std::string libraryName) : libraryName_(std::move(libraryName)) {}

GGluTessellator::~GGluTessellator() = default;

GGluTessellator& GGluTessellator::shared()
{
    // Initialisation of a local static is thread-safe, so concurrent first callers get the same
    // instance.
    static GGluTessellator instance;
    return instance;
}

bool GGluTessellator::gluLoad()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loadLocked();
}

bool GGluTessellator::isAvailable()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return available_;
}

bool GGluTessellator::loadLocked()
{
    if (tried_)
        return available_;
    // Set before the library is opened, so an attempt that fails is remembered and not repeated by
    // later calls.
    tried_ = true;
    library_ = DynamicLibrary(libraryName_.c_str());
    EntryPoints found;
    found.newTess = library_.symbol<decltype(found.newTess)>("gluNewTess");
    found.deleteTess = library_.symbol<decltype(found.deleteTess)>("gluDeleteTess");
    found.tessCallback = library_.symbol<decltype(found.tessCallback)>("gluTessCallback");
    found.beginPolygon = library_.symbol<decltype(found.beginPolygon)>("gluTessBeginPolygon");
    found.beginContour = library_.symbol<decltype(found.beginContour)>("gluTessBeginContour");
    found.nextContour = library_.symbol<decltype(found.nextContour)>("gluNextContour");
    found.endContour = library_.symbol<decltype(found.endContour)>("gluTessEndContour");
    found.endPolygon = library_.symbol<decltype(found.endPolygon)>("gluTessEndPolygon");
    found.tessVertex = library_.symbol<decltype(found.tessVertex)>("gluTessVertex");
    found.tessNormal = library_.symbol<decltype(found.tessNormal)>("gluTessNormal");
    // All or nothing: one missing function makes the library count as unavailable, and glu_ keeps
    // its null pointers.
    available_ = found.newTess && found.deleteTess && found.tessCallback && found.beginPolygon &&
                 found.beginContour && found.nextContour && found.endContour && found.endPolygon &&
                 found.tessVertex && found.tessNormal;
    if (available_)
        glu_ = found;
    else
        library_.reset();
    return available_;
}

bool GGluTessellator::entryPoints(EntryPoints& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!available_)
        return false;
    // Handing out a copy lets callers run GLU without the mutex. The pointers stay usable while
    // this instance lives, because a library that loaded successfully is not reset or replaced
    // afterwards.
    out = glu_;
    return true;
}

// One tessellator object with the callbacks registered, deleted when the call ends.
class GGluTessellator::TessellatorObject {
public:
    // newTess may yield null; then no callback is registered and get() returns null, which the
    // caller has to check.
    explicit TessellatorObject(const EntryPoints& glu) : glu_(glu), object_(glu.newTess())
    {
        if (!object_)
            return;
        // The cast erases the signature, so each function's parameters must match what GLU passes
        // for that callback type; the compiler cannot check it.
        glu_.tessCallback(object_, kTessBeginData, reinterpret_cast<CallbackFunction>(&beginCallback));
        glu_.tessCallback(object_, kTessVertexData, reinterpret_cast<CallbackFunction>(&vertexCallback));
        glu_.tessCallback(object_, kTessEnd, reinterpret_cast<CallbackFunction>(&endCallback));
        glu_.tessCallback(object_, kTessError, reinterpret_cast<CallbackFunction>(&errorCallback));
        glu_.tessCallback(object_, kTessEdgeFlag, reinterpret_cast<CallbackFunction>(&edgeFlagCallback));
        // Without a combine callback GLU cannot process contours that cross and reports an error
        // instead.
        glu_.tessCallback(object_, kTessCombineData, reinterpret_cast<CallbackFunction>(&combineCallback));
    }
    // A copy would delete the same GLU object a second time.
    TessellatorObject(const TessellatorObject&) = delete;
    TessellatorObject& operator=(const TessellatorObject&) = delete;
    ~TessellatorObject()
    {
        if (object_)
            glu_.deleteTess(object_);
    }

    Tessellator* get() const { return object_; }

private:
    // Only a reference: the entry points must outlive this object. In tessellateFaces they are
    // declared first and therefore destroyed last.
    const EntryPoints& glu_;
    Tessellator* object_;
};

int GGluTessellator::tessellateFacesGuarded(const Array<int>& faces, PointArray& points, const Array<int>* remap,
                                            Array<int>& triangles, Array<int>* faceMap, GTessCombiner* combiner,
                                            const std::atomic<bool>* stop, GluContour holes)
{
    // Cleared before loading, so a missing library leaves empty outputs and not the results of an
    // earlier call.
    triangles.resize(0);
    if (faceMap)
        faceMap->resize(0);
    try {
        if (!gluLoad())
            return -1;
        tessellateFaces(faces, points, remap, triangles, faceMap, combiner, stop, holes);
    } catch (...) {
        // An exception, for instance from a failed allocation, may leave part of the triangles
        // behind; callers should see all or none.
        triangles.resize(0);
        if (faceMap)
            faceMap->resize(0);
    }
    return -1;
}

int GGluTessellator::tessellateFaces(const Array<int>& faces, PointArray& points, const Array<int>* remap,
                                     Array<int>& triangles, Array<int>* faceMap, GTessCombiner* combiner,
                                     const std::atomic<bool>* stop, GluContour holes)
{
    EntryPoints glu;
    // This return comes before the outputs are touched, so a direct caller keeps the old contents
    // when the library is not loaded.
    if (!entryPoints(glu))
        return 0;
    const TessellatorObject tessellatorObject(glu);
    Tessellator* const tessellator = tessellatorObject.get();
    if (!tessellator)
        return 0;

    const int32_t outerFaces = countOuterFaces(faces);
    triangles.resize(0);
    // The product is formed in 64 bits and capped: 500 million faces would give 2.5 billion,
    // beyond int32_t.
    triangles.reserve(int32_t(std::min<int64_t>(int64_t(outerFaces) * 5, INT32_MAX)));
    if (faceMap) {
        faceMap->resize(0);
        faceMap->reserve(outerFaces);
    }

    Job job{points, triangles, faceMap, combiner};
    // Each polygon hands its callbacks the job.
    const auto beginPolygon = [&] {
        // GLU hands this address back to the callbacks registered with the data variants, so job
        // has to stay alive until endPolygon returns.
        glu.beginPolygon(tessellator, &job);
        glu.beginContour(tessellator);
    };
    const auto endPolygon = [&] {
        glu.endContour(tessellator);
        glu.endPolygon(tessellator);
    };
    const int32_t length = faces.getCount();
    const int32_t remapCount = remap ? remap->getCount() : 0;
    bool polygonOpen = false;
    GStopCheck check(stop);
    for (int64_t pos = 0; pos < length;) {
        const int64_t n = faces[int32_t(pos++)];
        // A count larger than the rest of the list is clipped: 9 with 4 entries left reads 4.
        const int64_t m = std::min<int64_t>(n < 0 ? -n : n, length - pos);
        const int64_t first = pos;
        pos += m;
        if (n >= 0) {
            // GLU reports a polygon's triangles while it is being ended, so this must happen
            // before outerFace advances; otherwise the face map would credit them to the next
            // face.
            if (polygonOpen)
                endPolygon();
            // Also makes the holes of a face skipped below be ignored, and keeps the break from
            // ending a polygon twice.
            polygonOpen = false;
            // Looked at between polygons, where the tessellator holds no open contour.
            if (check.step(uint32_t(m) + 1))
                break;
            // Raised before the size test so that skipped faces keep their number: outer faces of
            // 4, 2 and 3 indexes are 0, 1 and 2, and the map can hold only 0 and 2.
            ++job.outerFace;
            if (m <= 2)
                continue;
            beginPolygon();
            polygonOpen = true;
        } else {
            // A hole of a face that was skipped, or of none, has nothing to cut into.
            if (!polygonOpen)
                continue;
            // Ends the current contour and starts the next within the same polygon, which is why
            // endPolygon closes just one contour however many holes there were.
            glu.nextContour(tessellator, uint32_t(holes));
        }
        // Reset per contour, so a hole's first point is not compared with the last point of the
        // contour before it.
        bool hasPrevious = false;
        Point3<float> previous{};
        for (int64_t k = first; k < first + m; ++k) {
            const int32_t index = faces[int32_t(k)];
            int32_t pointIndex = index;
            if (remap) {
                // With a remap table the list's indexes address the table, and its entries address
                // the points.
                if (index < 0 || index >= remapCount)
                    continue;
                pointIndex = (*remap)[index];
            }
            if (pointIndex < 0 || pointIndex >= points.getCount())
                continue;
            const Point3<float> p = points[pointIndex];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                continue;
            // Compares with the last point passed on, not the last one listed: in A, invalid, A
            // the second A is dropped.
            if (hasPrevious && p.equals(previous))
                continue;
            hasPrevious = true;
            previous = p;
            double coordinates[3] = {p.x, p.y, p.z};
            // Passes the index from the face list, not the remapped one, so the triangles refer to
            // the same numbering as the input.
            glu.tessVertex(tessellator, coordinates, indexToData(index));
        }
    }
    if (polygonOpen)
        endPolygon();
    // A stopped or failed run holds triangles for only some of the faces, so all of them are
    // discarded.
    if (job.failed || check.stopped()) {
        triangles.resize(0);
        if (faceMap)
            faceMap->resize(0);
    }
    return 0;
}

// The free functions go through the shared instance, so a single load attempt serves all their
// callers.
bool gluLoad()
{
    return GGluTessellator::shared().gluLoad();
}

int tessellateFacesGuarded(const Array<int>& faces, PointArray& points, const Array<int>* remap,
                           Array<int>& triangles, Array<int>* faceMap, GTessCombiner* combiner,
                           const std::atomic<bool>* stop, GluContour holes)
{
    return GGluTessellator::shared().tessellateFacesGuarded(faces, points, remap, triangles, faceMap, combiner, stop,
                                                            holes);
}

int tessellateFaces(const Array<int>& faces, PointArray& points, const Array<int>* remap, Array<int>& triangles,
                    Array<int>* faceMap, GTessCombiner* combiner, const std::atomic<bool>* stop, GluContour holes)
{
    return GGluTessellator::shared().tessellateFaces(faces, points, remap, triangles, faceMap, combiner, stop, holes);
}
