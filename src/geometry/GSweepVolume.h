#pragma once

// The volume the avatar sweeps along a requested motion, as a shell: a capsule of the collision radius from
// the eye down to the step height (an ellipsoid for a short avatar), at the start of the motion (copy A)
// and at a fraction of it ahead (copy B), joined by bands of triangles along the capsule's silhouette.
// Both copies are made from one template of 38 points on the unit sphere; the owner chooses which template
// triangles, edges and turn points face the motion and sets the sizes and placement. A collision test
// builds the shell once and then only moves copy B for each fraction it tries.
//
// The shell handed to buildShell and setSweepFraction borrows the volume's face and vertex lists: it must
// not be used past the volume's next regeneration or its destruction.

#include <array>
#include <cstdint>
#include <vector>

#include "base/GPoint.h"

class GShell;

class GSweepVolume {
public:
    static constexpr int32_t kTemplatePoints = 38;
    // Cap height over cap width.
    static constexpr float kCapAspect = 1.34f;
    // The smallest displacement of copy B.
    static constexpr double kMinimumDisplacement = 1e-6;

    // The template points, on the unit sphere to three decimals.
    static const std::array<Point3<float>, kTemplatePoints> kTemplate;

    // Template point indexes.
    struct Triangle {
        int32_t a;
        int32_t b;
        int32_t c;
        friend bool operator==(const Triangle&, const Triangle&) = default;
    };
    struct Edge {
        int32_t a;
        int32_t b;
    };
    // The vertical placement of the two caps: centres o1 (top) and o2 (bottom) and the vertical scale v.
    struct CapLayout {
        float top;
        float bottom;
        float scale;
    };
    // -1 where a template point has no vertex.
    using IndexMap = std::array<int32_t, kTemplatePoints>;

    // Inputs, set by the owner.
    std::vector<Triangle> topA;
    std::vector<Triangle> topB;
    std::vector<Triangle> bottomA;
    std::vector<Triangle> bottomB;
    // Join copy B's top and bottom caps.
    std::vector<Edge> middleEdges;
    // Join copy A's top (bottom) cap to copy B's.
    std::vector<Edge> topSweepEdges;
    std::vector<Edge> bottomSweepEdges;
    // Where the silhouette passes from one cap to the other; -1 when absent.
    int32_t turnPoint1 = -1;
    int32_t turnPoint2 = -1;
    // Height above the feet, step height and collision radius.
    float height = 1.6f;
    float stepHeight = 0.75f;
    float radius = 0.25f;
    // Rotation about the vertical axis, radians.
    float heading = 0.0f;
    // True: only the offset follows the heading; false: the matrix, then the offset.
    bool simplePlacement = true;
    // Columns C0, C1, C2.
    std::array<float, 9> matrix = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // The eye point.
    Point3<float> offset{0.0f, 0.0f, 0.0f};
    // Unit direction and length of the motion.
    Point3<float> motionDirection{0.0f, 0.0f, 0.0f};
    float motionLength = 0.0f;
    // Set by the owner when the lists or sizes, the placement, or anything else changed.
    bool templateChanged = true;
    bool placementChanged = true;
    bool placementRequested = false;

    // Regenerates what is stale and gives the shell the face list (borrowed).
    void buildShell(GShell& shell);
    // Moves copy B to the fraction of the motion and gives the shell the vertices (borrowed).
    void setSweepFraction(float fraction, GShell& shell);
    // Vertices, triangles and face list from the template and the lists.
    void generate();
    // Heading and placement applied to both copies.
    void placeVertices();
    // Each triangle rotated, keeping its orientation, to start at its smallest index; repeats dropped.
    void canonicalizeTriangles();
    // The same over any list.
    static void canonicalize(std::vector<Triangle>& triangles);

    // The caps' layout for the current sizes.
    CapLayout capLayout() const;

    // Outputs.
    // Copy A's vertices, then copy B's: unplaced, placed, and placed with copy B moved.
    const std::vector<Point3<float>>& localVertices() const { return local_; }
    const std::vector<Point3<float>>& placedVertices() const { return placed_; }
    const std::vector<Point3<float>>& outputVertices() const { return output_; }
    int32_t copyACount() const { return copyACount_; }
    const IndexMap& topMapA() const { return a1_; }
    const IndexMap& bottomMapA() const { return a2_; }
    const IndexMap& topMapB() const { return b1_; }
    const IndexMap& bottomMapB() const { return b2_; }
    const std::vector<Triangle>& triangles() const { return triangles_; }
    // (3, a, b, c) per triangle.
    const std::vector<int32_t>& faceList() const { return faces_; }

private:
    void addVertices(const std::vector<Triangle>& list, IndexMap& map, float capOffset, const CapLayout& layout);
    // Appends (map[i], map[j], map[k]) when the three exist.
    void emit(const IndexMap& first, int32_t i, const IndexMap& second, int32_t j, const IndexMap& third,
              int32_t k);

    std::vector<Point3<float>> local_;
    std::vector<Point3<float>> placed_;
    std::vector<Point3<float>> output_;
    int32_t copyACount_ = 0;
    IndexMap a1_{};
    IndexMap a2_{};
    IndexMap b1_{};
    IndexMap b2_{};
    std::vector<Triangle> triangles_;
    std::vector<int32_t> faces_;
};
