#pragma once

// The ProceduralTexture node: an 8-bit image computed from a noise lattice, a gradient noise, a distance
// or a stripe function, coloured through a 256-entry ramp when colours or alphas are given. Each node owns
// its lattice and the generator of its values, so sessions that render at once share nothing.

#include <cstdint>
#include <vector>

#include "nodes/texturing/GvTexture.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GImageBuffer;

class GvProceduralTexture : public GvTexture {
    RT_DECLARE_TYPE(GvProceduralTexture);
    GV_DECLARE_FIELD_TABLE();

    // Generator codes of the mode words.
    static constexpr int32_t kModeNoise = 0;
    static constexpr int32_t kModeAbsNoise = 1;
    static constexpr int32_t kModeVeins = 2;
    static constexpr int32_t kModeRaw = 3;
    static constexpr int32_t kModeDistance = 4;
    static constexpr int32_t kModeX = 5;
    static constexpr int32_t kModeY = 6;
    static constexpr int32_t kModeTurbulence = 7;
    static constexpr int32_t kModeTile = 9;
    // The lattice holds at most this many values; a larger one fails like a refused image.
    static constexpr int64_t kMaxLatticeValues = int64_t{1} << 24;

    GvProceduralTexture();

    // The code of a mode word (exact comparison); anything else is NOISE.
    static int32_t modeCode(const GString& word);

    // The image into buffer (one byte a pixel, or RGBA when the ramp has alpha); the allocation's result,
    // negative when the image or the lattice is refused. A depth above 1 writes the first slice.
    int32_t generate(GImageBuffer& buffer);
    // Generates and makes the device texture from the image (from the empty image when generation failed).
    int32_t load(GTraversal& traversal) override;
    // Applies a usable texture; otherwise loads first and adds 0x20.
    int32_t apply(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    // Any field change makes the next use generate again.
    int32_t fieldChanged(GvField* field) override;

    // The lattice's value at (x, y, z), coordinates masked into it; 0 without a lattice.
    float latticeValue(int64_t x, int64_t y, int64_t z) const;
    // Cubic-convolution lattice noise in [-1, 1].
    float noise3(float x, float y, float z) const;

    GvSFString format;
    GvSFInt32 pixelWidth;
    GvSFInt32 pixelHeight;
    GvSFInt32 pixelDepth;
    GvSFString mode;
    // The "parameter" field: gain, octaves, roughness and frequency factor (the base's word list is not
    // in this node's table).
    GvMFFloat generatorParameters;
    GvSFVec3f scale;
    GvMFColor color;
    GvMFFloat alpha;

private:
    // Builds the lattice for these dimensions unless it has them; false when it would be too large.
    bool prepareLattice(int32_t width, int32_t height, int32_t depth);
    // The 256 ramp entries as four floats each into the buffer's float palette; false without memory.
    bool fillPalette(GImageBuffer& buffer);

    int32_t latticeWidth_ = 0;
    int32_t latticeHeight_ = 0;
    int32_t latticeDepth_ = 0;
    std::vector<float> lattice_;
    // The image's device bytes, held against the world's budget while the node has its texture.
    GvBudgetCharge imageCharge_;
};
