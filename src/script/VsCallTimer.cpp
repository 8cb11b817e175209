#include "script/VsCallTimer.h"

#include <limits>
#include <utility>
#include <vector>

#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsRepeatReporter.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextureServices.h"

namespace {

// One outermost call runs on a thread at a time; nested calls find its budget here.
struct RunningBudget {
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

thread_local RunningBudget running;

GvBrowserViewServices* viewOf(GvBrowserServices* browser)
{
    return browser != nullptr ? browser->getViewServices() : nullptr;
}

std::shared_ptr<GvMemoryBudget> worldBudgetOf(GvBrowserServices* browser)
{
    GvTextureServices* textures = browser != nullptr ? browser->getTextureServices() : nullptr;
    return textures != nullptr ? textures->textureMemoryBudget() : nullptr;
}

}  // namespace

VsCallTimer::VsCallTimer(double seconds, int64_t stringBytes, std::shared_ptr<GvMemoryBudget> values)
{
    if (running.active)
        return;
    owner_ = true;
    running = RunningBudget{};
    running.active = true;
    running.seconds = seconds > 0.0 ? seconds : 0.0;
    running.deadline = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(running.seconds));
    running.stringBytes = stringBytes > 0 ? stringBytes : kVsDefaultStringBytes;
    running.values = std::move(values);
}

VsCallTimer::VsCallTimer(GvBrowserServices* browser)
    : VsCallTimer(viewOf(browser) != nullptr ? viewOf(browser)->scriptTimeLimitSeconds() : 0.0,
                  viewOf(browser) != nullptr ? viewOf(browser)->scriptStringLimitBytes() : kVsDefaultStringBytes,
                  worldBudgetOf(browser))
{
    if (owner_ && browser != nullptr)
        running.browserReporter = browser->getReporter();
}

VsCallTimer::~VsCallTimer()
{
    if (!owner_)
        return;
    if (running.refusedUnits > 0 && !running.reported)
        reportError(running.browserReporter,
                    L"script error: out of memory: a string of %lld characters passes the world's memory limit",
                    static_cast<long long>(running.refusedUnits));
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [script, reporter] : running.reporters)
        reporter->endCall(now);
    running = RunningBudget{};
}

bool VsCallTimer::expired() const
{
    return owner_ && running.over;
}

bool VsCallTimer::stopsRunningCall(const VsContext& context)
{
    if (!running.active)
        return false;
    if (!running.over) {
        if (running.seconds <= 0.0)
            return false;
        if (++running.passes % kVsClockPasses != 0)
            return false;
        running.over = std::chrono::steady_clock::now() >= running.deadline;
        if (!running.over)
            return false;
    }
    if (running.refusedUnits > 0)
        refuseString(0, context);
    if (!running.reported) {
        running.reported = true;
        reportError(scriptReporter(context), L"Script stopped after %g s in %s", running.seconds,
                    locationText(context).text());
    }
    return true;
}

bool VsCallTimer::allowsString(int64_t units, const VsContext& context)
{
    const int64_t limit = running.active ? running.stringBytes : kVsDefaultStringBytes;
    // A string's length is a 32-bit count whatever the limit.
    if (units <= limit / int64_t{sizeof(wchar_t)} && units < std::numeric_limits<int32_t>::max())
        return true;
    if (!running.reported) {
        reportError(scriptReporter(context),
                    L"script error: out of memory: a string of %lld characters passes the limit of %lld bytes in %s",
                    static_cast<long long>(units), static_cast<long long>(limit), locationText(context).text());
    }
    if (running.active) {
        running.over = true;
        running.reported = true;
    }
    return false;
}

GReporter* VsCallTimer::reporterFor(GReporter* target, VsScriptHost* script)
{
    if (!running.active || target == nullptr)
        return target;
    for (const auto& [source, reporter] : running.reporters) {
        if (source == script && &reporter->target() == target)
            return reporter.get();
    }
    std::shared_ptr<VsRepeatReporter> reporter = script != nullptr ? script->repeatReporter(*target) : nullptr;
    if (reporter)
        reporter->takeFlags();
    else
        reporter = std::make_shared<VsRepeatReporter>(*target);
    running.reporters.emplace_back(script, reporter);
    return reporter.get();
}

std::shared_ptr<GvMemoryBudget> VsCallTimer::chargeValue(int64_t units)
{
    if (!running.active || !running.values || units <= 0)
        return nullptr;
    if (running.values->charge(units * int64_t{sizeof(wchar_t)}))
        return running.values;
    running.over = true;
    if (running.refusedUnits == 0)
        running.refusedUnits = units;
    return nullptr;
}

std::shared_ptr<GvMemoryBudget> VsCallTimer::valueBudget()
{
    return running.active ? running.values : nullptr;
}

void VsCallTimer::refuseValues(int64_t bytes, const VsContext& context)
{
    refuseOverBudget(L"a list of", bytes, L"bytes", context);
}

bool VsCallTimer::chargeString(int64_t units, const VsContext& context, std::shared_ptr<GvMemoryBudget>& charged)
{
    charged.reset();
    if (!allowsString(units, context))
        return false;
    std::shared_ptr<GvMemoryBudget> budget = valueBudget();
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
    // The first refusal of the call is the one reported: a string value refused without a context.
    if (running.refusedUnits > 0) {
        kind = L"a string of";
        size = running.refusedUnits;
        unit = L"characters";
    }
    if (!running.reported) {
        const int64_t limit = running.values ? running.values->limit() : 0;
        const bool inMegabytes = limit >= (int64_t{1} << 20);
        reportError(scriptReporter(context),
                    L"script error: out of memory: %s %lld %s passes the world's memory limit of %lld %s in %s", kind,
                    static_cast<long long>(size), unit, static_cast<long long>(inMegabytes ? limit >> 20 : limit),
                    inMegabytes ? L"MB" : L"bytes", locationText(context).text());
    }
    if (running.active) {
        running.over = true;
        running.reported = true;
    }
}
