#pragma once

// The draw view of one shell, as the render hook hands it to the render state: the shell's arrays as they
// stand, refreshed after every operation that derives data (normals, index lists, edges) through the shell.
// Lives only while the shell is drawn; the shell must not change meanwhile except through the view.
// The view of a borrowed part shows the parent's arrays through the part's window of vertices, with the
// part's faces, index list, edges and device buffer.

#include "traversal/GShellDrawData.h"

class GShell;
class GShellPart;

class GShellDrawView final : public GShellDrawData {
public:
    explicit GShellDrawView(GShell& shell);
    GShellDrawView(GShell& shell, GShellPart& part);

    void computeNormals() override;
    void computeFaceNormals() override;
    void buildIndexList(int32_t kind) override;
    void clearIndexList() override;
    void buildEdges() override;
    int32_t findSilhouetteEdges(const Point3<float>& eye, bool allBoundary, Array<int32_t>& pairs) override;
    const BBox& boundingBox() override;
    void bufferCurrent() override;

private:
    void refresh();

    GShell& shell_;
    GShellPart* part_ = nullptr;
};
