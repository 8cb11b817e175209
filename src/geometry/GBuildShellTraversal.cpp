#include "geometry/GBuildShellTraversal.h"

#include "geometry/GShell.h"

RT_DEFINE_TYPE(GBuildShellTraversal, GGeometryTraversal)

GBuildShellTraversal::GBuildShellTraversal()
{
    visitGeometry = true;
}

int32_t GBuildShellTraversal::visit(GNode& node)
{
    auto* shell = rtCast<GShell>(&node);
    if (shell == nullptr)
        return node.doBuildShell(*this);
    // A plain shell is its own plain form; other shells convert into a new one, which goes after the merge,
    // or have none.
    GvNode* plain = shell->asType(GShell::classType(), true);
    const GvNodeHandle converted(plain != shell ? plain : nullptr);
    return mergeShell(rtCast<GShell>(plain)) ? 0 : -1;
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
