// The browser's viewing, rendering, host and debugging operations as the script's Browser object asks for
// them. Operations that need a part of the browser this system does not have (the sound device,
// capabilities, cookies, a window) answer their failure.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include <Poco/Util/LayeredConfiguration.h>

#include "device/dx9/GDX9Device.h"
#include "core/GBrowserAutomation.h"
#include "core/GBrowserOptions.h"
#include "core/GFrameRenderer.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerCapabilities.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerSound.h"
#include "core/GPlayerView.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldClock.h"
#include "core/GWorldServices.h"
#include "io/GFile.h"
#include "navigation/CNavigation.h"
#include "navigation/INavigationHost.h"
#include "traversal/GCamera.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvNavigationServices.h"
#include "vrml/GvNodeFields.h"

class GPlayerScriptViewServices final : public GvBrowserViewServices {
public:
    explicit GPlayerScriptViewServices(GPlayer& player) : player_(player)
    {
        std::random_device device;
        for (uint64_t& part : key_)
            part = (static_cast<uint64_t>(device()) << 32) ^ device();
    }

    double getValue(Value which) const override;
    void setValue(Value which, double value) override;

    GString navigationModeName() const override { return CNavigation::modeName(player_.navigation().mode); }
    GString installDirectory() const override { return player_.getInstallDir(); }
    bool setNavigationType(const GString& type) override { return player_.navigation().setType(type); }
    void disableNavigation(bool on) override
    {
        // A take-back without a request would leave the count below zero and navigation locked.
        if (!on && disableCount_ == 0)
            return;
        disableCount_ += on ? 1 : -1;
        player_.lockNavigationInput(on);
    }
    void setMyAvatar(GvNode* node) override
    {
        player_.myAvatar.setValue(node);
        player_.setMyAvatarNode(node);
    }
    // The avatar shows exactly while the third-person view is on.
    bool setThirdPersonView(bool on) override
    {
        player_.setThirdPersonView(on);
        return player_.showMyAvatar(on);
    }

    int32_t setViewpointPose(const Point3<float>& position, const Rotation& orientation, int32_t flags) override
    {
        return player_.worldServices().setViewpointPose(position, orientation, flags);
    }
    void getCameraPose(Point3<float>& position, Rotation& orientation, int32_t which) const override
    {
        player_.worldServices().getCameraPose(position, orientation, which);
    }
    // The first number is the field of view (0 or less: the camera's), the vector the orbit and roll angles.
    int32_t fitViewToNode(GvNode* node, float fieldOfView, const Point3<float>& angles, float zoom, bool animate,
                          double duration) override
    {
        return player_.view().fitCameraToNode(node, angles, zoom, animate, duration, fieldOfView);
    }
    int32_t modifyViewpoint(const GString& command, const Point3<float>& a, const Point3<float>& b, float number,
                            const GString& textA, const GString& textB) override
    {
        return player_.view().viewCommand(command, a, b, number, textA, textB);
    }
    void appendViewpoints(GvMFNode& out) override { player_.worldServices().getViewpoints(out); }
    void startViewpointTour() override { player_.binding().startTour(); }

    int32_t setRenderModeByName(const GString& name) override
    {
        return player_.frameRenderer().setRenderModeByName(name.text());
    }
    void setBspMode(int32_t mode) override { player_.bspMode = mode; }
    void setBspLoadingMode(int32_t mode) override { player_.bspLoadingMode = mode; }
    int32_t getCapability(int32_t which) override { return playerCapability(player_, which); }
    bool getOption(const GString& name, GString& value) override
    {
        return player_.browserOptions().getOption(name.text(), value);
    }
    bool setOption(const GString& name, const GString& value) override
    {
        return player_.setOption(name.text(), value.text());
    }
    void setInactiveInlinesLimit(int32_t limit) override { player_.options().inactiveInlinesLimit = limit; }
    void setInactiveInlinesPurge(float purge) override
    {
        player_.options().inactiveInlinesPurge = purge;
        ++purgeRequests_;
    }
    bool setResolution(int32_t width, int32_t height) override { return player_.setFixedRenderSize(width, height); }
    // Multisampling is the Direct3D 9 device's own.
    std::vector<std::pair<int32_t, int32_t>> multisampleLevels() const override
    {
        const auto* device = dynamic_cast<const GDX9Device*>(player_.getRenderDevice());
        return device != nullptr ? device->multisampleLevels() : std::vector<std::pair<int32_t, int32_t>>{};
    }
    bool resetMultisample(int32_t type, int32_t quality) override
    {
        auto* device = dynamic_cast<GDX9Device*>(player_.getRenderDevice());
        return device != nullptr && device->resetMultisample(type, quality);
    }
    GString renderOutputFolder() const override { return player_.frameRenderer().frameFolder(); }
    bool renderToFile(const GString& path, int32_t width, int32_t height, const GString& options) override
    {
        return player_.renderToBitmap(path.text(), width, height, options.text(), nullptr);
    }
    bool createScreenShot(const GvMFString* options, GvMFString& out) override
    {
        return player_.frameRenderer().makeThumbnail(options, out);
    }

    // Cursors reach the page through the player control's host extension.
    bool setCursor(int32_t number) override
    {
        GPlayerControl* control = player_.picker().playerControl();
        return control != nullptr && control->setCursor(number);
    }
    bool setCursorMode(const GString& word) override
    {
        GPlayerControl* control = player_.picker().playerControl();
        return control != nullptr && control->setCursorByMode(word);
    }
    bool defineCursor(int32_t number, const GString& text) override
    {
        return player_.worldServices().defineCursor(number, text);
    }
    uint64_t windowHandle() const override { return reinterpret_cast<uintptr_t>(player_.getWindow()); }
    // The service's window has no parent of its own.
    uint64_t parentWindowHandle() const override { return 0; }
    uint64_t topLevelWindowHandle() const override { return windowHandle(); }
    GvNode* userInterfaceBridge() const override
    {
        const VADU_UI* bridge = player_.worldServices().uiBridge();
        return bridge != nullptr ? bridge->getRoot() : nullptr;
    }
    void getLogoState(int32_t& mode, bool& logoByte, bool& logoTest) const override
    {
        const GWorldServices::LogoState logo = player_.worldServices().logoState();
        mode = logo.mode;
        logoByte = logo.byte;
        logoTest = logo.testSet && !logo.testClear;
    }

    // The browser's own cookie store.
    bool getCookie(const GString& url, const GString& name, GString& value) override
    {
        value = GString();
        return player_.automation().cookies().get(url, name, value);
    }
    bool setCookie(const GString& url, const GString& name, const GString& value) override
    {
        return player_.automation().cookies().set(url, name, value, player_.getReporter());
    }
    bool cleanCache(const GString& url, int32_t ageSeconds) override
    {
        const int64_t age = std::max(ageSeconds, 0);
        return player_.cleanCache(url.text(), currentTimestamp() - age * 1000000);
    }

    void setRenderBeep(int32_t frequency, int32_t duration) override
    {
        beepFrequency_ = frequency;
        beepDuration_ = duration;
    }
    uint64_t debugId(const void* object) const override
    {
        // A keyed bijective mix: distinct objects keep distinct numbers, and the number tells nothing of
        // the address without the browser's key.
        uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) ^ key_[0];
        x = mix(x) ^ key_[1];
        return mix(x);
    }
    double debugBlockLimitSeconds() const override
    {
        double limit = kDefaultDebugBlockSeconds;
        if (const Poco::Util::LayeredConfiguration* settings = player_.getConfiguration())
            limit = settings->getDouble("Script.debugBlockLimit", kDefaultDebugBlockSeconds);
        if (!(limit > 0.0))
            return 0.0;
        return std::min(limit, kLongestDebugBlockSeconds);
    }

    // "Script.timeLimit" of the configuration; 0 or less for none.
    double scriptTimeLimitSeconds() const override
    {
        double limit = kDefaultScriptTimeLimit;
        if (const Poco::Util::LayeredConfiguration* settings = player_.getConfiguration())
            limit = settings->getDouble("Script.timeLimit", kDefaultScriptTimeLimit);
        return limit > 0.0 ? limit : 0.0;
    }
    // "Script.stringLimit" of the configuration, in bytes; 0 or less for the scripts' default.
    int64_t scriptStringLimitBytes() const override
    {
        const Poco::Util::LayeredConfiguration* settings = player_.getConfiguration();
        const int64_t limit = settings != nullptr ? settings->getInt64("Script.stringLimit", 0) : 0;
        return limit > 0 ? limit : 0;
    }

private:
    static constexpr double kDefaultScriptTimeLimit = 5.0;
    static constexpr double kDefaultDebugBlockSeconds = 3.0;
    static constexpr double kLongestDebugBlockSeconds = 10.0;

    static uint64_t mix(uint64_t x)
    {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }

    GPlayer& player_;
    uint64_t key_[2] = {};
    int32_t disableCount_ = 0;
    int32_t purgeRequests_ = 0;
    int32_t beepFrequency_ = 440;
    int32_t beepDuration_ = 10;
    float nearLimit_ = 0.0f;
    float nearLimitBase_ = 0.0f;
};

double GPlayerScriptViewServices::getValue(Value which) const
{
    const CNavigation& navigation = player_.navigation();
    GViewpointBinding& values = player_.binding();
    switch (which) {
    case Value::ClockTime:
        return player_.getClockTime();
    case Value::WorldStartTime:
        return player_.worldClock().state().worldStartTime;
    case Value::FrameRate:
        return player_.frameRenderer().frameRate();
    case Value::CurrentSpeed:
        return navigation.translationSpeed;
    case Value::WalkSpeed:
        return navigation.speed;
    case Value::SpeedFactor:
        return navigation.userSpeedFactor;
    case Value::Gravity:
        return navigation.gravity ? 1 : 0;
    case Value::GroundDetection:
        return navigation.groundDetection ? 1 : 0;
    case Value::CollisionDetection:
        return navigation.collisionDetection ? 1 : 0;
    case Value::StepFallAngle:
        return navigation.maxSlope;
    case Value::Headlight:
        return player_.options().headlight ? 1 : 0;
    case Value::ViewpointAnimation:
        return player_.options().viewpointAnimation ? 1 : 0;
    case Value::VisibilityLimit:
        return values.visibilityLimit;
    case Value::VisibilityLimitNear:
        return nearLimit_;
    case Value::CollisionDistance:
        return values.collisionDistance;
    case Value::AvatarHeight:
        return values.avatarHeight;
    case Value::StepOverSize:
        return values.stepHeight;
    case Value::ZNear:
        return player_.getWorldCamera().nearDistance;
    case Value::ZFar:
        return player_.getWorldCamera().farDistance;
    case Value::ThirdPersonView:
        return player_.isThirdPersonView() ? 1 : 0;
    case Value::SoundEnabled:
        return player_.sound().soundEnabled() ? 1 : 0;
    case Value::WindowWidth:
        return static_cast<int32_t>(player_.windowSize.getValue().x);
    case Value::WindowHeight:
        return static_cast<int32_t>(player_.windowSize.getValue().y);
    case Value::WindowAspect:
        return player_.windowAspect.getValue();
    }
    return 0;
}

void GPlayerScriptViewServices::setValue(Value which, double value)
{
    CNavigation& navigation = player_.navigation();
    GvNavigationServices& services = *player_.getNavigationServices();
    const auto number = static_cast<float>(value);
    switch (which) {
    case Value::Gravity:
        services.setGravity(value > 0);
        break;
    case Value::GroundDetection:
        services.setGroundDetection(value > 0);
        break;
    case Value::CollisionDetection:
        services.setCollision(value > 0);
        break;
    case Value::StepFallAngle:
        navigation.maxSlope = number;
        break;
    case Value::StepOverSize:
        services.setStepHeight(number);
        services.scaleNavigationInfo();
        break;
    case Value::AvatarHeight:
        services.setAvatarHeight(number);
        break;
    case Value::CollisionDistance:
        services.setCollisionDistance(number);
        break;
    case Value::WalkSpeed:
        services.setNavigationSpeed(number);
        break;
    case Value::SpeedFactor:
        navigation.userSpeedFactor = number;
        // The derived speeds follow the factor.
        navigation.setSpeed(navigation.speed);
        if (navigation.host != nullptr)
            navigation.host->userSpeedFactorChanged(number);
        break;
    case Value::ViewpointAnimation:
        player_.options().viewpointAnimation = value > 0;
        break;
    case Value::Headlight:
        services.setHeadlight(value > 0);
        break;
    case Value::VisibilityLimit:
        services.setVisibilityLimit(number);
        break;
    case Value::VisibilityLimitNear:
        if (number >= 0.0f) {
            nearLimit_ = number;
            nearLimitBase_ = number;
            player_.setRedraw();
        }
        break;
    case Value::SoundEnabled:
        player_.sound().setSoundEnabled(value > 0);
        break;
    default:
        break;
    }
}

GvBrowserViewServices* GWorldServices::viewServices()
{
    if (!viewServices_)
        viewServices_ = std::make_unique<GPlayerScriptViewServices>(player_);
    return viewServices_.get();
}
