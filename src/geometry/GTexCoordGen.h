#pragma once

// What a shell asks of the generator that produces one of its texture-coordinate sets. Generator nodes
// implement it; the shell borrows the generator and never deletes it.

#include <cstdint>

class GGeometryTraversal;
class GShell;

class GTexCoordGen {
public:
    // Bits of generate's answer.
    static constexpr int32_t kRestoreAfterDrawing = 0x1;
    static constexpr int32_t kGenerateAgain = 0x2;

    // Fills the shell's set (or sets up the render state for it) before the shell is drawn.
    virtual int32_t generate(GGeometryTraversal& traversal, GShell& shell, int32_t set) = 0;
    // Undoes generate's render-state settings after drawing.
    virtual void restore(GGeometryTraversal& traversal, int32_t set) = 0;

protected:
    GTexCoordGen() = default;
    ~GTexCoordGen() = default;
    GTexCoordGen(const GTexCoordGen&) = default;
    GTexCoordGen& operator=(const GTexCoordGen&) = default;
};
