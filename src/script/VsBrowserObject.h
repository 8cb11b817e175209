#pragma once

// The Browser object: a method call on the Script's "Browser" variable lands here, is looked up among the
// Browser's method names and runs the method of that id against the running Script's browser.

#include "base/GAtom.h"

class GvBrowserServices;
class VsExprList;
class VsValue;
struct VsContext;

// Runs the Browser method of that name for the browser; out stays undefined when the name is no Browser
// method or its method is not available, each with its message to the script's reporter.
void callBrowserMethod(VsValue& out, GvBrowserServices& browser, GAtom name, const VsExprList& arguments,
                       VsContext& context);
