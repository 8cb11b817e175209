#pragma once

// The time budget of the outermost script call running on a thread (initialize, an event handler,
// eventsProcessed, shutdown), and the size its strings may grow to. Calls made inside it, such as a cascade
// into another Script, share it, so a chain of Scripts cannot reset the clock. Loops and calls look at it
// where they look at the stop flag.

#include <chrono>
#include <cstdint>
#include <memory>

class GReporter;
class GvBrowserServices;
class GvMemoryBudget;
class VsScriptHost;
struct VsContext;

// The clock is read once every kVsClockPasses checks, so a loop pays a counter increment a pass.
constexpr uint32_t kVsClockPasses = 256;
// The bytes one script string may take when the browser sets no other limit.
constexpr int64_t kVsDefaultStringBytes = int64_t{256} << 20;

class VsCallTimer {
public:
    // Starts the budget of seconds (0 or less: no time limit) and string bytes unless a call on this thread
    // runs one already.
    explicit VsCallTimer(double seconds, int64_t stringBytes = kVsDefaultStringBytes,
                         std::shared_ptr<GvMemoryBudget> values = nullptr);
    // The browser's script limits; Arrays and MF values are charged to its current world's budget.
    explicit VsCallTimer(GvBrowserServices* browser);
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
    // Where the running call's messages of script (null for none) to target go: the reporter that passes
    // each message once and counts its repeats (VsRepeatReporter), the Script's own when it keeps one.
    // Target itself outside a call.
    static GReporter* reporterFor(GReporter* target, VsScriptHost* script);
    // The budget the running call charges list growth to (the world's); null outside a call or without one.
    static std::shared_ptr<GvMemoryBudget> valueBudget();
    // Reports the located "out of memory" script error for a list of bytes past the world's limit; the
    // running call then ends as past its time budget.
    static void refuseValues(int64_t bytes, const VsContext& context);
    // The same for a string of units characters.
    static void refuseString(int64_t units, const VsContext& context);
    // For values made where no context is at hand (string values): charges a string of units characters to
    // the running call's budget and answers that budget, null outside a call, without a budget, or when
    // refused: the call then ends at its next check (or its end) with an "out of memory" script error.
    static std::shared_ptr<GvMemoryBudget> chargeValue(int64_t units);

private:
    // Reports "out of memory: <kind> <size> <unit> passes the world's memory limit" once per call and ends
    // the call.
    static void refuseOverBudget(const wchar_t* kind, int64_t size, const wchar_t* unit, const VsContext& context);

    bool owner_ = false;
};
