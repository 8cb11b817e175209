#pragma once

// Shells drawn through the OpenGL back end as the render state's drawShell draws them: a drawer over the
// shell's draw view, made when the test draws so that it sees the shell as it stands.

#include "geometry/GShell.h"
#include "geometry/GShellDrawView.h"
#include "device/opengl/GglRenderState.h"
#include "device/opengl/GglShellDrawer.h"

namespace gltest {

class ShellDrawing {
public:
    ShellDrawing(GShell& shell, GglRenderState& gl) : view_(shell), drawer_(gl, view_) {}

    GglShellDrawer* operator->() { return &drawer_; }

private:
    GShellDrawView view_;
    GglShellDrawer drawer_;
};

// Every pass through the render state's one shell operation; its answer.
inline int32_t drawShell(GShell& shell, GglRenderState& gl, GGeometryTraversal& traversal)
{
    GShellDrawView view(shell);
    return gl.drawShell(traversal, view);
}

}  // namespace gltest
