#include "geometry/GBuildShellTraversal.h"

#include "geometry/GShell.h"

RT_DEFINE_TYPE(GBuildShellTraversal, GGeometryTraversal)

namespace {

// The plain form of a shell: a GShell is its own. The other shell classes have none yet.
const GShell* plainShellOf(const GShell& shell)
{
    return shell.getType() == GShell::classType() ? &shell : nullptr;
}

}  // namespace

GBuildShellTraversal::GBuildShellTraversal()
{
    visitGeometry = true;
}

int32_t GBuildShellTraversal::visit(GNode& node)
{
    if (const auto* shell = rtCast<GShell>(&node))
        return mergeShell(plainShellOf(*shell)) ? 0 : -1;
    return node.doBuildShell(*this);
}

GShell* GBuildShellTraversal::outputShell() const
{
    return static_cast<GShell*>(output_.get());
}

bool GBuildShellTraversal::mergeShell(const GShell* shell)
{
    if (shell == nullptr)
        return false;
    if (!output_) {
        output_.set(new GShell);
        GShell& output = *outputShell();
        output.vertices.reserve(kReservedVertices);
        output.normals.reserve(kReservedVertices);
        output.texCoords[0].reserve(kReservedVertices);
        output.faces.reserve(kReservedFaceEntries);
    }
    const Matrix* matrix = getMatrix();
    if (matrix != nullptr && matrix->kind == Matrix::kIdentity)
        matrix = nullptr;
    return outputShell()->appendShell(*shell, (mergeFlags & kMergeVertices) != 0, matrix) == 0;
}
