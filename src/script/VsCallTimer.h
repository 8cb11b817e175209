#pragma once

// The time budget of the outermost script call running in a script runtime (initialize, an event
// handler, eventsProcessed, shutdown), and the size its strings may grow to. Calls made inside it, such as
// a cascade into another Script of the browser, share it, so a chain of Scripts cannot reset the clock.
// Loops and calls look at it, through their context's runtime, where they look at the stop flag.

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class GReporter;
class GvMemoryBudget;
class VsRepeatReporter;
class VsScriptHost;
struct VsContext;

// The clock is read once every kVsClockPasses checks, so a loop pays a counter increment a pass.
constexpr uint32_t kVsClockPasses = 256;
// The bytes one script string may take when the browser sets no other limit.
constexpr int64_t kVsDefaultStringBytes = int64_t{256} << 20;

// The running call's budget in one script runtime; the string values made in a call keep it to charge
// their copies.
class VsCallBudget {
public:
    VsCallBudget() = default;
    VsCallBudget(const VsCallBudget&) = delete;
    VsCallBudget& operator=(const VsCallBudget&) = delete;

    // For values made where no context is at hand (string values): charges a string of units characters
    // to the running call's budget and answers that budget, null outside a call, without a budget, or
    // when refused: the call then ends at its next check (or its end) with an "out of memory" script error.
    std::shared_ptr<GvMemoryBudget> chargeValue(int64_t units);

private:
    friend class VsCallTimer;

    bool active = false;
    double seconds = 0.0;
    std::chrono::steady_clock::time_point deadline;
    uint32_t passes = 0;
    bool over = false;
    bool reported = false;
    int64_t stringBytes = kVsDefaultStringBytes;
    std::shared_ptr<GvMemoryBudget> values;
    // A string value refused where no context was at hand, reported at the call's next check or end.
    int64_t refusedUnits = 0;
    GReporter* browserReporter = nullptr;
    // The reporters of the Scripts that reported in the call, and of the call itself without a Script.
    std::vector<std::pair<const VsScriptHost*, std::shared_ptr<VsRepeatReporter>>> reporters;
};

class VsCallTimer {
public:
    // Starts the budget of the Script's runtime with its browser's script limits (none without a
    // browser) unless a call of that runtime runs one already; Arrays and MF values are charged to the
    // browser's current world's budget. Nothing without a Script or a runtime.
    explicit VsCallTimer(VsScriptHost* script);
    ~VsCallTimer();
    VsCallTimer(const VsCallTimer&) = delete;
    VsCallTimer& operator=(const VsCallTimer&) = delete;

    // True once the call this timer started ran past its budget or its string limit: its Script then stops
    // as a failed one.
    bool expired() const;

    // For loops and calls: true once the running outermost call is past its budget. The first caller
    // reports "Script stopped after N s in ..." for the context.
    static bool stopsRunningCall(const VsContext& context);
    // For operations that make strings: false, with a located "out of memory" script error, when a string
    // of units characters passes the limit; the running call then ends as past its time budget.
    static bool allowsString(int64_t units, const VsContext& context);
    // allowsString, then the string's bytes charged to the world's budget of the running call: charged is
    // that budget (null without one). False, with a located "out of memory" script error that ends the call,
    // past either.
    static bool chargeString(int64_t units, const VsContext& context, std::shared_ptr<GvMemoryBudget>& charged);
    // Where the running call's messages of the context's Script (or of none) to target go: the reporter
    // that passes each message once and counts its repeats (VsRepeatReporter), the Script's own when it
    // keeps one. Target itself outside a call.
    static GReporter* reporterFor(GReporter* target, const VsContext& context);
    // The budget the running call charges list growth to (the world's); null outside a call or without one.
    static std::shared_ptr<GvMemoryBudget> valueBudget(const VsContext& context);
    // Reports the located "out of memory" script error for a list of bytes past the world's limit; the
    // running call then ends as past its time budget.
    static void refuseValues(int64_t bytes, const VsContext& context);
    // The same for a string of units characters.
    static void refuseString(int64_t units, const VsContext& context);

private:
    // Reports "out of memory: <kind> <size> <unit> passes the world's memory limit" once per call and ends
    // the call.
    static void refuseOverBudget(const wchar_t* kind, int64_t size, const wchar_t* unit, const VsContext& context);

    // The budget this timer started; null when an outer call's runs.
    VsCallBudget* owned_ = nullptr;
};
