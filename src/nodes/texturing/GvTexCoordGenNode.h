#pragma once

// The base of the texture-coordinate generator nodes: a node in a geometry's texCoord field (or in a
// MultiTextureCoordinate entry) that produces its set each time the shell is drawn, by the render state
// where the device can (GRenderState::generateTexCoords) and otherwise in software into
// the shell's set. The mode word chooses the method, parameter carries its numbers.

#include <cstdint>

#include "geometry/GTexCoordGen.h"
#include "nodes/geometry/GvGeometryAttribute.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GRenderState;

class GvTexCoordGenNode : public GvGeometryAttribute, public GTexCoordGen {
    RT_DECLARE_TYPE(GvTexCoordGenNode);
    GV_DECLARE_FIELD_TABLE();

    // Answer bits beside GTexCoordGen's: the mode read positions or copied vertex data, or normals.
    static constexpr int32_t kReadsVertices = 0x4;
    static constexpr int32_t kFromNormals = 0x8;
    // Unrecognised mode word.
    static constexpr int32_t kUnknownMode = -1;

    ~GvTexCoordGenNode() override;

    // 0 for a set at or above the render state's units; the render state's generation where it can,
    // else the software path; -1 for a mode word no path knows.
    int32_t generate(GGeometryTraversal& traversal, GShell& shell, int32_t set) override;
    // Switches the device's generation for the set's unit off again.
    void restore(GGeometryTraversal& traversal, int32_t set) override;
    // The device generation off: 1, or 0 when the unit does not exist or the state has no generation.
    int32_t disable(GGeometryTraversal& traversal, int32_t set);

    int32_t fieldChanged(GvField* field) override;

    GvSFString mode;
    GvMFFloat parameter;

protected:
    GvTexCoordGenNode();
    // The extension node (TextureCoordGen) knows a few more words than the X3D one.
    virtual bool extendedModes() const = 0;

private:
    int32_t generateByRenderState(GGeometryTraversal& traversal, GRenderState& state, int32_t set);
    int32_t generateInSoftware(GGeometryTraversal& traversal, GShell& shell, int32_t set);
    int32_t generateTangents(GShell& shell, int32_t set, bool expanded);
};
