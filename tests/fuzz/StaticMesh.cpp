// Mesh file bytes through the StaticMesh reader, then the derived data a drawn shell needs.
#include "FuzzSupport.h"

#include "geometry/GShell.h"
#include "geometry/GStaticMeshFile.h"
#include "io/GMemoryStreams.h"
#include "vrml/GvNode.h"

#include <cstddef>
#include <cstdint>

int fuzzStaticMesh(const uint8_t* data, size_t size)
{
    GStreamOnByteArray source(data, static_cast<uint32_t>(size));
    GvNodeHandle held;
    if (FAILED(readStaticMeshFile(source, static_cast<int64_t>(size), held)))
        return 0;
    auto& shell = static_cast<GShell&>(*held.get());
    shell.getFaceCount();
    shell.boundingBox();
    shell.getNormals();
    Array<int32_t> triangles;
    Array<int32_t> faceMap;
    shell.triangulate(triangles, faceMap, false);
    return 0;
}
