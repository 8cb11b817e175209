#include "script/VsBrowserObject.h"

#include <cstdarg>
#include <cstdint>

#include "io/GReporter.h"
#include "script/VsBrowserMethods.h"
#include "script/VsContext.h"
#include "script/VsExpr.h"
#include "script/VsMemberNames.h"
#include "script/VsValue.h"
#include "vrml/GvBrowserServices.h"

void initBrowserMethodTable(VsBrowserMethodTable& table, const VsMemberNames& names)
{
    for (int32_t id = 1; id <= kVsBrowserMethodCount; ++id)
        table.add(names.browserMethods[static_cast<size_t>(id)], id);
}

int32_t VsBrowserCall::count() const { return arguments.count(); }

void VsBrowserCall::wrongParameters() const
{
    out.clear();
    reportError(scriptReporter(context), L"script error: Browser method %s was called with wrong number of parameters in %s",
                name.text(), locationText(context).text());
}

void VsBrowserCall::notImplemented() const
{
    out.clear();
    reportError(scriptReporter(context), L"script error: Browser method %s is not implemented in %s", name.text(),
                locationText(context).text());
}

void VsBrowserCall::gatedWarning(const wchar_t* format, const wchar_t* text) const
{
    GReporter* reporter = browser.getReporter();
    if (reporter != nullptr && reporter->echoesErrorsAsStatus())
        reportWarning(reporter, format, text != nullptr ? text : L"");
}

void callBrowserMethod(VsValue& out, GvBrowserServices& browser, GAtom name, const VsExprList& arguments,
                       VsContext& context)
{
    out.clear();
    const int32_t id = vsBrowserMethodTable().find(name);
    if (id < 1) {
        reportError(scriptReporter(context), L"script error: Bad Browser method call %s in %s", name.text(),
                    locationText(context).text());
        return;
    }
    VsBrowserCall call{out, browser, name, id, arguments, context};
    // "equals" has no method; every other id belongs to one theme.
    if (id > kVsBrowserMethodCount || id == 137) {
        call.notImplemented();
        return;
    }
    if (callBrowserWorldMethod(call))
        return;
    if (!callBrowserViewMethod(call))
        call.notImplemented();
}
