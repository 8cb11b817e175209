#pragma once

// The Humanoid node: a Transform holding a skeleton of Joints and a skin of shapes that share its skin
// Coordinate (and Normal). Each frame in which it is drawn or measured it deforms the skin from the rest
// pose by the joints' weighted matrices, and, given an environment to walk on, it walks by itself: it moves
// its root joint, places the feet on the ground found by downward pick rays, bends the legs and swings the
// arms (GvHumanoidWalking.cpp).

#include <cstdint>
#include <vector>

#include "base/Array.h"
#include "base/GPoint.h"
#include "base/Matrix.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/hanim/GHumanoidBone.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GvJoint;
class GvPositionInterpolator;

class alignas(16) GvHumanoid : public GvTransform {
    RT_DECLARE_TYPE(GvHumanoid);
    GV_DECLARE_FIELD_TABLE();

    // The bone records: the sided kinds (right at the even index, left at the odd one), then the three
    // single ones.
    enum Bone : int32_t {
        kThigh = 0,
        kCalf = 2,
        kFoot = 4,
        kUpperArm = 6,
        kForearm = 8,
        kToe = 10,
        kTip = 12,
        kPelvis = 14,
        kSpine = 15,
        kSpine1 = 16,
        kBoneCount = 17,
    };
    static constexpr int32_t kRight = 0;
    static constexpr int32_t kLeft = 1;
    // Walking states.
    static constexpr int32_t kNotStarted = -1;
    static constexpr int32_t kOff = 0;
    static constexpr int32_t kWalking = 1;

    GvHumanoid();
    ~GvHumanoid() override;

    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    // Segments, Sites, Joints, viewpoints, the skin Coordinate and Normal and metadata to their fields; any
    // other child node to the skin; anything else is refused.
    bool addChild(GvNode* child) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;
    // Asks for a redraw; 1.
    int32_t tick(double time) override;

    // Deforms the skin and walks skeleton and skin; then the walking step.
    void skinAndTraverse(GTraversal& traversal);

    // Walking.
    void initWalking();
    void matchBones(GvJoint& root);
    void setUpWalking();
    void walkStep();
    void computeBoneMatrices(GvJoint& root, const Matrix& parent);
    bool findFootTarget(int32_t leg);
    void moveFoot(int32_t leg, float phase);
    float rootHeight(int32_t leg, float phase) const;
    void moveUpperBody(float phase);
    void solveLeg(int32_t leg, float phase);

    int32_t walkingState() const { return walkingState_; }
    // The leg (kRight or kLeft) that moves in the current step, and when the step started.
    int32_t movingLegIndex() const { return movingLeg(); }
    double stepStartTime() const { return stepStart_; }
    const GHumanoidBone& bone(int32_t index) const { return bones_[index]; }
    // The rest pose as first captured; empty until then.
    const PointArray& restCoordinates() const { return restCoords_; }
    const PointArray& restNormals() const { return restNormals_; }

    GvMFNode& skeleton = children;
    GvMFString info;
    GvMFNode joints;
    GvSFString name;
    GvMFNode segments;
    GvMFNode sites;
    GvMFNode skin;
    GvSFNode skinCoord;
    GvSFNode skinNormal;
    GvSFString version;
    GvMFNode viewpoints;
    GvSFBool isAutoWalk;
    GvSFNode pinterpolator;
    GvSFNode environment;
    GvSFFloat turn;
    GvSFFloat speed;
    GvSFFloat stepSize;
    GvSFBool showEndEffectors;
    GvSFFloat heightCorrection;

private:
    int32_t setFraction(GvField* value);
    int32_t setJoints(GvField* value);
    int32_t setSkeleton(GvField* value);
    int32_t setSkinCoord(GvField* value);
    int32_t setSkinNormal(GvField* value);

    // Each node of list through the traversal, with path links naming list when path is set.
    static int32_t walkList(GTraversal& traversal, GvMFNode& list, bool path);
    // The skeleton, then the skin, as they stand.
    int32_t walkSkeletonAndSkin(GTraversal& traversal);

    // Walking helpers (GvHumanoidWalking.cpp).
    struct Leg {
        Point3<float> foot{0.0f, 0.0f, 0.0f};
        Point3<float> stepStart{0.0f, 0.0f, 0.0f};
        Point3<float> stepTarget{0.0f, 0.0f, 0.0f};
        Point3<float> groundNormal{0.0f, 1.0f, 0.0f};
        Point3<float> lift{0.0f, 0.0f, 0.0f};
        Point3<float> toe{0.0f, 0.0f, 0.0f};
        Point3<float> tip{0.0f, 0.0f, 0.0f};
        float pitch = 0.0f;
    };
    GvJoint* rootJoint() const;
    GvJoint* boneJoint(int32_t index) const;
    GvPositionInterpolator* pathInterpolator() const;
    Point3<float> pathPoint(double fraction) const;
    int32_t nextRandom();
    int32_t movingLeg() const { return 1 - swing_; }
    int32_t standingLeg() const { return swing_; }
    void makeEndEffectors();
    void matchBone(GvJoint& joint);
    // The joints linked to this Humanoid forget it.
    void unlinkJoints();
    void storeBoneMatrix(GvJoint& joint, const Matrix& global);
    void resetFeetFromPath();
    // findFootTarget for the moving leg; without a target the step is held. Whether one was found.
    bool findTarget();

    PointArray restCoords_;
    PointArray restNormals_;
    PointArray deformedCoords_;
    PointArray deformedNormals_;
    bool skinnedThisFrame_ = false;

    GHumanoidBone bones_[kBoneCount];
    GvNodeHandle root_;
    // The joints whose link names this Humanoid, held so that they outlive it.
    std::vector<GvNodeHandle> linkedJoints_;
    GvNodeHandle markers_[2];
    Leg legs_[2];
    Matrix renderMatrix_;
    Point3<float> direction_{0.0f, 0.0f, 1.0f};
    double currentTime_ = 0.0;
    double pathStart_ = 0.0;
    double previousTime_ = 0.0;
    double stepStart_ = 0.0;
    double pathDuration_ = 0.0;
    float heading_ = 0.0f;
    float capturedSpeed_ = 1.0f;
    float frameTurn_ = 0.0f;
    float previousPhase_ = 0.0f;
    float phase_ = 0.0f;
    int32_t walkingState_ = kNotStarted;
    uint32_t randomState_ = 1;
    uint8_t swing_ = 0;
    bool initialised_ = false;
    // Cleared until the first step finds ground, so that walking starts with a step.
    bool targetFound_ = false;
};
