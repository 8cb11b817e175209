#pragma once

// One texture unit's combine settings in the texture-stage vocabulary both back ends share: an operation
// and its arguments for colour and for alpha, bump-environment values, and the three-argument extras.
// Argument values: 0 diffuse, 1 current, 2 texture, 3 texture factor, 4 specular, 5 temporary,
// 6 constant; modifier bits kComplement and kAlphaReplicate. Operation values are those of
// GRenderState::textureOperationTable.

#include <cstdint>

struct GTextureStageRecord {
    static constexpr int32_t kArgDiffuse = 0;
    static constexpr int32_t kArgCurrent = 1;
    static constexpr int32_t kArgTexture = 2;
    static constexpr int32_t kArgFactor = 3;
    static constexpr int32_t kArgSpecular = 4;
    static constexpr int32_t kArgTemp = 5;
    static constexpr int32_t kArgConstant = 6;
    static constexpr int32_t kComplement = 0x10;
    static constexpr int32_t kAlphaReplicate = 0x20;

    static constexpr int32_t kOpDisable = 1;
    static constexpr int32_t kOpModulate = 4;
    static constexpr int32_t kOpBumpEnvMap = 22;
    static constexpr int32_t kOpBumpEnvMapLuminance = 23;
    // Operations above this take three arguments.
    static constexpr int32_t kOpLastTwoArgument = 24;

    // flags
    static constexpr int32_t kHasBump = 0x01;
    static constexpr int32_t kThreeArguments = 0x02;

    // The texture environment a back end without combiners falls back to (setTextureStageMode).
    static constexpr int32_t kEnvNone = -1;  // no mode word: modulate
    static constexpr int32_t kEnvModulate = 0;
    static constexpr int32_t kEnvDecal = 1;
    static constexpr int32_t kEnvBlend = 2;
    static constexpr int32_t kEnvAdd = 3;

    int32_t modeCode = 0;
    int32_t flags = 0;
    int32_t colorOp = kOpModulate;
    int32_t colorArg1 = kArgTexture;
    int32_t colorArg2 = kArgCurrent;
    int32_t alphaOp = kOpModulate;
    int32_t alphaArg1 = kArgTexture;
    int32_t alphaArg2 = kArgCurrent;
    float bumpMatrix[4] = {1.0f, 0.0f, 0.0f, 1.0f};  // 00, 01, 10, 11
    float luminanceScale = 1.0f;
    float luminanceOffset = 0.0f;
    int32_t colorArg0 = kArgCurrent;
    int32_t alphaArg0 = kArgCurrent;
    int32_t resultArg = kArgCurrent;
    int32_t constant = 0;

    void setDefaults() { *this = GTextureStageRecord(); }
    void setDefaultBump() { setBump(1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f); }
    // Matrix (s.x, s.y, t.x, t.y), luminance scale l.x and offset l.y.
    void setBump(float sx, float sy, float tx, float ty, float lx, float ly)
    {
        bumpMatrix[0] = sx;
        bumpMatrix[1] = sy;
        bumpMatrix[2] = tx;
        bumpMatrix[3] = ty;
        luminanceScale = lx;
        luminanceOffset = ly;
        flags |= kHasBump;
    }
    bool isBumpOp() const { return colorOp == kOpBumpEnvMap || colorOp == kOpBumpEnvMapLuminance; }
};
