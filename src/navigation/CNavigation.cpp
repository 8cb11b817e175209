/*
 * Holds the state of the camera navigation: the selected and the effective mode, the motion slots
 * with their speeds and increments, and pending animation requests. Mode changes set ground and
 * gravity switches, then the cursor, then tell the host. Input methods write into a slot and call
 * wake when a value is large enough to matter, which stops unlocked animations and asks for a
 * redraw. Slot 0 is made by the constructor and receives the increments of the add...Delta
 * methods; other slots are handed out by index. Most notifications are skipped while host or
 * player is null.
 */
#include "navigation/CNavigation.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>
#include <string>
#include <string_view>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "navigation/INavigationHost.h"
#include "traversal/GCamera.h"
#include "vrml/GvBrowserServices.h"

namespace {

struct TypeName {
    std::wstring_view name;
    int32_t code;
};

// Searched in order, first match wins; 29 is walk or game by the browser's game-walk switch.
constexpr int32_t kWalkOrGame = 29;
// Several names share a code, and order matters for the way back: modeName(5) finds "examine"
// before "orbit". Code 1 gives "walk_classic", because the "walk" row carries 29.
constexpr TypeName kTypeNames[] = {
    {L"select", 24},      {L"none", 0},          {L"examine", 5},       {L"orbit", 5},
    {L"rotate", 4},       {L"pan", 6},           {L"game", 7},          {L"zoom", 16},
    {L"roll", 9},         {L"walk_classic", 1},  {L"walk", kWalkOrGame}, {L"plane", 1},
    {L"slide", 3},        {L"slide2d", 17},      {L"fly", 2},           {L"fly_plane", 2},
    {L"follow", 8},       {L"lens", 15},         {L"lookat", 12},       {L"jump", 12},
    {L"geo_examine", 18}, {L"geo_examine_alt", 19}, {L"geo_fly", 20},   {L"geo_fly_alt", 21},
    {L"geo_walk", 22},    {L"geo_walk_alt", 23}, {L"<Invalid>", 0},
};

struct ChannelName {
    std::wstring_view name;
    int speed;
    int increment;  // an increment double when `geo` is set
    bool geo;
};

// Speeds and increments are ordered differently, so each row keeps both indices: radius is speed
// 10 but increment 8, while alpha is speed 8 and increment 9. For the geo rows the second index
// counts in the separate array of doubles.
constexpr ChannelName kChannels[] = {
    {L"x", 0, 0, false},        {L"y", 1, 1, false},       {L"z", 2, 2, false},
    {L"yaw", 3, 3, false},      {L"pitch", 4, 4, false},   {L"roll", 5, 5, false},
    {L"phi", 6, 6, false},      {L"omega", 7, 7, false},   {L"alpha", 8, 9, false},
    {L"beta", 9, 10, false},    {L"radius", 10, 8, false}, {L"zoom", 11, 11, false},
    {L"yawR", 12, 12, false},   {L"pitchR", 13, 13, false}, {L"phiR", 14, 14, false},
    {L"omegaR", 15, 15, false}, {L"rhoR", 16, 16, false},  {L"a", 19, 19, false},
    {L"b", 20, 20, false},      {L"lat", 21, 0, true},     {L"lon", 22, 1, true},
    {L"elev", 23, 2, true},     {L"azimuth", 24, 3, true}, {L"altitude", 25, 4, true},
    {L"geox", 26, 5, true},     {L"geoz", 27, 6, true},
};

const ChannelName* findChannel(const GString& name)
{
    const std::wstring_view text(name.text() != nullptr ? name.text() : L"", static_cast<size_t>(name.length()));
    // Names are compared exactly, unlike the navigation types, which are lowered first.
    for (const ChannelName& channel : kChannels)
        if (channel.name == text)
            return &channel;
    return nullptr;
}

std::wstring lowered(const GString& text)
{
    std::wstring out(text.text() != nullptr ? text.text() : L"", static_cast<size_t>(text.length()));
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

bool hasDirection(const Point3<float>& v)
{
    // A zero or NaN length fails the first test and an infinite one the second, so a vector that
    // passes can be normalized.
    const float length = v.length();
    return length > 0.0f && std::isfinite(length);
}

// 0.00001 wakes the navigation, 0.000005 does not; NaN compares false and does not either.
bool wakes(double value) { return std::fabs(value) >= 9e-6; }

struct ModeRow {
    const wchar_t* message;  // null: no message
    int ground;              // 1 on, 0 off, -1 unchanged (groundFollowing and groundDetection)
    int gravity;             // likewise
    bool level;              // level the view if ground is below
};

ModeRow modeRow(int32_t code)
{
    switch (code) {
    case 0: return {L"Navigation mode is now NONE.", 0, -1, false};
    case 1: return {L"Navigation mode is now WALK.", 1, 1, true};
    case 2: return {L"Navigation mode is now FLY.", 0, 0, false};
    case 3: return {L"Navigation mode is now SLIDE.", 1, 0, false};
    case 4: return {L"Navigation mode is now ROTATE.", 0, 0, false};
    case 5: return {L"Navigation mode is now EXAMINE.", 0, 0, false};
    case 6: return {L"Navigation mode is now PAN.", 1, 0, false};
    case 7: return {L"Navigation mode is now GAME.", 1, 1, true};
    case 8: return {L"Navigation mode is now FOLLOW.", 1, 0, false};
    case 12: return {L"Navigation mode is now BEAM TO.", 0, 0, false};
    case 16: return {L"Navigation mode is now ZOOM.", 0, 0, false};
    case 17: return {L"Navigation mode is now SLIDE.", 1, 0, true};
    default: return {nullptr, -1, -1, false};
    }
}

}  // namespace

CNavigation::CNavigation()
{
    slots_.reserve(2);
    // resetMotion clears slots_.front(), so the first slot has to exist before it is called.
    slots_.emplace_back().used = true;
    resetMotion();
    resetDynamics();
}

CNavigation::~CNavigation() = default;

void CNavigation::wake()
{
    // Fresh input takes over from an animation under way, except from one that is locked.
    for (size_t i = 0; i < 2; ++i)
        if (!animations[i].locked)
            animations[i].active = false;
    idle = false;
    inputChanged = true;
    if (player != nullptr)
        player->setRedraw();
}

int32_t CNavigation::lookupType(const GString& name) const
{
    const std::wstring text = lowered(name);
    for (const TypeName& entry : kTypeNames) {
        if (entry.name != text)
            continue;
        // The table's 29 is resolved here and never returned, so callers see only a real mode code
        // or -1.
        if (entry.code == kWalkOrGame)
            return host != nullptr && host->isGameWalk() ? kModeGame : kModeWalk;
        return entry.code;
    }
    return -1;
}

GString CNavigation::modeName(int32_t code)
{
    for (const TypeName& entry : kTypeNames)
        if (entry.code == code)
            return GString(std::wstring(entry.name).c_str());
    return GString();
}

uint32_t CNavigation::cursorFlag() const
{
    // An armed beam-to overrides the mode and shows the same flag as mode 12.
    if (beamToArmed)
        return 0x200000;
    switch (effectiveMode) {
    case 1: case 22: case 23: return 0x10000;
    case 3: case 17: case 21: return 0x20000;
    case 4: case 5: case 18: case 19: return 0x40000;
    case 2: case 20: return 0x80000;
    case 6: return 0x100000;
    case 12: return 0x200000;
    case 8: return 0x400000;
    case 16: return 0x800000;
    case 10: return 0x1000000;
    case 7: return 0x2000000;
    case 11: return alternateSubState == -1 ? 0x20000u : alternateSubState == 1 ? 0x100000u : 0x4000000u;
    default: return 0;
    }
}

void CNavigation::updateCursor()
{
    if (host == nullptr)
        return;
    // The low 16 bits belong to other cursor states and are kept; the mode flags all lie above
    // them. With 0x40004 set, changing to fly gives 0x80004.
    host->setCursorFlags((host->getCursorFlags() & 0xFFFFu) | cursorFlag());
}

void CNavigation::applyModeRow(int32_t code, bool report)
{
    const ModeRow row = modeRow(code);
    if (row.ground >= 0) {
        groundFollowing = row.ground != 0;
        groundDetection = row.ground != 0;
        // Cleared whether ground following goes on or off, so an earlier ground contact does not
        // carry over into the new mode.
        onGround = false;
    }
    if (row.gravity >= 0)
        gravity = row.gravity != 0;
    if (row.level)
        levelPending = true;
    if (report && row.message != nullptr && host != nullptr)
        host->reportMessage(2, GString(row.message));
}

void CNavigation::setMode(int32_t code, bool report)
{
    // A locked mode ignores the request altogether: no state changes and the host hears nothing.
    if (modeLocked)
        return;
    mode = code;
    effectiveMode = code;
    applyModeRow(code, report);
    if (mode == kModeFollow)
        followTargetPending = true;
    updateCursor();
    if (host != nullptr) {
        host->notifyModeChanged(effectiveMode, mode);
        host->publishNavigationMode(modeName(mode));
    }
}

void CNavigation::setEffectiveMode(int32_t code)
{
    // Changes only the mode in effect. The selected mode, the ground and gravity switches and the
    // published name stay, so setAlternateMode can return to the selected mode later.
    if (modeLocked)
        return;
    effectiveMode = code;
    if (code == kModeFollow)
        followTargetPending = true;
    updateCursor();
    if (host != nullptr)
        host->notifyModeChanged(effectiveMode, mode);
}

bool CNavigation::setType(const GString& type)
{
    std::wstring text = lowered(type);
    modeChangeAllowed = text != L"none";
    int32_t code = lookupType(GString(text.c_str()));
    constexpr std::wstring_view kRestricted = L"_restricted";
    // For "walk_restricted" the first lookup gives -1; cutting the 11 characters of the suffix
    // leaves "walk", which is looked up again. The restriction forbids later mode changes but not
    // this one. A text that begins with the suffix has no name in front of it and is not cut.
    const size_t at = text.find(kRestricted);
    if (at != std::wstring::npos && at >= 1) {
        modeChangeAllowed = false;
        text.resize(text.size() - kRestricted.size());
        code = lookupType(GString(text.c_str()));
    }
    if (text == L"none") {
        modeChangeAllowed = false;
        setMode(kModeNone, false);
        return true;
    }
    // "any" is not in the type table, so its code is still -1 here and has to be chosen before the
    // test below.
    if (text == L"any") {
        modeChangeAllowed = true;
        code = host != nullptr && host->isGameWalk() ? kModeGame : kModeWalk;
    }
    if (code < 0)
        return false;
    setMode(code, false);
    return true;
}

void CNavigation::setAlternateMode(bool on)
{
    // Motion built up under one mode must not run on under the other; repeating the current state
    // leaves it alone.
    if (on != alternateActive)
        resetMotion();
    alternateActive = on;
    if (on) {
        int32_t alternate = effectiveMode;
        // Chosen from the selected mode, not the effective one, so a second call with true gives
        // the same result instead of moving on: slide (3) becomes walk (1) and stays there. Modes
        // without a row keep the effective mode.
        switch (mode) {
        case 1: alternate = 11; break;
        case 3: alternate = 1; break;
        case 6: alternate = 3; break;
        case 4: case 5: alternate = 10; break;
        case 2: case 12: alternate = 3; break;
        case 8: alternate = 6; break;
        case 18: alternate = 19; break;
        case 20: alternate = 21; break;
        case 22: alternate = 23; break;
        default: break;
        }
        setEffectiveMode(alternate);
    } else {
        setEffectiveMode(mode);
        groundFollowing = true;
        panAnchor.valid = false;
    }
    alternateSubState = 0;
}

void CNavigation::setDragDirection(int32_t direction)
{
    alternateSubState = direction;
    // Mode 11 is the only one whose cursor depends on the direction: -1, 1 and anything else give
    // three different flags.
    if (effectiveMode == kModeWalkAlternate)
        updateCursor();
}

void CNavigation::setSpeed(float s)
{
    speed = s;
    translationSpeed = speedUnit * s;
    const double ds = s;
    // Rotation grows more slowly than translation: with s to the power 0.75 up to 6, and with its
    // square root above. The factors make the two curves meet, as both give about 6.001 at 6.
    const double g = ds > 6.0 ? 2.45 * std::sqrt(ds) : 1.5654 * std::sqrt(ds * std::sqrt(ds));
    rotationSpeed = static_cast<float>(static_cast<double>(rotationUnit) * g);
    auxSpeedB = auxUnitB * s;
    auxSpeedA = auxUnitA * s;
    if (host == nullptr)
        return;
    // Truncated toward zero; a value outside the output's range is clamped, one that is no number gives 0.
    const double truncated = std::trunc(ds);
    int32_t factor = 0;
    // The range is tested before the cast, because converting a double that does not fit into the
    // integer is undefined.
    if (truncated >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        factor = std::numeric_limits<int32_t>::max();
    else if (truncated <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        factor = std::numeric_limits<int32_t>::min();
    else if (truncated == truncated)
        factor = static_cast<int32_t>(truncated);
    host->publishSpeedFactor(factor);
}

void CNavigation::scaleSpeedFactor(float notches)
{
    // Each notch is 8 percent, compounded: three notches up from 1.0 give about 1.26, one down
    // about 0.926.
    const double scaled = static_cast<double>(userSpeedFactor) * std::pow(1.08, static_cast<double>(notches));
    // NaN compares false with both bounds, so clamp would let it through and every later scaling
    // would stay NaN.
    if (std::isnan(scaled))
        return;
    userSpeedFactor = static_cast<float>(std::clamp(scaled, 0.05, 10.0));
    if (host != nullptr)
        host->userSpeedFactorChanged(userSpeedFactor);
}

void CNavigation::setRotateLimit(float value, int32_t index)
{
    // An index outside 0 to 3 is ignored here and reads as 0 in getRotateLimit.
    if (index >= 0 && index < 4)
        rotateLimits[index] = value;
}

float CNavigation::getRotateLimit(int32_t index) const
{
    return index >= 0 && index < 4 ? rotateLimits[index] : 0.0f;
}

void CNavigation::setRotationCenter(const Point3<float>& point)
{
    rotationCenter = point;
    centerExplicit = true;
}

CNavigation::MotionSlot* CNavigation::usedSlot(int32_t index)
{
    // The pointer returned below refers into the vector, so it must not be kept across
    // allocateMotionSlot or releaseMotionSlot.
    if (index < 0 || static_cast<size_t>(index) >= slots_.size() || !slots_[static_cast<size_t>(index)].used)
        return nullptr;
    return &slots_[static_cast<size_t>(index)];
}

int32_t CNavigation::allocateMotionSlot()
{
    for (size_t i = 0; i < slots_.size(); ++i) {
        // A released slot in the middle is reused before the list grows, so an index may come back
        // for a new owner.
        if (!slots_[i].used) {
            slots_[i] = MotionSlot{};
            slots_[i].used = true;
            return static_cast<int32_t>(i);
        }
    }
    const size_t count = slots_.size();
    const size_t capacity = slots_.capacity();
    // A full list of capacity 2 asks for 6, then 18, and from 8 upward for 8 more each time. The
    // bound count + 1 covers a capacity of 0.
    if (count == capacity)
        slots_.reserve(capacity < 8 ? std::max(count + 2 * capacity, count + 1) : capacity + 8);
    slots_.emplace_back().used = true;
    return static_cast<int32_t>(slots_.size() - 1);
}

void CNavigation::releaseMotionSlot(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= slots_.size())
        return;
    // Only the last slot is really removed. One in the middle is reset in place, because erasing
    // it would shift the indices other owners hold.
    if (static_cast<size_t>(index) + 1 == slots_.size())
        slots_.pop_back();
    else
        slots_[static_cast<size_t>(index)] = MotionSlot{};
}

bool CNavigation::storeRates(int32_t slot, int first, const float* values, int count)
{
    MotionSlot* target = usedSlot(slot);
    if (target == nullptr)
        return false;
    bool wakeUp = false;
    for (int i = 0; i < count; ++i) {
        // Rates replace the previous ones and last until set again. Zeros are stored too, but do
        // not wake, so stopping an input does not cancel an animation.
        target->speed[static_cast<size_t>(first + i)] = values[i];
        wakeUp = wakeUp || wakes(values[i]);
    }
    if (wakeUp)
        wake();
    return true;
}

void CNavigation::setMoveInput(float x, float y, float z, int32_t slot)
{
    const float values[] = {x, y, z};
    storeRates(slot, kSpeedX, values, 3);
}

void CNavigation::setRotateInput(float yaw, float pitch, float roll, int32_t slot)
{
    const float values[] = {yaw, pitch, roll};
    storeRates(slot, kSpeedYaw, values, 3);
}

void CNavigation::setOrbitInput(float phi, float omega, int32_t slot)
{
    const float values[] = {phi, omega};
    storeRates(slot, kSpeedPhi, values, 2);
}

void CNavigation::addIncrements(int first, const float* values, int count)
{
    MotionSlot& own = slots_.front();
    bool wakeUp = false;
    for (int i = 0; i < count; ++i) {
        // Increments add up, but each value is tested alone: four deltas of 0.000005 leave 0.00002
        // in the slot without a wake.
        own.increment[static_cast<size_t>(first + i)] += values[i];
        wakeUp = wakeUp || wakes(values[i]);
    }
    if (wakeUp)
        wake();
}

void CNavigation::addMoveDelta(float dx, float dy, float dz)
{
    const float values[] = {dx, dy, dz};
    addIncrements(kIncX, values, 3);
}

void CNavigation::addRotateDelta(float dyaw, float dpitch)
{
    const float values[] = {dyaw, dpitch};
    addIncrements(kIncYaw, values, 2);
}

void CNavigation::addOrbitDelta(float dphi, float domega)
{
    const float values[] = {dphi, domega};
    addIncrements(kIncPhi, values, 2);
}

void CNavigation::addTurnDelta(float dalpha, float dbeta)
{
    const float values[] = {dalpha, dbeta};
    addIncrements(kIncAlpha, values, 2);
}

void CNavigation::addZoomDelta(float dzoom)
{
    addIncrements(kIncZoom, &dzoom, 1);
}

void CNavigation::addAltitudeDelta(double d)
{
    slots_.front().incrementDouble[kIncAltitude] += d;
    // Much finer than the limit for the float increments; a smaller step is still added, only
    // without a wake.
    if (std::fabs(d) >= 1e-14)
        wake();
}

bool CNavigation::setSlotChannels(int32_t slot, const std::vector<GString>& names, const std::vector<float>& values)
{
    MotionSlot* target = usedSlot(slot);
    if (target == nullptr || names.size() != values.size())
        return false;
    for (size_t i = 0; i < names.size(); ++i) {
        const ChannelName* channel = findChannel(names[i]);
        // An unknown name ends the call before the wake, with the channels in front of it already
        // written.
        if (channel == nullptr)
            return false;
        // Callers give z with the opposite sign to the stored one: a z of 2 is kept as -2.
        // addSlotDeltas turns it likewise by subtracting. A name given twice keeps its last value
        // here, whereas there both are added.
        target->speed[static_cast<size_t>(channel->speed)] = channel->speed == kSpeedZ ? -values[i] : values[i];
    }
    for (const float value : values) {
        if (std::fabs(static_cast<double>(value)) >= 1e-14) {
            wake();
            break;
        }
    }
    return true;
}

bool CNavigation::addSlotDeltas(int32_t slot, const std::vector<GString>& names, const std::vector<double>& values)
{
    MotionSlot* target = usedSlot(slot);
    if (target == nullptr || names.size() != values.size())
        return false;
    for (size_t i = 0; i < names.size(); ++i) {
        const ChannelName* channel = findChannel(names[i]);
        if (channel == nullptr)
            return false;
        // The index is only meaningful together with geo: 0 is x among the float increments but
        // lat among the doubles.
        const size_t at = static_cast<size_t>(channel->increment);
        if (channel->geo)
            target->incrementDouble[at] += values[i];
        else if (channel->increment == kIncZ)
            target->increment[at] -= static_cast<float>(values[i]);
        else
            target->increment[at] += static_cast<float>(values[i]);
    }
    for (const double value : values) {
        if (std::fabs(value) >= 1e-14) {
            wake();
            break;
        }
    }
    return true;
}

bool CNavigation::isMoving() const
{
    if (dragging)
        return true;
    for (const MotionSlot& slot : slots_) {
        if (!slot.used)
            continue;
        // Exact comparison with zero, so values too small to wake the navigation still count as
        // movement.
        const auto nonZero = [](auto value) { return value != 0; };
        if (std::any_of(slot.speed.begin(), slot.speed.end(), nonZero) ||
            std::any_of(slot.increment.begin(), slot.increment.end(), nonZero) ||
            std::any_of(slot.incrementDouble.begin(), slot.incrementDouble.end(), nonZero))
            return true;
    }
    return false;
}

void CNavigation::resetMotion()
{
    // Only slot 0 is cleared. Rates in other slots stay with their owners, so isMoving may still
    // be true afterwards.
    MotionSlot& own = slots_.front();
    own.speed.fill(0.0f);
    own.increment.fill(0.0f);
    own.incrementDouble.fill(0.0);
    dragging = false;
    fastMode = false;
    stepDelta = 0.0f;
}

void CNavigation::setNavigating(bool on)
{
    dragging = on;
    if (host == nullptr)
        return;
    host->publishNavigating(on);
    if (on) {
        // The start of a drag ends the handlers' own drags and the pointer's hover state before
        // the cursor changes.
        host->notifyResetDrag(1);
        host->clearPointerHover();
        host->setCursorFlags(host->getCursorFlags() | 0x4u);
    } else {
        // Starting sets bit 0x4; ending clears 0x1 along with it. Both lie in the low half that
        // updateCursor preserves.
        host->setCursorFlags(host->getCursorFlags() & ~0x5u);
    }
}

void CNavigation::resetDynamics()
{
    moving = false;
    smoothedSpeed.fill(0.0);
    stepIncrement.fill(0.0);
    incrementTarget.fill(0.0);
    incrementFollower.fill(0.0);
}

void CNavigation::viewpointChanged()
{
    // Stops unlocked animations as wake does, but asks for no redraw. It also clears the smoothed
    // speeds and pending increments, so motion from the old viewpoint does not carry on at the new
    // one, and switches ground following off.
    viewpointChangedFlag = true;
    groundFollowing = false;
    onGround = false;
    inputChanged = true;
    animationRunning = true;
    for (size_t i = 0; i < 2; ++i)
        if (!animations[i].locked)
            animations[i].active = false;
    idle = false;
    resetDynamics();
}

void CNavigation::setOrientation(const Rotation& orientation)
{
    if (camera == nullptr)
        return;
    // The eye stays and the target is placed anew at the same distance. With no rotation the view
    // runs along -z: eye (1, 2, 3) and distance 10 give the target (1, 2, -7).
    const float distance = (camera->target - camera->eye).length();
    Matrix turn;
    turn.setAxisAngle(Point3<float>{orientation.x, orientation.y, orientation.z}, orientation.angle);
    Point3<float> direction{};
    Point3<float> up{};
    turn.transformVector(Point3<float>{0.0f, 0.0f, -1.0f}, direction);
    turn.transformVector(Point3<float>{0.0f, 1.0f, 0.0f}, up);
    // Both vectors are tested before the camera is touched, so a degenerate rotation leaves it
    // whole and causes no wake.
    if (!hasDirection(direction) || !hasDirection(up))
        return;
    // If target and eye coincide, a distance of 1 keeps them apart; otherwise the view direction
    // would be lost.
    camera->target = camera->eye + direction.normalized() * (distance > 0.0f ? distance : 1.0f);
    camera->up = up.normalized();
    camera->invalidate();
    wake();
}

void CNavigation::animateMoveTo(const Point3<float>& point, double duration)
{
    // Only records the request, and a later call replaces it. The wake below stops animations
    // already active but leaves this flag, which is separate from them.
    moveToRequested = true;
    moveToPoint = point;
    moveToDuration = duration;
    wake();
}

void CNavigation::animateOrientTo(const Point3<float>& point, double duration)
{
    // Kept apart from the move request, so both can be pending together, each with its own
    // duration.
    orientToRequested = true;
    orientToPoint = point;
    orientToDuration = duration;
    wake();
}
