// Options by name: the browser's entry to the option index.

#include "core/GBrowserOptions.h"
#include "core/GPlayer.h"

bool GPlayer::setOption(const wchar_t* name, const wchar_t* value)
{
    return browserOptions().setOption(name, value);
}
