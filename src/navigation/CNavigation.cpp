#include "navigation/CNavigation.h"

#include <cmath>
#include <cwctype>
#include <string>
#include <string_view>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "traversal/GCamera.h"

namespace {

struct ModeName {
    std::wstring_view name;
    int32_t mode;
};

constexpr ModeName kModeNames[] = {
    {L"none", CNavigation::kModeNone},   {L"walk", CNavigation::kModeWalk},
    {L"fly", CNavigation::kModeFly},     {L"slide", CNavigation::kModeSlide},
    {L"rotate", CNavigation::kModeRotate}, {L"examine", CNavigation::kModeExamine},
    {L"pan", CNavigation::kModePan},
};

std::wstring lowered(const GString& text)
{
    std::wstring out(text.text(), static_cast<size_t>(text.length()));
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

bool hasDirection(const Point3<float>& v)
{
    const float length = v.length();
    return length > 0.0f && std::isfinite(length);
}

}  // namespace

void CNavigation::setRotationCenter(const Point3<float>& point)
{
    rotationCenter = point;
    centerExplicit = true;
}

void CNavigation::pickRotationCenter()
{
    if (camera == nullptr || camera->worldBox.isEmpty())
        return;
    rotationCenter = (camera->worldBox.minimum + camera->worldBox.maximum) * 0.5f;
    centerExplicit = false;
}

void CNavigation::setType(const GString& type)
{
    std::wstring name = lowered(type);
    constexpr std::wstring_view kRestricted = L"_restricted";
    bool restricted = false;
    if (name.size() > kRestricted.size() &&
        std::wstring_view(name).substr(name.size() - kRestricted.size()) == kRestricted) {
        name.resize(name.size() - kRestricted.size());
        restricted = true;
    }
    if (name == L"any")
        return;
    for (const ModeName& entry : kModeNames) {
        if (entry.name != name)
            continue;
        if (!locked) {
            mode = entry.mode;
            effectiveMode = entry.mode;
        }
        if (restricted || entry.mode == kModeNone)
            everyModeAllowed = false;
        return;
    }
}

CNavigation::MotionSlot& CNavigation::slotAt(int32_t index)
{
    if (static_cast<size_t>(index) >= slots_.size())
        slots_.resize(static_cast<size_t>(index) + 1);
    MotionSlot& slot = slots_[static_cast<size_t>(index)];
    slot.used = true;
    return slot;
}

int32_t CNavigation::acquireMotionSlot()
{
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].used) {
            slots_[i] = MotionSlot{};
            slots_[i].used = true;
            return static_cast<int32_t>(i);
        }
    }
    slots_.emplace_back().used = true;
    return static_cast<int32_t>(slots_.size() - 1);
}

void CNavigation::releaseMotionSlot(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= slots_.size())
        return;
    if (static_cast<size_t>(index) + 1 == slots_.size())
        slots_.pop_back();
    else
        slots_[static_cast<size_t>(index)] = MotionSlot{};
}

void CNavigation::setMoveInput(float x, float y, float z, int32_t slot)
{
    if (slot < 0)
        return;
    slotAt(slot).move.set(x, y, z);
    if (x != 0.0f || y != 0.0f || z != 0.0f)
        awake = true;
}

void CNavigation::setRotateInput(float yaw, float pitch, float roll, int32_t slot)
{
    if (slot < 0)
        return;
    slotAt(slot).rotate.set(yaw, pitch, roll);
    if (yaw != 0.0f || pitch != 0.0f || roll != 0.0f)
        awake = true;
}

void CNavigation::setOrbitInput(float phi, float omega, int32_t slot)
{
    if (slot < 0)
        return;
    slotAt(slot).orbit.set(phi, omega);
    if (phi != 0.0f || omega != 0.0f)
        awake = true;
}

void CNavigation::setOrientation(const Rotation& orientation)
{
    if (camera == nullptr)
        return;
    const float distance = (camera->target - camera->eye).length();
    Matrix turn;
    turn.setAxisAngle(Point3<float>{orientation.x, orientation.y, orientation.z}, orientation.angle);
    Point3<float> direction{};
    Point3<float> up{};
    turn.transformVector(Point3<float>{0.0f, 0.0f, -1.0f}, direction);
    turn.transformVector(Point3<float>{0.0f, 1.0f, 0.0f}, up);
    if (!hasDirection(direction) || !hasDirection(up))
        return;
    camera->target = camera->eye + direction.normalized() * (distance > 0.0f ? distance : 1.0f);
    camera->up = up.normalized();
    camera->invalidate();
    awake = true;
}

void CNavigation::straighten()
{
    if (camera == nullptr)
        return;
    const Point3<float> view = camera->target - camera->eye;
    const float distance = view.length();
    Point3<float> level{view.x, 0.0f, view.z};
    if (!hasDirection(level) || !(distance > 0.0f))
        return;
    camera->target = camera->eye + level.normalized() * distance;
    camera->up.set(0.0f, 1.0f, 0.0f);
    camera->invalidate();
    awake = true;
}

void CNavigation::setThirdPersonView(const Point3<float>& offset)
{
    thirdPersonOffset = offset;
    thirdPersonView = offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f;
}

void CNavigation::animateMoveTo(const Point3<float>& point, double duration)
{
    moveToRequested = true;
    moveToPoint = point;
    moveToDuration = duration;
    awake = true;
}

void CNavigation::animateOrientTo(const Point3<float>& point, double duration)
{
    orientToRequested = true;
    orientToPoint = point;
    orientToDuration = duration;
    awake = true;
}
