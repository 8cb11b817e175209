#pragma once

// What the Scripts of one browser share as they run: the generator of Math.random, the budget of the
// outermost call running and the Array collections waiting for it to end. The browser's world services own
// one (a Script without a browser, one of its own), and every context of a call carries it, so nothing of
// one session's scripts reaches another's, also when both run on one thread.

#include <memory>

#include "script/VsArrayCollector.h"
#include "script/VsCallTimer.h"
#include "script/VsRandom.h"

struct VsScriptRuntime {
    VsRandom random;
    // Shared with the string values made in a call, which charge their copies to the running call.
    const std::shared_ptr<VsCallBudget> calls = std::make_shared<VsCallBudget>();
    VsArrayCollector::Gate arrays;
};
