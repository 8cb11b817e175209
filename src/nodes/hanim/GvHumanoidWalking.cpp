#include <algorithm>
#include <cmath>
#include <cwctype>
#include <numbers>
#include <string>
#include <unordered_set>
#include <vector>

#include "nodes/geometry3d/GvSphere.h"
#include "nodes/hanim/GvHumanoid.h"
#include "nodes/hanim/GvJoint.h"
#include "nodes/interpolation/GvPositionInterpolator.h"
#include "nodes/picking/GvRayHitInfo.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvScene.h"

// The humanoid's procedural walking: bone matching by name, the step cycle on the browser's reference
// clock, foot targets found by pick rays into "environment", and the two-bone leg solver. Matrices are
// row-vector matrices: a x b applies a first.

namespace {

using Vec = Point3<float>;
constexpr float kPi = std::numbers::pi_v<float>;

Vec row(const Matrix& m, int r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

Matrix fromRows(const Vec& a, const Vec& b, const Vec& c)
{
    Matrix out;
    out.setRows(a, b, c);
    return out;
}

// The rotation part of a matrix with unit rows.
Matrix orientationOf(const Matrix& m)
{
    return fromRows(row(m, 0).normalized(), row(m, 1).normalized(), row(m, 2).normalized());
}

Matrix transposed(const Matrix& m)
{
    Matrix out;
    out.setTranspose(m);
    return out;
}

Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix out;
    out.setProduct(a, b);
    return out;
}

Matrix rotationX(float angle)
{
    Matrix out;
    out.setRotationX(angle);
    return out;
}

Matrix rotationAbout(const Vec& axis, float angle)
{
    Matrix out;
    out.setAxisAngle(axis, static_cast<double>(angle));
    return out;
}

Vec throughPoint(const Matrix& m, const Vec& p)
{
    Vec out{};
    m.transformPoint(p, out);
    return out;
}

Vec throughVector(const Matrix& m, const Vec& v)
{
    Vec out{};
    m.transformVector(v, out);
    return out;
}

// The joint's "rotation" as a matrix.
Matrix jointOrientation(const GvJoint& joint)
{
    const Rotation& r = joint.rotation.getValue();
    return rotationAbout(Vec{r.x, r.y, r.z}, r.angle);
}

// Applies an orientation to the joint with its center and translation kept.
void setOrientation(GvJoint& joint, const Matrix& orientation)
{
    const Vec center = joint.center.getValue();
    const Vec translation = joint.translation.getValue();
    joint.setMatrix(orientation);
    joint.center.setValue(center);
    joint.translation.setValue(translation);
}

// The orientation rebuilt from its angles about x, y and z, each changed by the caller.
template <class Change>
void changeAngles(GvJoint& joint, Change change)
{
    Vec scale{}, shear{}, angles{}, translation{};
    jointOrientation(joint).decompose(scale, shear, angles, translation);
    change(angles);
    Matrix rebuilt;
    rebuilt.setEuler(angles.x, angles.y, angles.z);
    setOrientation(joint, rebuilt);
}

void setRotationX(GvJoint& joint, float angle)
{
    joint.rotation.setValue(Rotation{1.0f, 0.0f, 0.0f, angle});
}

std::wstring lowerName(GvJoint& joint)
{
    const wchar_t* text = joint.name.getValue().text();
    std::wstring name = text != nullptr ? text : L"";
    if (name.empty() && joint.getName().text() != nullptr)
        name = joint.getName().text();
    for (wchar_t& unit : name)
        unit = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(unit)));
    return name;
}

// The bone record a lower-cased name stands for, -1 for none. forMatrices: every name holding "spine" is
// the spine.
int32_t boneIndexFor(const std::wstring& name, bool forMatrices)
{
    const auto has = [&name](const wchar_t* part) { return name.find(part) != std::wstring::npos; };
    const auto sided = [&has](int32_t bone) {
        if (has(L"r_"))
            return bone + GvHumanoid::kRight;
        return has(L"l_") ? bone + GvHumanoid::kLeft : -1;
    };
    static constexpr std::pair<const wchar_t*, int32_t> kSided[] = {
        {L"thigh", GvHumanoid::kThigh}, {L"calf", GvHumanoid::kCalf}, {L"foot", GvHumanoid::kFoot},
        {L"pelvis", -1}, {L"toe", GvHumanoid::kToe}, {L"tip", GvHumanoid::kTip},
        {L"upperarm", GvHumanoid::kUpperArm}, {L"forearm", GvHumanoid::kForearm},
    };
    for (const auto& [part, bone] : kSided) {
        if (has(part))
            return bone < 0 ? GvHumanoid::kPelvis : sided(bone);
    }
    if (forMatrices)
        return has(L"spine") ? GvHumanoid::kSpine : -1;
    if (has(L"spine3") || has(L"spine2"))
        return -1;
    if (has(L"spine1"))
        return GvHumanoid::kSpine1;
    return has(L"spine") ? GvHumanoid::kSpine : -1;
}

// Visits the joints below root depth first, each once and within the traversal level limit; visit(joint,
// parent result) answers what the joint's children receive.
template <class Value, class Visit>
void walkJoints(GvJoint& root, const Value& start, Visit visit)
{
    struct Entry {
        GvJoint* joint;
        Value parent;
        int32_t depth;
    };
    std::vector<Entry> pending{{&root, start, 0}};
    std::unordered_set<GvJoint*> seen;
    while (!pending.empty()) {
        Entry entry = pending.back();
        pending.pop_back();
        if (!seen.insert(entry.joint).second)
            continue;
        const Value value = visit(*entry.joint, entry.parent);
        if (entry.depth + 1 >= GTraversal::kDefaultMaxDepth)
            continue;
        const GvMFNode& children = entry.joint->children;
        for (int32_t i = children.getCount() - 1; i >= 0; --i) {
            GvNode* child = children.get1Value(i);
            if (auto* joint = rtCast<GvJoint>(child != nullptr ? child->getEffectiveNode(true) : nullptr))
                pending.push_back({joint, value, entry.depth + 1});
        }
    }
}

}  // namespace

GvJoint* GvHumanoid::rootJoint() const
{
    return rtCast<GvJoint>(root_.get());
}

GvJoint* GvHumanoid::boneJoint(int32_t index) const
{
    return rtCast<GvJoint>(bones_[index].joint.get());
}

GvPositionInterpolator* GvHumanoid::pathInterpolator() const
{
    GvNode* node = pinterpolator.getValue();
    return rtCast<GvPositionInterpolator>(node != nullptr ? node->getEffectiveNode(true) : nullptr);
}

Point3<float> GvHumanoid::pathPoint(double fraction) const
{
    GvPositionInterpolator* path = pathInterpolator();
    if (path == nullptr)
        return {0.0f, 0.0f, 0.0f};
    path->evaluate(static_cast<float>(fraction));
    return path->value.getValue();
}

int32_t GvHumanoid::nextRandom()
{
    // The classic linear congruential sequence, the Humanoid's own so that worlds do not share it.
    randomState_ = randomState_ * 1103515245u + 12345u;
    return static_cast<int32_t>((randomState_ / 65536u) % 32768u);
}

void GvHumanoid::matchBone(GvJoint& joint)
{
    const int32_t index = boneIndexFor(lowerName(joint), false);
    if (index >= 0)
        bones_[index].joint.set(&joint);
}

void GvHumanoid::matchBones(GvJoint& root)
{
    unlinkJoints();
    walkJoints(root, 0, [this](GvJoint& joint, int32_t) {
        matchBone(joint);
        joint.setHumanoid(this);
        linkedJoints_.emplace_back(&joint);
        return 0;
    });
}

void GvHumanoid::storeBoneMatrix(GvJoint& joint, const Matrix& global)
{
    const int32_t index = boneIndexFor(lowerName(joint), true);
    if (index >= 0)
        bones_[index].global = global;
}

void GvHumanoid::computeBoneMatrices(GvJoint& root, const Matrix& parent)
{
    walkJoints(root, parent, [this](GvJoint& joint, const Matrix& above) {
        const Matrix global = product(joint.getMatrix(), above);
        storeBoneMatrix(joint, global);
        return global;
    });
}

void GvHumanoid::initWalking()
{
    if (initialised_)
        return;
    initialised_ = true;
    GvNode* first = skeleton.getCount() > 0 ? skeleton.get1Value(0) : nullptr;
    auto* root = rtCast<GvJoint>(first);
    GvBrowserServices* services = getBrowser();
    if ((isAutoWalk.getValue() && pathInterpolator() == nullptr) || environment.getValue() == nullptr ||
        root == nullptr || services == nullptr) {
        walkingState_ = kOff;
        return;
    }
    root_.set(root);
    capturedSpeed_ = speed.getValue();
    if (isAutoWalk.getValue()) {
        const Vec start = pathPoint(0.0);
        root->translation.setValue(Vec{start.x, heightCorrection.getValue(), start.z});
        const GvPositionInterpolator& path = *pathInterpolator();
        const int32_t count = std::min(path.key.getCount(), path.keyValue.getCount());
        double length = 0.0;
        for (int32_t i = 1; i < count; ++i)
            length += static_cast<double>((path.keyValue[i] - path.keyValue[i - 1]).length());
        pathDuration_ = length / static_cast<double>(capturedSpeed_);
    }
    currentTime_ = pathStart_ = previousTime_ = stepStart_ = services->getClockTime();
    matchBones(*root);
}

void GvHumanoid::makeEndEffectors()
{
    GvBrowserServices* services = getBrowser();
    GvScene* scene = services != nullptr ? services->getScene() : nullptr;
    if (scene == nullptr)
        return;
    GvNodeHandle sphere(new GvSphere);
    static_cast<GvSphere&>(*sphere).radius.setValue(0.02f);
    const Vec colours[2] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    for (int32_t i = 0; i < 2; ++i) {
        auto* material = new GvMaterial;
        material->diffuseColor.setValue(colours[i]);
        material->emissiveColor.setValue(colours[i]);
        auto* appearance = new GvAppearance;
        appearance->material.setValue(material);
        auto* shape = new GvShape;
        shape->appearance.setValue(appearance);
        shape->geometry.setValue(sphere.get());
        auto* marker = new GvTransform;
        markers_[i].set(marker);
        marker->children.append(shape);
        scene->addRootNode(marker);
    }
}

void GvHumanoid::resetFeetFromPath()
{
    const Vec start = pathPoint(0.0);
    for (int32_t leg = 0; leg < 2; ++leg) {
        const GvJoint* foot = boneJoint(kFoot + leg);
        legs_[leg].foot = Vec{start.x, foot != nullptr ? foot->center.getValue().y : start.y, start.z};
        legs_[leg].stepStart = legs_[leg].stepTarget = legs_[leg].foot;
        legs_[leg].lift = Vec{0.0f, 0.0f, 0.0f};
    }
}

void GvHumanoid::setUpWalking()
{
    if (showEndEffectors.getValue())
        makeEndEffectors();
    for (int32_t bone : {kThigh, kCalf, kFoot, kToe}) {
        if (boneJoint(bone + kRight) == nullptr || boneJoint(bone + kLeft) == nullptr) {
            walkingState_ = kOff;
            return;
        }
    }
    GvJoint* root = rootJoint();
    if (boneJoint(kPelvis) == nullptr || root == nullptr) {
        walkingState_ = kOff;
        return;
    }
    computeBoneMatrices(*root, renderMatrix_);
    for (int32_t leg = 0; leg < 2; ++leg) {
        Leg& state = legs_[leg];
        const GvJoint& foot = *boneJoint(kFoot + leg);
        if (pathInterpolator() != nullptr) {
            const Vec start = pathPoint(0.0);
            state.foot = Vec{start.x, foot.center.getValue().y, start.z};
        } else {
            // Without a path the feet start where their joints stand.
            state.foot = throughPoint(bones_[kFoot + leg].global, foot.center.getValue());
        }
        state.stepStart = state.stepTarget = state.foot;
        state.lift = Vec{0.0f, 0.0f, 0.0f};
        state.groundNormal = Vec{0.0f, 1.0f, 0.0f};

        const auto centre = [this](int32_t bone) { return boneJoint(bone)->center.getValue(); };
        bones_[kThigh + leg].length = (centre(kCalf + leg) - centre(kThigh + leg)).length();
        bones_[kCalf + leg].length = (centre(kFoot + leg) - centre(kCalf + leg)).length();
        const float footLength = (centre(kToe + leg) - centre(kFoot + leg)).length();
        bones_[kFoot + leg].length = footLength;
        state.pitch = footLength > 0.0f
                          ? std::asin(std::clamp((centre(kFoot + leg).y - centre(kToe + leg).y) / footLength, -1.0f,
                                                 1.0f))
                          : 0.0f;
        state.toe = throughPoint(bones_[kToe + leg].global, centre(kToe + leg));
        if (boneJoint(kTip + leg) != nullptr) {
            bones_[kToe + leg].length = (centre(kTip + leg) - centre(kToe + leg)).length();
            state.tip = throughPoint(bones_[kTip + leg].global, centre(kTip + leg));
        } else {
            // Without a tip joint the tip is the toe.
            state.tip = state.toe;
        }
    }
    direction_ = Vec{0.0f, 0.0f, 1.0f};
}

bool GvHumanoid::findFootTarget(int32_t leg)
{
    GvJoint* root = rootJoint();
    GvBrowserServices* services = getBrowser();
    if (root == nullptr || services == nullptr)
        return false;
    GvNode* ground = environment.getValue();
    if (ground == nullptr)
        return false;
    const float length = stepSize.getValue();
    const float phase = phase_;
    Matrix orientation;
    Vec base{};
    if (isAutoWalk.getValue()) {
        const double ahead = 1.5 * length / capturedSpeed_ + currentTime_ - pathStart_;
        base = pathPoint(ahead / pathDuration_);
        const Vec before = pathPoint((ahead - 0.5) / pathDuration_);
        orientation = rotationAbout(Vec{0.0f, 1.0f, 0.0f}, std::atan2(base.x - before.x, base.z - before.z));
    } else {
        orientation = root->getMatrix();
        base = root->translation.getValue() + direction_ * (length * (1.5f - phase));
    }
    const Vec side = row(orientation, 0) * (bones_[kCalf + leg].length * 0.1f);
    const Vec point = leg == kRight ? base - side : base + side;
    const float height = root->translation.getValue().y + root->center.getValue().y;

    GvNodeHandle hit;
    for (int32_t k = 0; k <= 10 && !hit; ++k) {
        const float top = height - 0.1f * static_cast<float>(k);
        for (int32_t attempt = 0; attempt <= 10 && !hit; ++attempt) {
            float jitter[4];
            for (float& value : jitter)
                value = attempt == 0 ? 0.0f : static_cast<float>(nextRandom() % 100 - 50) * 0.01f * 0.1f;
            if (attempt == 0) {
                for (int32_t draw = 0; draw < 4; ++draw)
                    nextRandom();
            }
            const Vec from{point.x + jitter[0], top, point.z + jitter[1]};
            const Vec to{point.x + jitter[2], top - 1.0f, point.z + jitter[3]};
            GvNodeHandle record(new GvRayHitInfo);
            record->setBrowser(services);
            if (static_cast<GvRayHitInfo&>(*record).pickBetween(*services, from, to, ground))
                hit = std::move(record);
        }
    }
    if (!hit)
        return false;
    const auto& info = static_cast<const GvRayHitInfo&>(*hit);
    const Vec normal = info.hitNormal.getValue();
    legs_[leg].groundNormal = normal.length() <= 1.0f ? normal : Vec{0.0f, 1.0f, 0.0f};
    if (phase == 0.0f)
        legs_[leg].stepStart = legs_[leg].stepTarget;
    legs_[leg].stepTarget = info.hitPoint.getValue();
    return true;
}

bool GvHumanoid::findTarget()
{
    targetFound_ = findFootTarget(movingLeg());
    if (!targetFound_) {
        // The step is held: time at its start, the feet where they stand.
        currentTime_ = stepStart_;
        for (Leg& state : legs_)
            state.stepTarget = state.stepStart;
    }
    return targetFound_;
}

void GvHumanoid::walkStep()
{
    GvJoint* root = rootJoint();
    GvBrowserServices* services = getBrowser();
    if (walkingState_ != kWalking || root == nullptr || services == nullptr)
        return;
    const float length = stepSize.getValue();
    const double now = services->getClockTime();
    previousTime_ = currentTime_;
    currentTime_ = now;
    const double stepTime = static_cast<double>(length) / static_cast<double>(capturedSpeed_);
    float phase = static_cast<float>((now - stepStart_) / stepTime);
    // A step of no length (or no number) starts again at once.
    if (!(phase >= 0.0f))
        phase = 0.0f;
    else if (phase > 2.0f)
        phase = 1.0f;
    frameTurn_ = turn.getValue();

    bool restart = false;
    if (isAutoWalk.getValue() && now - pathStart_ > pathDuration_) {
        pathStart_ = stepStart_ = now;
        phase = 0.0f;
        const Vec start = pathPoint(0.0);
        root->translation.setValue(Vec{start.x, heightCorrection.getValue(), start.z});
        restart = true;
    } else if (phase == 0.0f || phase >= 1.0f || !targetFound_) {
        // Without ground under the last step's foot the same foot tries again.
        stepStart_ = now;
        phase = 0.0f;
    }
    phase_ = phase;

    if (phase == 0.0f) {
        if (targetFound_ || restart)
            swing_ = static_cast<uint8_t>(swing_ ^ 1);
        legs_[standingLeg()].lift = Vec{0.0f, 0.0f, 0.0f};
        if (!findTarget())
            return;
        if (restart) {
            legs_[standingLeg()].toe = legs_[movingLeg()].toe;
            legs_[standingLeg()].tip = legs_[movingLeg()].tip;
            resetFeetFromPath();
        }
    }

    if (isAutoWalk.getValue()) {
        const double elapsed = now - pathStart_;
        const Vec p1 = pathPoint(elapsed / pathDuration_);
        const Vec p0 = pathPoint((elapsed - 0.5) / pathDuration_);
        Vec t = root->translation.getValue();
        root->translation.setValue(Vec{p1.x, t.y, p1.z});
        direction_ = (p1 - p0).normalized();
        float a = std::atan2(direction_.x, direction_.z);
        if (std::fabs(a - heading_) > kPi)
            heading_ += heading_ < 0.0f ? 2.0f * kPi : -2.0f * kPi;
        heading_ = 0.9f * heading_ + 0.1f * a;
        root->rotation.setValue(Rotation{0.0f, 1.0f, 0.0f, heading_});
    } else {
        if (frameTurn_ != 0.0f && phase != 0.0f) {
            const float angle = root->rotation.getValue().angle;
            root->rotation.setValue(Rotation{0.0f, 1.0f, 0.0f, angle + frameTurn_});
            direction_ = row(root->getMatrix(), 2);
            if (!findTarget())
                return;
        }
        if (phase > previousPhase_) {
            Vec t = root->translation.getValue();
            const float advance = length * (phase - previousPhase_);
            root->translation.setValue(Vec{t.x + direction_.x * advance, t.y, t.z + direction_.z * advance});
        }
    }

    moveUpperBody(phase);
    moveFoot(movingLeg(), phase);
    Vec t = root->translation.getValue();
    root->translation.setValue(Vec{t.x, rootHeight(standingLeg(), phase), t.z});
    computeBoneMatrices(*root, renderMatrix_);
    solveLeg(standingLeg(), phase);
    solveLeg(movingLeg(), phase);
    if (showEndEffectors.getValue()) {
        for (int32_t i = 0; i < 2; ++i) {
            if (auto* marker = rtCast<GvTransform>(markers_[i].get()))
                marker->translation.setValue(legs_[i].foot);
        }
    }
    previousPhase_ = phase;
}

void GvHumanoid::moveFoot(int32_t leg, float phase)
{
    GvJoint* root = rootJoint();
    if (root == nullptr)
        return;
    const float length = stepSize.getValue();
    Vec c{};
    if (isAutoWalk.getValue()) {
        const double at = currentTime_ - pathStart_ + (phase - 0.5) * length / capturedSpeed_;
        c = pathPoint(at / pathDuration_);
    } else {
        c = root->translation.getValue() + direction_ * (length * (phase - 0.5f));
    }
    const Vec side = row(root->getMatrix(), 0) * (bones_[kCalf + leg].length * 0.1f);
    const Vec neutral = leg == kRight ? c - side : c + side;
    Leg& state = legs_[leg];
    const float g = 4.0f * phase;
    const Vec p = g < 1.0f ? (state.stepStart + (state.stepTarget - state.stepStart) * phase) * (1.0f - g) + neutral * g
                           : neutral;
    state.foot = Vec{p.x,
                     state.stepStart.y + (state.stepTarget.y - state.stepStart.y) * phase +
                         0.1f * std::sin(kPi * phase),
                     p.z};
    if (phase == 0.0f)
        legs_[1 - leg].foot = legs_[1 - leg].stepTarget;
}

float GvHumanoid::rootHeight(int32_t leg, float phase) const
{
    const GvJoint* root = rootJoint();
    if (root == nullptr)
        return 0.0f;
    const float a = legs_[leg].foot.y;
    const float b = legs_[1 - leg].foot.y;
    const float target = (a + b) / 2.0f - std::fabs(a - b) / 2.0f * root->center.getValue().y +
                         heightCorrection.getValue();
    return target * phase + root->translation.getValue().y * (1.0f - phase);
}

void GvHumanoid::moveUpperBody(float phase)
{
    const float c = std::cos(kPi * phase);
    const bool swinging = swing_ != 0;
    GvJoint* pelvis = boneJoint(kPelvis);
    GvJoint* spine = boneJoint(kSpine);
    if (pelvis != nullptr) {
        const Vec t = pelvis->translation.getValue();
        pelvis->translation.setValue(Vec{t.x, 0.025f * std::cos(2.0f * kPi * (phase - 0.5f)), t.z});
        if (spine != nullptr) {
            changeAngles(*spine, [&](Vec& angles) {
                angles.y = swinging ? 0.1f * c : -0.1f * c;
                angles.z = swinging ? 0.05f * c : -0.05f * c;
            });
        }
    }

    const float length = stepSize.getValue();
    const float a = 0.4f * length * std::cos(kPi * phase);
    const float b = 0.2f * length * std::cos(kPi * (phase - 0.3f));
    const float sign = swinging ? 1.0f : -1.0f;
    const std::pair<int32_t, float> arms[] = {
        {kUpperArm + kRight, -a * sign}, {kUpperArm + kLeft, a * sign},
        {kForearm + kRight, -b * sign - 0.2f}, {kForearm + kLeft, b * sign - 0.2f},
    };
    for (const auto& [bone, angle] : arms) {
        if (GvJoint* joint = boneJoint(bone))
            setRotationX(*joint, angle);
    }

    const float d = legs_[movingLeg()].stepTarget.y - legs_[standingLeg()].stepTarget.y;
    const float q = phase * phase;
    for (int32_t bone : {kSpine, kSpine1}) {
        if (GvJoint* joint = boneJoint(bone)) {
            changeAngles(*joint, [&](Vec& angles) {
                angles.x = d > 0.0f ? (1.0f - q) * angles.x + q * d : (1.0f - q) * angles.x;
            });
        }
    }
}

void GvHumanoid::solveLeg(int32_t leg, float phase)
{
    GvJoint* thigh = boneJoint(kThigh + leg);
    GvJoint* calf = boneJoint(kCalf + leg);
    GvJoint* foot = boneJoint(kFoot + leg);
    GvJoint* toe = boneJoint(kToe + leg);
    if (thigh == nullptr || calf == nullptr || foot == nullptr || toe == nullptr || boneJoint(kPelvis) == nullptr)
        return;
    Leg& state = legs_[leg];
    const bool standing = leg == standingLeg();
    const Vec footCentre = foot->center.getValue();
    const Vec toeCentre = toe->center.getValue();
    const float rise = footCentre.y - toeCentre.y;
    const float footLength = bones_[kFoot + leg].length;
    const float toeLength = bones_[kToe + leg].length;
    const float along = std::hypot(toeCentre.x - footCentre.x, toeCentre.z - footCentre.z);
    const Matrix footGlobal = orientationOf(bones_[kFoot + leg].global);
    const Vec footUp = row(footGlobal, 1);
    const float g = std::min(2.0f * phase, 1.0f);

    // 1. Where the ankle goes.
    Matrix turnedFoot = footGlobal;
    if (standing && phase <= 0.5f) {
        state.lift = (footUp * (1.0f - g) + state.groundNormal * g) * rise;
    } else if (standing) {
        const Matrix toeTurned =
            product(rotationX(phase - 0.5f + state.pitch), orientationOf(bones_[kToe + leg].global));
        const Vec forward = row(toeTurned, 2);
        state.lift = state.toe - forward.normalized() * footLength - state.foot;
        state.tip = state.toe + forward * toeLength;
    } else if (phase < 0.2f) {
        Matrix toeTurned = orientationOf(bones_[kToe + leg].global);
        if (phase > previousPhase_) {
            const Matrix roll = rotationX(5.0f * (phase - previousPhase_));
            turnedFoot = product(roll, turnedFoot);
            toeTurned = product(roll, toeTurned);
        }
        const Vec rolledToe = state.tip - row(toeTurned, 2) * toeLength;
        state.lift = rolledToe - row(turnedFoot, 2) * along + row(turnedFoot, 1) * rise - state.foot;
    } else {
        const float h = (phase - 0.2f) * 1.25f;
        state.lift = state.lift * (1.0f - h) + footUp * (rise * h);
    }
    const Vec ankle = state.foot + state.lift;

    // 2. The hip's bend from the two bone lengths.
    const Vec hip = throughPoint(bones_[kThigh + leg].global, thigh->center.getValue());
    const Vec reach = ankle - hip;
    const float c = reach.length();
    const float a = bones_[kThigh + leg].length;
    const float b = bones_[kCalf + leg].length;
    float bend = 0.05f;
    if (c > 0.001f && a > 0.0f && a + b > c)
        bend = std::acos(std::clamp((a * a + c * c - b * b) / (2.0f * a * c), -1.0f, 1.0f));
    if (bend == 0.0f)
        bend = 0.05f;

    // 3. The thigh points at the ankle, bent.
    const Matrix pelvis = orientationOf(bones_[kPelvis].global);
    const Vec local = throughVector(transposed(pelvis), reach);
    const float thetaX = std::atan2(local.z, local.y);
    const float thetaZ = std::atan2(local.y, local.x) - kPi / 2.0f;
    Matrix rotateZ;
    rotateZ.setRotationZ(thetaZ);
    const Matrix thighOrientation = product(product(rotationX(-bend), rotationX(thetaX)), rotateZ);
    setOrientation(*thigh, thighOrientation);

    // 4. The knee closes the triangle.
    const Matrix thighGlobal = product(thighOrientation, pelvis);
    const Vec knee = hip - row(thighGlobal, 1) * a;
    const Vec down = (knee - ankle).normalized();
    const Vec first = row(thighGlobal, 0);
    const Matrix calfGlobal = fromRows(first, down, first.cross(down));
    setOrientation(*calf, product(calfGlobal, transposed(thighGlobal)));

    // 5. The foot.
    const Matrix fromCalf = transposed(calfGlobal);
    if (standing && phase <= 0.5f) {
        const Vec up = footUp * (1.0f - g) + state.groundNormal * g;
        const Vec side = up.cross(direction_).normalized();
        const Vec forward = side.cross(up);
        setOrientation(*foot, product(fromRows(side, up, forward), fromCalf));
        if (boneJoint(kTip + leg) != nullptr) {
            state.toe = state.stepTarget + forward * along;
            state.tip = state.stepTarget + forward * (along + toeLength);
        }
    } else if (standing) {
        const Vec v = (state.toe - ankle).normalized();
        const Vec w1 = v.cross(row(footGlobal, 0)).normalized();
        const Vec w2 = w1.cross(v).normalized();
        const Matrix turned = product(rotationX(-state.pitch), fromRows(w2, w1, v));
        setOrientation(*foot, product(turned, fromCalf));
    } else if (phase < 0.2f) {
        setOrientation(*foot, product(turnedFoot, fromCalf));
    } else if (phase < 0.5f) {
        const float k = 1.0f - std::min(2.0f * (phase - 0.2f), 1.0f);
        for (GvJoint* joint : {foot, toe}) {
            Rotation r = joint->rotation.getValue();
            r.angle *= k;
            joint->rotation.setValue(r);
        }
    } else {
        const Vec normal = throughVector(fromCalf, state.groundNormal);
        const float slope = std::atan2(normal.z, normal.y);
        if (slope < 0.0f)
            setOrientation(*foot, rotationX(2.0f * (phase - 0.5f) * slope));
    }
}
