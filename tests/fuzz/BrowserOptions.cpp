// Option names and values for a browser without a device: the first line is a name and the rest its value
// for setOption and getOption; the whole input is also one setOptions list. Any bytes end in an answer.
#include "FuzzSupport.h"

#include "base/GString.h"
#include "core/GBrowserOptions.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

int fuzzBrowserOptions(const uint8_t* data, size_t size)
{
    fuzzsupport::ensureEngineFactories();
    const uint8_t* end = data + size;
    const uint8_t* lineEnd = std::find(data, end, uint8_t{'\n'});
    const GString name = stringFromUtf8(std::string(data, lineEnd));
    const GString value = stringFromUtf8(std::string(lineEnd == end ? end : lineEnd + 1, end));
    const GString list = stringFromUtf8(std::string(data, end));

    fuzzsupport::QuietReporter reporter;
    reporter.setVerbose(true);
    const GPlayerHandle player = GPlayer::create();
    player->setReporter(&reporter);
    GBrowserOptions& options = player->browserOptions();
    options.setOption(name.text(), value.text());
    GString reply;
    options.getOption(name.text(), reply);
    options.setOptions(list.text());
    options.getOption(value.text(), reply);
    player->shutdown();
    return 0;
}
