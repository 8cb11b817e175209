#pragma once

// One particle or spark of a Particles node: a plain record on the node's live list, or on its free list
// for reuse.

#include <cstdint>

#include "base/GPoint.h"
#include "base/Rotation.h"

struct GParticle {
    static constexpr int32_t kParticle = 0;
    static constexpr int32_t kSpark = 1;

    GParticle* next = nullptr;
    int32_t kind = kParticle;
    float radius = 0.0f;
    Point3<float> position{};
    Point3<float> velocity{};
    // From (0, -1, 0) to the velocity; kept only while the node aligns quads with the motion.
    Quaternation orientation{0.0, 0.0, 0.0, 1.0};
    Point3<float> birthPosition{};
    Point3<float> birthVelocity{};
    double birthTime = 0.0;
    double lifeTime = 0.0;
    // Seconds of age before the fade begins.
    float fadeThreshold = 0.0f;
    // 1 at birth, down to 0.
    float fade = 1.0f;
    Point4<float> color{};
    Point4<float> fadeColor{};
    // Squared distance to the viewer, for drawing far particles first.
    float sortKey = 0.0f;

    // fadeColor x (1 - fade) + color x fade, channel by channel.
    Point4<float> displayedColor() const
    {
        const float keep = 1.0f - fade;
        return {fadeColor.x * keep + color.x * fade, fadeColor.y * keep + color.y * fade,
                fadeColor.z * keep + color.z * fade, fadeColor.w * keep + color.w * fade};
    }
};
