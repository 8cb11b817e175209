#pragma once
// Triangulation of concave faces and faces with holes through the polygon tessellator of the GLU library,
// which is opened at run time ("glu32.dll") on first need; without it nothing is tessellated. Only opening
// the library is serialised: every call works with a tessellator object of its own, so that a large face
// of one session does not hold up the tessellation of another. The process shares one instance
// (shared()), and the free functions below use it.
//
// Faces are a count-prefixed list: a count n >= 0 starts an outer face (numbered from 0, also when it has
// fewer than three indexes and yields nothing), a negative count is a hole of the open outer face. The
// output is a face list of triangles (3, i0, i1, i2) in the indexes of the face list, under the odd
// winding rule, wound as the outer contours; the face map gets each triangle's outer face. Indexes that
// lie outside the points (or the remap table), points that are not finite and a point equal to the one
// just before it in its contour are not passed on.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/Array.h"
#include "platform/loader/DynamicLibrary.h"

class GTessCombiner;

// The contour type passed to gluNextContour for the holes of a face: interior, or unknown to let the
// winding rule decide (glyph outlines, whose holes may also be islands).
enum class GluContour : uint32_t { interior = 100122, unknown = 100124 };

class GGluTessellator {
public:
    static constexpr const char* kLibraryName = "glu32.dll";

    // libraryName: which library to open (a test names one that is missing).
    explicit GGluTessellator(std::string libraryName = kLibraryName);
    GGluTessellator(const GGluTessellator&) = delete;
    GGluTessellator& operator=(const GGluTessellator&) = delete;
    ~GGluTessellator();

    static GGluTessellator& shared();

    // Opens the library and looks up its ten entry points, once; true when all of them were found.
    bool gluLoad();
    bool isAvailable();

    // Empties the outputs, loads the library when not tried yet and tessellates when it is available;
    // failures, and a stop request seen between faces, leave the outputs empty. Without a combiner,
    // vertices made where contours cross are appended to points. Always -1: callers read the outputs.
    int tessellateFacesGuarded(const Array<int>& faces, PointArray& points, const Array<int>* remap,
                               Array<int>& triangles, Array<int>* faceMap, GTessCombiner* combiner,
                               const std::atomic<bool>* stop = nullptr, GluContour holes = GluContour::interior);
    // The same with the library already loaded (nothing happens otherwise). Returns 0.
    int tessellateFaces(const Array<int>& faces, PointArray& points, const Array<int>* remap,
                        Array<int>& triangles, Array<int>* faceMap, GTessCombiner* combiner,
                        const std::atomic<bool>* stop = nullptr, GluContour holes = GluContour::interior);

private:
    struct Tessellator;
    using CallbackFunction = void (*)();
    struct EntryPoints {
        Tessellator* (*newTess)() = nullptr;
        void (*deleteTess)(Tessellator*) = nullptr;
        void (*tessCallback)(Tessellator*, uint32_t, CallbackFunction) = nullptr;
        void (*beginPolygon)(Tessellator*, void*) = nullptr;
        void (*beginContour)(Tessellator*) = nullptr;
        void (*nextContour)(Tessellator*, uint32_t) = nullptr;
        void (*endContour)(Tessellator*) = nullptr;
        void (*endPolygon)(Tessellator*) = nullptr;
        void (*tessVertex)(Tessellator*, double*, void*) = nullptr;
        void (*tessNormal)(Tessellator*, double, double, double) = nullptr;
    };

    class TessellatorObject;

    bool loadLocked();
    // The entry points when the library is available.
    bool entryPoints(EntryPoints& out);

    std::mutex mutex_;
    std::string libraryName_;
    bool tried_ = false;
    bool available_ = false;
    DynamicLibrary library_;
    EntryPoints glu_;
};

// The process's tessellator.
bool gluLoad();
int tessellateFacesGuarded(const Array<int>& faces, PointArray& points, const Array<int>* remap,
                           Array<int>& triangles, Array<int>* faceMap, GTessCombiner* combiner,
                           const std::atomic<bool>* stop = nullptr, GluContour holes = GluContour::interior);
int tessellateFaces(const Array<int>& faces, PointArray& points, const Array<int>* remap, Array<int>& triangles,
                    Array<int>* faceMap, GTessCombiner* combiner, const std::atomic<bool>* stop = nullptr,
                    GluContour holes = GluContour::interior);
