#include "tools/ToolConsole.h"

#include <algorithm>
#include <cwchar>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/GCriticalSection.h"
#include "base/GString.h"
#include "io/GFile.h"
#include "io/GLoadSequence.h"
#include "io/GResourceManager.h"

void printWide(const wchar_t* prefix, const wchar_t* text)
{
    std::string line = stringToUtf8(prefix) + stringToUtf8(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

namespace {

// The message without the kind it names at the start of a line ("Error: ", "Warning: "), which the line's
// own prefix says already.
std::wstring withoutKindWords(const wchar_t* text)
{
    std::wstring message;
    for (const wchar_t* line = text; *line != 0;) {
        for (const wchar_t* word : {L"Error: ", L"Warning: "}) {
            const size_t length = std::wcslen(word);
            if (std::wcsncmp(line, word, length) == 0) {
                line += length;
                break;
            }
        }
        const wchar_t* end = std::wcschr(line, L'\n');
        const wchar_t* next = end != nullptr ? end + 1 : line + std::wcslen(line);
        message.append(line, next);
        line = next;
    }
    return message;
}

}  // namespace

int32_t PrintingReporter::warning(const wchar_t* text)
{
    printWide(L"warning: ", withoutKindWords(text).c_str());
    return 0;
}

int32_t PrintingReporter::error(const wchar_t* text)
{
    const std::wstring message(text);
    const size_t lastLine = message.find_last_of(L'\n', message.size() > 1 ? message.size() - 2 : 0);
    const bool warningOnly = message.compare(lastLine == std::wstring::npos ? 0 : lastLine + 1, 8, L"Warning:") == 0;
    if (!warningOnly)
        ++errors;
    printWide(warningOnly ? L"warning: " : L"error: ", withoutKindWords(text).c_str());
    return 0;
}

int32_t PrintingReporter::info(const wchar_t* text)
{
    printWide(L"", text);
    return 0;
}

void RemoteRequests::note(const wchar_t* url)
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (const GString& noted : urls_)
        if (noted.equalsText(url))
            return;
    urls_.emplace_back(url);
}

std::vector<GString> RemoteRequests::take()
{
    const std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(urls_, {});
}

void RemoteRequests::keep(std::vector<GString> urls)
{
    for (const GString& url : urls)
        note(url.text());
}

void noteRemoteRequest(void* requests, const wchar_t* url)
{
    if (requests != nullptr && url != nullptr)
        static_cast<RemoteRequests*>(requests)->note(url);
}

int32_t answerRemoteRequestsUnreachable(GFileList& list, GReporter& reporter, RemoteRequests& requests,
                                        GResourceManager* manager)
{
    std::vector<GFileHolder> waiting;
    for (GFileHolder& file : list.heldFiles()) {
        const std::shared_ptr<GSessionHandle> handle = file->sessionHandle();
        if (handle && handle->hook() == &noteRemoteRequest && file->waiting.load() != 0)
            waiting.push_back(std::move(file));
    }
    std::vector<GString> answeredUrls;
    for (GFileHolder& file : waiting) {
        file->lock();
        const GString url = file->url;
        file->unlock();
        // Through its manager the failure ends the read, so nothing waits for the file any more.
        GResourceManager* owner = file->resourceManager();
        if (owner == nullptr || !owner->failFile(url.text(), 0)) {
            file->lock();
            file->lastResult = -1;
            file->loadState = kLoadStateFailed;
            file->waiting.store(0);
            file->unlock();
        }
        reportWarning(&reporter, L"%s: unreachable (no network access)", url.text());
        answeredUrls.push_back(url);
    }
    // A background read is queued with the manager, not listed: it is failed by its URL. A URL none of the
    // manager's files waits for yet is kept for the next call.
    std::vector<GString> unanswered;
    for (GString& url : requests.take()) {
        const bool listed = std::any_of(answeredUrls.begin(), answeredUrls.end(),
                                        [&](const GString& answered) { return answered.equalsText(url.text()); });
        if (listed || manager == nullptr)
            continue;
        if (manager->failFile(url.text(), 0)) {
            reportWarning(&reporter, L"%s: unreachable (no network access)", url.text());
            answeredUrls.push_back(url);
        } else {
            unanswered.push_back(std::move(url));
        }
    }
    requests.keep(std::move(unanswered));
    return static_cast<int32_t>(answeredUrls.size());
}
