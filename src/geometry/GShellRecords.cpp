#include "geometry/GShellRecords.h"

void lerpVertexRecord(const ShellVertexRecord& a, const ShellVertexRecord& b, float wa, float wb,
                      ShellVertexRecord& out)
{
    out.position = a.position * wa + b.position * wb;
    out.normal = (a.normal * wa + b.normal * wb).normalize();
    out.color = a.color * wa + b.color * wb;
    out.texCoords[0] = a.texCoords[0] * wa + b.texCoords[0] * wb;
    out.texCoords[1] = a.texCoords[1] * wa + b.texCoords[1] * wb;
}
