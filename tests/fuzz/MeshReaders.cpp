// Bytes through the OBJ reader and both STL forms: the first byte picks OBJ (0), STL as given (1) or binary
// STL behind a header of its own (2); the rest is the file. Every Shape read must hold a face set whose
// indexes lie inside its points.
#include "FuzzSupport.h"

#include "formats/GvSTLParser.h"
#include "io/GMemoryStreams.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/shape/GvShape.h"
#include "vrml/GvScene.h"

#include <cstddef>
#include <cstdint>
#include <string>

int fuzzMeshReaders(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int32_t kind = data[0] % 3;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (kind == 2) {
        const uint32_t count = static_cast<uint32_t>(bytes.size() / 50);
        bytes = std::string(80, '\0') + std::string(reinterpret_cast<const char*>(&count), 4) + bytes;
    }
    GvNodeHandle held(new GvScene);
    auto& scene = static_cast<GvScene&>(*held);
    fuzzsupport::QuietReporter reporter;
    GvSTLParser reader;
    reader.reporter = &reporter;
    scene.prepareReader(reader);
    GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (kind == 0)
        reader.readOBJ(&stream, L"/nonexistent/fuzz.obj");
    else
        reader.readSTL(&stream);

    for (int32_t i = 0; i < scene.children.getCount(); ++i) {
        auto* shape = rtCast<GvShape>(scene.children.get1Value(i));
        fuzzsupport::check(shape != nullptr, "a child that is not a Shape");
        auto* faces = rtCast<GvIndexedFaceSet>(shape->geometry.getValue());
        fuzzsupport::check(faces != nullptr, "a Shape without its face set");
        auto* coord = rtCast<GvCoordinate>(faces->coord.getValue());
        const int32_t points = coord != nullptr ? coord->point.getCount() : 0;
        for (int32_t k = 0; k < faces->coordIndex.getCount(); ++k)
            fuzzsupport::check(faces->coordIndex[k] >= -1 && faces->coordIndex[k] < points, "an index past the points");
    }
    return 0;
}
