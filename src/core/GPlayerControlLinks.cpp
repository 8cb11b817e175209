// Link activation: what the URLs of an Anchor or a script's loadURL mean and who opens them.

#include <cwchar>
#include <string>

#include "core/GBrowserAutomation.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerOptions.h"
#include "core/GViewpointBinding.h"
#include "io/GFile.h"
#include "io/GFileType.h"
#include "io/GUrl.h"
#include "nodes/grouping/GvAnchor.h"
#include "vrml/GvStringFields.h"

namespace {

// Observer bits: URLs go to the observer instead of this browser.
constexpr uint32_t kObserverOpensUrls = 0x02;

std::wstring trimBlanks(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// The name and value of "OnEvent ( name , value )"; both empty without "(".
void splitEvent(const wchar_t* url, std::wstring& name, std::wstring& value)
{
    std::wstring rest(url + std::wcslen(L"OnEvent"));
    rest.erase(0, rest.find_first_not_of(L" \t\r\n"));
    if (rest.empty() || rest[0] != L'(')
        return;
    const size_t comma = rest.find(L',');
    const size_t close = rest.rfind(L')');
    if (comma != std::wstring::npos) {
        name = rest.substr(1, comma - 1);
        if (close != std::wstring::npos && close > comma)
            value = rest.substr(comma + 1, close - comma - 1);
    } else if (close != std::wstring::npos) {
        name = rest.substr(1, close - 1);
    } else {
        name = rest.substr(1);
    }
    name = trimBlanks(name);
    value = trimBlanks(value);
}

// The file type of a resolved URL by its name, a compression suffix and any query or fragment left off.
int32_t linkFileType(const GString& url)
{
    std::wstring name(url.text());
    const size_t cut = name.find_first_of(L"?#");
    if (cut != std::wstring::npos)
        name.resize(cut);
    for (const wchar_t* suffix : {L".gz", L".z"}) {
        const size_t length = std::wcslen(suffix);
        if (name.size() > length && wideEqualsNoCase(name.c_str() + name.size() - length, suffix))
            name.resize(name.size() - length);
    }
    return fileTypeFromName(name.c_str());
}

bool isLinkedWorldType(int32_t type)
{
    return (type >= 10 && type <= 16) || type == 18 || type == 90;
}

// Whether the world may load the resolved URL: a local path or file: URL only inside the folders its
// files may read, a session's folder only for that session. A session whose page serves file: URLs asks
// the page for them.
bool mayLoadHere(GPlayer& player, const GString& url)
{
    const bool fileUrl = wideStartsWithNoCase(url.text(), L"file:");
    if (!fileUrl && isUrl(url.text()))
        return true;
    GFile* world = player.getWorldFile();
    const std::shared_ptr<GSessionHandle> session = world != nullptr ? world->sessionHandle() : nullptr;
    if (fileUrl && session && session->pageFileUrls())
        return true;
    GString path;
    if (fileUrl && !localPathFromFileUrl(url.text(), path))
        return false;
    if (!fileUrl)
        path = url;
    return mayOpenLocalPath(path.text(), session ? session->uploadFolder() : GString());
}

}  // namespace

int32_t GPlayerControl::activateAnchor(GvNode* node)
{
    auto* anchor = node != nullptr ? rtCast<GvAnchor>(node) : nullptr;
    if (anchor == nullptr)
        return 0;
    const GvNodeHandle hold(anchor);
    return activateLink(anchor->url, anchor->parameter, anchor->baseUrl().text());
}

int32_t GPlayerControl::activateLink(const GvMFString& urls, const GvMFString& parameters, const wchar_t* base)
{
    const wchar_t* target = nullptr;
    const wchar_t* application = nullptr;
    for (int32_t i = 0; i < parameters.getCount(); ++i) {
        const wchar_t* text = parameters[i].text();
        if (wideStartsWith(text, L"target=") && text[7] != 0)
            target = text + 7;
        else if (wideStartsWith(text, L"application="))
            application = text + 12;
    }
    if (urls.getCount() > 0 && wideStartsWith(urls[0].text(), L"OnEvent")) {
        std::wstring name;
        std::wstring value;
        splitEvent(urls[0].text(), name, value);
        if (hostExtension == nullptr)
            return 0;
        return hostExtension->openUrl(name.c_str(), value.c_str(), target, 0, L"OnEvent") ? 1 : 0;
    }
    const bool internal = application != nullptr && (std::wcscmp(application, L"internal") == 0 ||
                                                     std::wcscmp(application, L"qwTelvora") == 0);
    for (int32_t i = 0; i < urls.getCount(); ++i) {
        const wchar_t* url = urls[i].text();
        if (url[0] == 0)
            return 0;
        if (url[0] == L'#' && player != nullptr &&
            player->binding().setViewpointByText(url + 1, player->options().viewpointAnimation) == 1)
            return 1;
        GString resolved;
        resolveUrl(base != nullptr ? base : L"", url, resolved);
        // Script URLs are never run: they go on as any URL this browser does not load.
        const bool script = wideStartsWithNoCase(resolved.text(), L"javascript:");
        if (player != nullptr) {
            GBrowserAutomation& automation = player->automation();
            const bool observerOpens = (automation.observerFlags() & kObserverOpensUrls) != 0;
            if (target == nullptr && !observerOpens && !script) {
                const bool media = wideStartsWith(resolved.text(), L"image:") ||
                                   wideStartsWith(resolved.text(), L"stereoimage:");
                if ((isLinkedWorldType(linkFileType(resolved)) || internal || media) && mayLoadHere(*player, resolved)) {
                    player->loadScene(resolved.text());
                    return 1;
                }
            }
            if (observerOpens && automation.observer() != nullptr &&
                automation.observer()->openUrl(resolved.text(), target) == 0)
                return 1;
        }
        // A URL the host does not open leaves the next one to try, as without a host.
        if (hostExtension != nullptr && hostExtension->openUrl(resolved.text(), nullptr, target, 0, application))
            return 1;
    }
    return 0;
}
