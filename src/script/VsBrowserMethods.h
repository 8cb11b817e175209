#pragma once

// The Browser object's methods, split by theme: the dispatch (VsBrowserObject.cpp) finds the method id and
// hands the call to the file of its theme. Every method checks its own argument count and conversions and
// fills out; out stays undefined when the call ends with a message.

#include <cstdint>

#include "base/GAtom.h"

class GvBrowserServices;
class VsExprList;
class VsValue;
struct VsContext;

// One Browser method call as the dispatch hands it on.
struct VsBrowserCall {
    VsValue& out;
    GvBrowserServices& browser;
    GAtom name;
    int32_t id;
    const VsExprList& arguments;
    VsContext& context;

    int32_t count() const;
    // "script error: Browser method %s was called with wrong number of parameters in %s"; out undefined.
    void wrongParameters() const;
    // "script error: Browser method %s is not implemented in %s"; out undefined.
    void notImplemented() const;
    // A warning of the Browser object itself ("Browser. ..."): to the browser's reporter, and only while
    // that reporter echoes errors as status; silent otherwise.
    void gatedWarning(const wchar_t* format, const wchar_t* text) const;
};

// The calling Script node's base URL; empty when the call runs for no Script node or it has none.
GString vsCallingScriptBase(const VsBrowserCall& call);

// The world, scene, node, route and picking methods; false for an id of another theme.
bool callBrowserWorldMethod(VsBrowserCall& call);
// The viewing, navigation, rendering, host, file and debugging methods; false for an id of another theme.
bool callBrowserViewMethod(VsBrowserCall& call);
