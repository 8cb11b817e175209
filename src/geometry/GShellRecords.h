#pragma once

// The small records the shell family hands around: the format of one texture-coordinate set, one vertex in
// flat form, and the per-face and per-edge records derived from the face list. A vertex's indexes into the
// per-vertex arrays (ShellVertexIndexRecord) come with the draw view, which hands them to the back ends.

#include <cstdint>

#include "base/GPoint.h"
#include "traversal/GShellDrawData.h"

// One texture-coordinate set's layout, after the Direct3D 9 vertex element.
struct TexCoordSetFormat {
    static constexpr uint8_t kUsageTexCoord = 5;
    static constexpr uint8_t kUsageTangent = 6;

    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t componentType = 1;  // 0, 1, 2, 3: 1, 2, 3, 4 floats
    uint8_t method = 0;
    uint8_t usage = kUsageTexCoord;
    uint8_t usageIndex = 0;
};

// One vertex in flat form: position, normal, RGB colour and one coordinate per texture-coordinate set.
struct ShellVertexRecord {
    static constexpr int32_t kMaxTexCoordSets = GShellDrawData::kMaxTexCoordSets;

    Point3<float> position;
    Point3<float> normal;
    Point3<float> color;
    Point3<float> texCoords[kMaxTexCoordSets];
};

// The plane of one outer face: n . p + d = 0 for its unit normal n, and the two coordinate axes of the
// plane it projects onto best (bits 0-1 the first, bits 2-3 the second; 0 x, 1 y, 2 z).
struct FacePlaneRecord {
    float d;
    uint32_t axes;
};

// An edge (a < b) with the outer faces on either side; face2 is -1 for an edge with one face.
struct EdgeFaceRecord {
    int32_t a;
    int32_t b;
    int32_t face1;
    int32_t face2;
};

// out = wa a + wb b for position, normal (then normalised), colour and the first two texture coordinates.
void lerpVertexRecord(const ShellVertexRecord& a, const ShellVertexRecord& b, float wa, float wb,
                      ShellVertexRecord& out);
