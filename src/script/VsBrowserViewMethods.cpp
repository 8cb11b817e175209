#include "script/VsBrowserMethods.h"

// The viewing, navigation, rendering, host, file and debugging methods: none is available yet.
bool callBrowserViewMethod(VsBrowserCall& call)
{
    call.notImplemented();
    return true;
}
