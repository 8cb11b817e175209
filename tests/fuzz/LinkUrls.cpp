// Link activation of a browser without a world: each line is a URL, or a parameter when it begins with
// "P " ("target=", "application=" ...). Whatever the texts, activation ends in an answer; URLs the host
// takes reach it resolved.
#include "FuzzSupport.h"

#include "base/GString.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerHandle.h"
#include "vrml/GvStringFields.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct CountingHost : GPlayerHostExtension {
    int32_t showCursor(int32_t) override { return 0; }
    int32_t setPointerPosition(int32_t, int32_t, int32_t) override { return 0; }
    bool openUrl(const wchar_t* url, const wchar_t*, const wchar_t*, int32_t, const wchar_t*) override
    {
        fuzzsupport::check(url != nullptr, "openUrl without url");
        return (++calls % 2) == 0;
    }
    int32_t calls = 0;
};

}  // namespace

int fuzzLinkUrls(const uint8_t* data, size_t size)
{
    fuzzsupport::ensureEngineFactories();
    std::vector<GString> urls;
    std::vector<GString> parameters;
    const uint8_t* end = data + size;
    for (const uint8_t* line = data; line < end;) {
        const uint8_t* lineEnd = std::find(line, end, uint8_t{'\n'});
        const std::string text(line, lineEnd);
        if (text.rfind("P ", 0) == 0)
            parameters.push_back(stringFromUtf8(text.substr(2)));
        else
            urls.push_back(stringFromUtf8(text));
        line = lineEnd == end ? end : lineEnd + 1;
    }
    const auto list = [](const std::vector<GString>& texts, GvMFString& out) {
        std::vector<const wchar_t*> pointers;
        for (const GString& text : texts)
            pointers.push_back(text.text());
        out.setValues(static_cast<int32_t>(pointers.size()), pointers.data());
    };
    GvMFString urlList;
    GvMFString parameterList;
    list(urls, urlList);
    list(parameters, parameterList);

    fuzzsupport::QuietReporter reporter;
    CountingHost host;
    GPlayerControl control;
    const GPlayerHandle player = GPlayer::create();
    player->setReporter(&reporter);
    control.player = player.get();
    control.hostExtension = &host;
    player->picker().setPlayerControl(&control);
    const int32_t answer = control.activateLink(urlList, parameterList, L"http://example.org/w/world.wrl");
    fuzzsupport::check(answer == 0 || answer == 1, "link answer out of range");
    player->picker().setPlayerControl(nullptr);
    player->shutdown();
    return 0;
}
