#include "server/GPlayerHost.h"

#include "core/EngineClasses.h"
#include "core/GDeviceDescription.h"
#include "core/GPicker.h"
#include "core/GPlayerInput.h"
#include "core/GWorldClock.h"
#include "io/GReporter.h"
#include "platform/win32/Bitmap.h"
#include "vrml/GvNodeFactory.h"

#include <cstdlib>
#include <string_view>

GPlayerHost::~GPlayerHost()
{
    release();
}

void GPlayerHost::attach(GReporter* reporter)
{
    incrementLiveHostCount();
    attached_ = true;
    reporter_ = reporter;
    player_ = GPlayer::create();
    player_->setReporter(reporter);
    control_ = std::make_unique<GPlayerControl>();
    control_->host = this;
    control_->player = player_.get();
    // The browser places the session's pointer through its control.
    control_->pointer = &player_->input();
    // Cursors stay in the session: the page is not told them.
    cursor_ = std::make_unique<GSessionCursor>(*player_);
    control_->hostExtension = cursor_.get();
    player_->picker().setPlayerControl(control_.get());
}

bool GPlayerHost::initialize(int32_t width, int32_t height)
{
    if (!player_)
        return false;
    // The service makes the factories at start; every set made is kept for the process's life.
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    GPlayer& player = *player_;
    // The page drives time: the world clock starts at zero with each world and runs in real time.
    player.setOption(L"relativeTime", L"TRUE");
    player.worldClock().resetWorldClock();
    const RECT rectangle{0, 0, width, height};
    player.lock();
    // The sessions render on Direct3D 9; TELVORA_DEVICE=2 renders them on OpenGL instead.
    GDeviceDescription description;
    description.kind = GPlayer::kDeviceDirect3D9;
    if (const char* kind = std::getenv("TELVORA_DEVICE"); kind != nullptr && std::string_view(kind) == "2")
        description.kind = GPlayer::kDeviceOpenGL;
    const int32_t created = player.createDevice(description, &rectangle);
    if (created == 0)
        player.tickTime();
    player.unlock();
    return created == 0;
}

void GPlayerHost::release()
{
    if (player_) {
        player_->shutdown();
        player_->picker().setPlayerControl(nullptr);
        player_->setReporter(nullptr);
        player_.reset();
    }
    if (control_) {
        control_->host = nullptr;
        control_->player = nullptr;
        control_->pointer = nullptr;
        control_->hostExtension = nullptr;
        control_.reset();
    }
    cursor_.reset();
    if (attached_) {
        attached_ = false;
        decrementLiveHostCount();
    }
}
