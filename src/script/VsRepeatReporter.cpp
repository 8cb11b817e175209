#include "script/VsRepeatReporter.h"

#include <algorithm>
#include <cwctype>

namespace {

// Kinds of message remembered per call and Script; past them messages pass uncounted.
constexpr size_t kMaxKinds = 256;
// Room left in a report for the count after a remembered message.
constexpr size_t kRememberedUnits = kReportBufferUnits - 64;

std::wstring withoutLineFeed(const wchar_t* text)
{
    std::wstring line(text != nullptr ? text : L"");
    if (!line.empty() && line.back() == L'\n')
        line.pop_back();
    return line;
}

// The message with every run of digits as one '#': "Bad index 5" and "Bad index 6" are one kind.
std::wstring kindOf(const std::wstring& line, bool error)
{
    std::wstring kind(1, error ? L'E' : L'W');
    kind.reserve(line.size() + 1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (!std::iswdigit(line[i])) {
            kind.push_back(line[i]);
        } else if (kind.back() != L'#') {
            kind.push_back(L'#');
        }
    }
    return kind;
}

}  // namespace

VsRepeatReporter::VsRepeatReporter(GReporter& target, const void* source) : target_(target), source_(source)
{
    setMuted(target.isMuted());
    setVerbose(target.isVerbose());
    setEchoErrorsAsStatus(target.echoesErrorsAsStatus());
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
    std::wstring kind = kindOf(line, error);
    if (const auto found = kinds_.find(kind); found != kinds_.end()) {
        ++seen_[found->second].repeats;
        return false;
    }
    if (seen_.size() < kMaxKinds) {
        kinds_.emplace(std::move(kind), seen_.size());
        line.resize(std::min(line.size(), kRememberedUnits));
        seen_.push_back(Seen{std::move(line), error, 0});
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
        statusPending_ = false;
        return 0;
    }
    passStatus();
    return target_.error(text);
}

void VsRepeatReporter::reportRepeats()
{
    passStatus();
    for (const Seen& seen : seen_) {
        if (seen.repeats == 0)
            continue;
        const auto times = static_cast<long long>(seen.repeats);
        if (seen.error)
            reportError(&target_, L"%s (repeated %lld times)", seen.text.c_str(), times);
        else
            reportWarning(&target_, L"%s (repeated %lld times)", seen.text.c_str(), times);
    }
    kinds_.clear();
    seen_.clear();
}
