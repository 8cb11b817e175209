#pragma once

// The engine holder of one session: the browser, its control object and the session's reporter. The page's
// input goes through the browser's input dispatcher. The browser reports to this reporter only, so nothing
// of one session reaches another.

#include <cstdint>
#include <memory>

#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerHandle.h"
#include "core/GSessionCursor.h"
#include "navigation/CEventDispatcher.h"

class GReporter;

class GPlayerHost {
public:
    GPlayerHost() = default;
    ~GPlayerHost();
    GPlayerHost(const GPlayerHost&) = delete;
    GPlayerHost& operator=(const GPlayerHost&) = delete;

    // Counts the holder live and makes a new browser and control that report to reporter.
    void attach(GReporter* reporter);
    // Makes the factories and the OpenGL render device of width x height and starts the clock in relative
    // time. False when the device cannot be made.
    bool initialize(int32_t width, int32_t height);
    // Shuts the browser down and drops it and the control; runs once.
    void release();

    GPlayer* player() const { return player_.get(); }
    // The browser's input dispatcher; only while the browser is attached.
    CEventDispatcher& dispatcher() { return player_->eventDispatcher(); }
    GPlayerControl* control() const { return control_.get(); }
    // The session's cursor as the control passes it on; null before attach.
    GSessionCursor* cursor() const { return cursor_.get(); }

private:
    GPlayerHandle player_;
    std::unique_ptr<GPlayerControl> control_;
    std::unique_ptr<GSessionCursor> cursor_;
    GReporter* reporter_ = nullptr;  // not owned
    bool attached_ = false;
};
