#pragma once

// The engine holder of one session: the browser, its control object, the session's reporter and the input
// dispatcher the page's pointer goes through. The browser reports to this reporter only; the process-wide
// current reporter is never set to it, so nothing of one session reaches another.

#include <cstdint>
#include <memory>

#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "navigation/CEventDispatcher.h"
#include "server/GPlayerInput.h"

class GReporter;

class GPlayerHost {
public:
    GPlayerHost() = default;
    ~GPlayerHost();
    GPlayerHost(const GPlayerHost&) = delete;
    GPlayerHost& operator=(const GPlayerHost&) = delete;

    // Counts the holder live and makes a new browser and control that report to reporter.
    void attach(GReporter* reporter);
    // Makes the factories and the OpenGL render device of width x height, sets the download cache's folder
    // under cacheBase (when not empty) and starts the clock in relative time. False when the device cannot
    // be made.
    bool initialize(int32_t width, int32_t height, const std::string& cacheBase);
    // Shuts the browser down and drops it and the control; runs once.
    void release();

    GPlayer* player() const { return player_.get(); }
    CEventDispatcher& dispatcher() { return dispatcher_; }
    GPlayerControl* control() const { return control_.get(); }

private:
    GPlayerHandle player_;
    std::unique_ptr<GPlayerControl> control_;
    // The browser side of the input chain; outlives the dispatcher's handlers.
    std::unique_ptr<GPlayerInput> input_;
    CEventDispatcher dispatcher_;
    GReporter* reporter_ = nullptr;  // not owned
    bool attached_ = false;
};
