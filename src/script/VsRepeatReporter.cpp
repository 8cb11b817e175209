/*
 * Filters warnings and errors on their way to a target reporter. A message is reduced to a hash,
 * kinds_ maps the hash to an index in seen_, and the entry there carries the counters that endCall
 * reads and resets. A status text can be held back in a single slot; the other message paths
 * settle that slot first, so texts reach the target in the order they came.
 */
#include "script/VsRepeatReporter.h"

#include <algorithm>
#include <cwctype>
#include <functional>

namespace {

// Kinds of message remembered per Script; past them messages pass uncounted.
constexpr size_t kMaxKinds = 64;
// The characters of a message kept for its count's line.
constexpr size_t kRememberedUnits = 1000;

// The line feed goes so that the repeat count can follow the text on the same line.
std::wstring withoutLineFeed(const wchar_t* text)
{
    std::wstring line(text != nullptr ? text : L"");
    if (!line.empty() && line.back() == L'\n')
        line.pop_back();
    return line;
}

// The message's hash with every run of digits as one '#': "Bad index 5" and "Bad index 6" are one kind.
size_t kindOf(const std::wstring& line, bool error)
{
    // The leading letter keeps a warning and an error of the same text apart, and it guarantees
    // that kind.back() below has a character to look at.
    std::wstring kind(1, error ? L'E' : L'W');
    kind.reserve(line.size() + 1);
    for (const wchar_t c : line) {
        if (!std::iswdigit(c)) {
            kind.push_back(c);
        } else if (kind.back() != L'#') {
            kind.push_back(L'#');
        }
    }
    return std::hash<std::wstring>{}(kind);
}

}  // namespace

VsRepeatReporter::VsRepeatReporter(GReporter& target) : target_(target)
{
    takeFlags();
}

void VsRepeatReporter::takeFlags()
{
    setMuted(target_.isMuted());
    setVerbose(target_.isVerbose());
    setEchoErrorsAsStatus(target_.echoesErrorsAsStatus());
}

void VsRepeatReporter::passStatus()
{
    if (statusPending_)
        target_.status(pendingStatus_.c_str());
    statusPending_ = false;
}

int32_t VsRepeatReporter::status(const wchar_t* text)
{
    passStatus();
    if (!echoesErrorsAsStatus())
        return target_.status(text);
    pendingStatus_ = text != nullptr ? text : L"";
    statusPending_ = true;
    return 0;
}

int32_t VsRepeatReporter::info(const wchar_t* text)
{
    passStatus();
    return target_.info(text);
}

int32_t VsRepeatReporter::trace(const wchar_t* text)
{
    passStatus();
    return target_.trace(text);
}

bool VsRepeatReporter::isFirst(const wchar_t* text, bool error)
{
    std::wstring line = withoutLineFeed(text);
    const size_t kind = kindOf(line, error);
    if (const auto found = kinds_.find(kind); found != kinds_.end()) {
        Seen& seen = seen_[found->second];
        ++seen.pending;
        ++seen.inCall;
        return false;
    }
    if (seen_.size() < kMaxKinds) {
        kinds_.emplace(kind, seen_.size());
        line.resize(std::min(line.size(), kRememberedUnits));
        // pending starts at 0 because this message is passed on by the caller, while inCall starts
        // at 1 because it did occur in this call.
        seen_.push_back(Seen{std::move(line), error, 0, 1, std::chrono::steady_clock::now()});
    }
    return true;
}

int32_t VsRepeatReporter::warning(const wchar_t* text)
{
    passStatus();
    return isFirst(text, false) ? target_.warning(text) : 0;
}

int32_t VsRepeatReporter::error(const wchar_t* text)
{
    if (!isFirst(text, true)) {
        // The held status belongs to an error that is not shown again, so it goes too.
        statusPending_ = false;
        return 0;
    }
    passStatus();
    return target_.error(text);
}

void VsRepeatReporter::endCall(std::chrono::steady_clock::time_point now)
{
    passStatus();
    const auto interval = std::chrono::duration<double>(kVsRepeatSummarySeconds);
    for (Seen& seen : seen_) {
        // A message that comes five times in its first call has inCall 5 and pending 4, and is
        // summed up at once as repeated 4 times. One that comes once a call has inCall 1 and waits
        // for the interval.
        const bool due = seen.inCall > 1 || now - seen.lastLine >= interval;
        seen.inCall = 0;
        if (seen.pending == 0 || !due)
            continue;
        const auto times = static_cast<long long>(seen.pending);
        // The summary goes straight to the target; through this reporter it would be counted as a
        // message itself.
        if (seen.error)
            reportError(&target_, L"%s (repeated %lld times)", seen.text.c_str(), times);
        else
            reportWarning(&target_, L"%s (repeated %lld times)", seen.text.c_str(), times);
        seen.pending = 0;
        seen.lastLine = now;
    }
}
