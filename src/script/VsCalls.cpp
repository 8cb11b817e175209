#include "script/VsCalls.h"

namespace {

void copyArguments(VsExprList& to, const VsExprList* from) {
    if (from == nullptr) return;
    for (int32_t i = 0; i < from->count(); ++i) to.append(from->at(i));
}

}  // namespace

VsFunctionCall::VsFunctionCall(VsFunctionDef* function, const VsExprList* arguments) : function_(function) {
    copyArguments(arguments_, arguments);
}

VsFunctionCallByName::VsFunctionCallByName(const wchar_t* name, const VsExprList* arguments)
    : VsFunctionCall(nullptr, arguments), name_(name) {}

VsNewCall::VsNewCall(const wchar_t* typeName, const VsExprList* arguments, int32_t typeId)
    : typeName_(typeName), typeId_(typeId) {
    copyArguments(arguments_, arguments);
}

VsMethodCall::VsMethodCall(VsExpr* object, const wchar_t* name, const VsExprList* arguments)
    : object_(object), name_(name) {
    copyArguments(arguments_, arguments);
}

// Calls, variables and member access run with the interpreter's call frames; until then they leave the
// caller's out value as it was (undefined).
void VsFunctionCall::evaluate(VsValue&, VsContext&) {}
void VsFunctionCallByName::evaluate(VsValue&, VsContext&) {}
void VsArgOrLocal::evaluate(VsValue&, VsContext&) {}
void VsNewCall::evaluate(VsValue&, VsContext&) {}
void VsMethodCall::evaluate(VsValue&, VsContext&) {}
void VsMemberAccess::evaluate(VsValue&, VsContext&) {}
