#include "script/VsBrowserObject.h"

#include <cstdint>

#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsMemberNames.h"

namespace {

// The method id of the name, 1 .. kVsBrowserMethodCount; 0 for a name the Browser has no method of. The
// names are looked up in the method table once it holds them, else among the interned names by id.
int32_t browserMethodId(GAtom name)
{
    if (const int32_t id = vsBrowserMethodTable().find(name); id != 0)
        return id;
    const VsMemberNames& names = vsMemberNames();
    for (int32_t id = 1; id <= kVsBrowserMethodCount; ++id)
        if (names.browserMethods[static_cast<size_t>(id)] == name)
            return id;
    return 0;
}

}  // namespace

void callBrowserMethod(VsValue&, GvBrowserServices&, GAtom name, const VsExprList&, VsContext& context)
{
    const int32_t id = browserMethodId(name);
    if (id == 0) {
        reportError(scriptReporter(context), L"script error: Bad Browser method call %s in %s", name.text(),
                    locationText(context).text());
        return;
    }
    // Every method id without a method of its own yet.
    reportError(scriptReporter(context), L"script error: Browser method %s is not implemented in %s", name.text(),
                locationText(context).text());
}
