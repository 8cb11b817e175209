/*
 * Holds a running script call to a time limit, a string size limit and a memory budget. The
 * outermost VsCallTimer fills the runtime's VsCallBudget and its destructor clears it again, while
 * timers of nested calls find it active and leave it alone. In between, static functions reach the
 * budget through the context's runtime: a refusal sets over, and the next stopsRunningCall answers
 * true so that loops and calls unwind. The reported flag keeps the limit errors to one for each
 * call.
 */
#include "script/VsCallTimer.h"

#include <limits>
#include <utility>
#include <vector>

#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsRepeatReporter.h"
#include "script/VsScriptRuntime.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextureServices.h"

namespace {

// The running call's budget of the context's runtime; null without a runtime or outside a call.
VsCallBudget* runningBudget(const VsContext& context)
{
    // The budget object is returned even when no call is running, so its users have to test active
    // as well as null.
    return context.runtime != nullptr ? context.runtime->calls.get() : nullptr;
}

GvBrowserViewServices* viewOf(GvBrowserServices* browser)
{
    return browser != nullptr ? browser->getViewServices() : nullptr;
}

// Script values draw on the budget held by the texture services. Null leaves them uncharged.
std::shared_ptr<GvMemoryBudget> worldBudgetOf(GvBrowserServices* browser)
{
    GvTextureServices* textures = browser != nullptr ? browser->getTextureServices() : nullptr;
    return textures != nullptr ? textures->textureMemoryBudget() : nullptr;
}

}  // namespace

std::shared_ptr<GvMemoryBudget> VsCallBudget::chargeValue(int64_t units)
{
    // Null here means that nothing was charged, not that the string was refused; only a refusal
    // sets over.
    if (!active || !values || units <= 0)
        return nullptr;
    if (values->charge(units * int64_t{sizeof(wchar_t)}))
        return values;
    over = true;
    // Keeps the first refused size, as more strings may be refused before the next check. reported
    // stays false, so that check or the destructor still gives the error.
    if (refusedUnits == 0)
        refusedUnits = units;
    return nullptr;
}

VsCallTimer::VsCallTimer(VsScriptHost* script)
{
    VsScriptRuntime* runtime = script != nullptr ? script->scriptRuntime() : nullptr;
    // An active budget belongs to an outer call of this runtime. owned_ then stays null, so this
    // timer neither restarts the clock nor ends that call.
    if (runtime == nullptr || runtime->calls->active)
        return;
    VsCallBudget& running = *runtime->calls;
    owned_ = &running;
    GvBrowserServices* browser = script->scriptBrowser();
    const GvBrowserViewServices* view = viewOf(browser);
    const double seconds = view != nullptr ? view->scriptTimeLimitSeconds() : 0.0;
    const int64_t stringBytes = view != nullptr ? view->scriptStringLimitBytes() : kVsDefaultStringBytes;
    running.active = true;
    // Zero means no time limit, and a negative limit is turned into zero. The deadline below then
    // equals the current time, but stopsRunningCall does not look at it.
    running.seconds = seconds > 0.0 ? seconds : 0.0;
    running.deadline = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(running.seconds));
    running.stringBytes = stringBytes > 0 ? stringBytes : kVsDefaultStringBytes;
    // Sharing ownership keeps this budget alive, and the same one in use, until the outermost call
    // ends.
    running.values = worldBudgetOf(browser);
    running.browserReporter = browser != nullptr ? browser->getReporter() : nullptr;
}

VsCallTimer::~VsCallTimer()
{
    if (owned_ == nullptr)
        return;
    VsCallBudget& running = *owned_;
    // A string refused after the last check has not been reported yet. No context is at hand here,
    // so the message goes to the browser's reporter without a location.
    if (running.refusedUnits > 0 && !running.reported)
        reportError(running.browserReporter,
                    L"script error: out of memory: a string of %lld characters passes the world's memory limit",
                    static_cast<long long>(running.refusedUnits));
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [script, reporter] : running.reporters)
        reporter->endCall(now);
    // The time and string limits are not reset: they are read only while active is set, and the
    // constructor writes them anew.
    running.active = false;
    running.passes = 0;
    running.over = false;
    running.reported = false;
    running.values.reset();
    running.refusedUnits = 0;
    running.browserReporter = nullptr;
    running.reporters.clear();
}

bool VsCallTimer::expired() const
{
    // A timer inside another call owns no budget and answers false; the overrun shows only on the
    // outermost timer.
    return owned_ != nullptr && owned_->over;
}

bool VsCallTimer::stopsRunningCall(const VsContext& context)
{
    VsCallBudget* running = runningBudget(context);
    if (running == nullptr || !running->active)
        return false;
    // Tested before the time limit, since a refused string or list also ends a call that has none.
    // Once set, each later check answers true without reading the clock.
    if (!running->over) {
        if (running->seconds <= 0.0)
            return false;
        // Only checks 256, 512 and so on read the clock, so an overrun can go unseen for up to 255
        // checks.
        if (++running->passes % kVsClockPasses != 0)
            return false;
        running->over = std::chrono::steady_clock::now() >= running->deadline;
        if (!running->over)
            return false;
    }
    // The size 0 is a placeholder that refuseOverBudget replaces with refusedUnits. It also sets
    // reported, which suppresses the time message below.
    if (running->refusedUnits > 0)
        refuseString(0, context);
    if (!running->reported) {
        running->reported = true;
        reportError(scriptReporter(context), L"Script stopped after %g s in %s", running->seconds,
                    locationText(context).text());
    }
    return true;
}

bool VsCallTimer::allowsString(int64_t units, const VsContext& context)
{
    VsCallBudget* running = runningBudget(context);
    const bool active = running != nullptr && running->active;
    // 256 MB allow 134217728 characters where wchar_t takes two bytes, and half as many where it
    // takes four. Dividing the limit avoids overflow from multiplying units.
    const int64_t limit = active ? running->stringBytes : kVsDefaultStringBytes;
    // A string's length is a 32-bit count whatever the limit.
    if (units <= limit / int64_t{sizeof(wchar_t)} && units < std::numeric_limits<int32_t>::max())
        return true;
    if (!active || !running->reported) {
        reportError(scriptReporter(context),
                    L"script error: out of memory: a string of %lld characters passes the limit of %lld bytes in %s",
                    static_cast<long long>(units), static_cast<long long>(limit), locationText(context).text());
    }
    if (active) {
        running->over = true;
        running->reported = true;
    }
    return false;
}

GReporter* VsCallTimer::reporterFor(GReporter* target, const VsContext& context)
{
    VsCallBudget* running = runningBudget(context);
    if (running == nullptr || !running->active || target == nullptr)
        return target;
    VsScriptHost* script = context.script;
    // Entries are matched by Script and target together, so two Scripts writing to one target do
    // not share an entry.
    for (const auto& [source, reporter] : running->reporters) {
        if (source == script && &reporter->target() == target)
            return reporter.get();
    }
    std::shared_ptr<VsRepeatReporter> reporter = script != nullptr ? script->repeatReporter(*target) : nullptr;
    if (reporter)
        reporter->takeFlags();
    else
        reporter = std::make_shared<VsRepeatReporter>(*target);
    // The list shares ownership of the reporter. The plain pointer returned is good until the
    // outermost timer clears the list.
    running->reporters.emplace_back(script, reporter);
    return reporter.get();
}

std::shared_ptr<GvMemoryBudget> VsCallTimer::valueBudget(const VsContext& context)
{
    VsCallBudget* running = runningBudget(context);
    return running != nullptr && running->active ? running->values : nullptr;
}

void VsCallTimer::refuseValues(int64_t bytes, const VsContext& context)
{
    refuseOverBudget(L"a list of", bytes, L"bytes", context);
}

bool VsCallTimer::chargeString(int64_t units, const VsContext& context, std::shared_ptr<GvMemoryBudget>& charged)
{
    charged.reset();
    // The size check comes first: it bounds units, so the byte count below cannot overflow, and an
    // oversized string is not charged.
    if (!allowsString(units, context))
        return false;
    std::shared_ptr<GvMemoryBudget> budget = valueBudget(context);
    if (budget && !budget->charge(units * int64_t{sizeof(wchar_t)})) {
        refuseString(units, context);
        return false;
    }
    charged = std::move(budget);
    return true;
}

void VsCallTimer::refuseString(int64_t units, const VsContext& context)
{
    refuseOverBudget(L"a string of", units, L"characters", context);
}

void VsCallTimer::refuseOverBudget(const wchar_t* kind, int64_t size, const wchar_t* unit,
                                   const VsContext& context)
{
    VsCallBudget* running = runningBudget(context);
    const bool active = running != nullptr && running->active;
    // The first refusal of the call is the one reported: a string value refused without a context.
    if (active && running->refusedUnits > 0) {
        kind = L"a string of";
        size = running->refusedUnits;
        unit = L"characters";
    }
    if (!active || !running->reported) {
        const int64_t limit = active && running->values ? running->values->limit() : 0;
        // From 1048576 bytes up the limit is shown in whole megabytes, rounded down: 1572864 bytes
        // read as 1 MB.
        const bool inMegabytes = limit >= (int64_t{1} << 20);
        reportError(scriptReporter(context),
                    L"script error: out of memory: %s %lld %s passes the world's memory limit of %lld %s in %s", kind,
                    static_cast<long long>(size), unit, static_cast<long long>(inMegabytes ? limit >> 20 : limit),
                    inMegabytes ? L"MB" : L"bytes", locationText(context).text());
    }
    if (active) {
        running->over = true;
        running->reported = true;
    }
}
