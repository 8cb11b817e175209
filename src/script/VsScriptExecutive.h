#pragma once

// The way other Scripts call this Script's functions: the member "exec" of a node wrapper holding the
// Script node reaches its executive, and a method call on it runs the function of that name with the
// callee's own fields.

#include <cstdint>
#include <map>
#include <string>

#include "script/VsExpr.h"

class VsFunctionDef;
class VsScriptHost;

class VsScriptExecutive : public VsVar {
public:
    explicit VsScriptExecutive(VsScriptHost* script) : script_(script) {}

    // Calls the Script's function of that name with the arguments, evaluated in the caller's context; an
    // uncompiled Script is refused, a compiled one not yet initialized is initialized first. With quiet
    // set, or without a context, failures are not reported.
    void callFunction(VsValue& out, const wchar_t* name, const VsExprList& arguments, VsContext* context,
                      bool quiet);

    // The executive is no value: reading, assigning and asking it for an object give undefined.
    void evaluate(VsValue& out, VsContext& context) override;
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    VsVar* evaluateToObject(VsContext& context, VsValue& out) override;
    // A method call is a function call, reported.
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;

    // Forgets the functions found so far. The cache points into the Script's program: the Script node
    // empties it when it shuts down, before that program goes.
    void clearFunctionCache() { functions_.clear(); }

private:
    VsScriptHost* script_;
    // Name to function, or null for a name the program has none of.
    std::map<std::wstring, VsFunctionDef*> functions_;
};
