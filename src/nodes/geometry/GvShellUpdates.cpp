/*
 * Puts changed colours, normals or texture coordinates into a geometry node's built shell. Each
 * public function wraps its change in a callback and hands it to apply, which decides whether the
 * shell is changed, dropped or not there yet, and then marks the node for redraw or invalidates
 * it. The callbacks run before apply returns, so they can capture their arguments by reference.
 */
#include "nodes/geometry/GvShellUpdates.h"

#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"

namespace {

int32_t apply(GvGeometryNode& node, const GvShellUpdate& how, const std::function<bool(GShell&)>& install)
{
    GShell* shell = node.getShell();
    if (shell == nullptr) {
        if (how.redrawOnly)
            node.setRedraw();
        return 1;
    }
    // With rebuild set, install is not called at all. A dropped shell always invalidates the node,
    // even under redrawOnly, and the shell pointer must not be used after setShell.
    if (how.rebuild || !install(*shell)) {
        node.setShell(nullptr);
        node.invalidate();
        return 0;
    }
    shell->addAttributes(GShell::kAttributeDynamic);
    if (how.redrawOnly)
        node.setRedraw();
    else
        node.invalidate();
    return 1;
}

// Expects rgb or rgba to be set, which updateColors checks first; rgb wins if both are. Without
// face indexes the colours are handed over as a plain list; with six indexes and three colours,
// both counts are passed along.
void installFaceColors(GShell& shell, const GvColorValues& colors)
{
    shell.countFaces();
    if (colors.faceIndex == nullptr || colors.faceIndex->isEmpty()) {
        if (colors.rgb != nullptr)
            shell.copyFaceColors(colors.count, colors.rgb);
        else
            shell.copyFaceColorsRGBA(colors.count, colors.rgba);
    } else if (colors.rgb != nullptr) {
        shell.setFaceColorsIndexed(colors.faceIndex->getCount(), colors.faceIndex->data(), colors.count, colors.rgb);
    } else {
        shell.setFaceColorsRGBAIndexed(colors.faceIndex->getCount(), colors.faceIndex->data(), colors.count,
                                       colors.rgba);
    }
}

}  // namespace

namespace gvupdate {

int32_t updateColors(GvGeometryNode& node, const GvShellUpdate& how, const GvColorValues& colors)
{
    return apply(node, how, [&](GShell& shell) {
        // All four arrays are emptied first, so a switch from RGB to RGBA or from vertex to face
        // colours leaves no old array behind.
        shell.copyColors(0, nullptr);
        shell.copyColorsRGBA(0, nullptr);
        shell.copyFaceColors(0, nullptr);
        shell.copyFaceColorsRGBA(0, nullptr);
        if (colors.rgb == nullptr && colors.rgba == nullptr)
            return true;
        if (colors.perFace)
            installFaceColors(shell, colors);
        else if (colors.rgb != nullptr)
            shell.copyColors(colors.count, colors.rgb);
        else
            shell.copyColorsRGBA(colors.count, colors.rgba);
        return true;
    });
}

int32_t updateNormals(GvGeometryNode& node, const GvShellUpdate& how, const GvNormalValues& normals)
{
    // Leaves the built shell untouched and the node unmarked. It also keeps null data from
    // reaching setNormals below.
    if (node.getShell() != nullptr && normals.data == nullptr && !how.rebuild)
        return 0;
    return apply(node, how, [&](GShell& shell) {
        // A recomputation still pending from a change of vertices or faces would overwrite them.
        shell.update();
        shell.setNormals(normals.count, normals.data, normals.normalise);
        return true;
    });
}

int32_t updateTexCoords(GvGeometryNode& node, const GvShellUpdate& how, const std::function<bool(GShell&)>& install)
{
    return apply(node, how, install);
}

}  // namespace gvupdate
