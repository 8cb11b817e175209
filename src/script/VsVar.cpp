/*
 * Answers for a script variable that supports no element, member or method access. Each such
 * request is reported to the context's script reporter with the location, then control returns to
 * the caller. Evaluating the variable to an object gives the variable itself.
 */
#include "script/VsExpr.h"

#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsValue.h"

VsVar* VsVar::evaluateToObject(VsContext&, VsValue&) { return this; }

void VsVar::setElement(VsValue& out, const VsValue&, int32_t, VsContext& context) {
    reportError(scriptReporter(context), L"script error:%s in %s",
                L"array assignment not supported, uninitalized variable ?", locationText(context).text());
    // Element assignment alone marks its result as an error; getElement, setMember, getMember and
    // callMethod leave out as the caller passed it.
    out.setError();
}

// Ignores the assignment without a report, and out keeps what it held.
void VsVar::assign(VsValue&, const VsValue&, VsContext&) {}

void VsVar::getElement(VsValue&, int32_t, VsContext& context) {
    reportError(scriptReporter(context), L"script error:%s in %s", L"array acess not supported",
                locationText(context).text());
}

VsVar* VsVar::elementRef(int32_t, VsContext& context) {
    reportError(scriptReporter(context), L"script error:%s in %s", L"array acess not supported",
                locationText(context).text());
    // Callers have to handle null here, as with memberRef, since there is no element to refer to.
    return nullptr;
}

void VsVar::setMember(VsValue&, GAtom name, const VsValue&, VsContext& context) {
    reportError(scriptReporter(context),
                L"script error:script error: member assignment not supported %s, uninitalized variable ? in %s",
                name.text(), locationText(context).text());
}

void VsVar::getMember(VsValue&, GAtom name, VsContext& context) {
    reportError(scriptReporter(context), L"script error:member not supported %s in %s", name.text(),
                locationText(context).text());
}

void VsVar::callMethod(VsValue&, GAtom name, const VsExprList&, VsContext& context) {
    reportError(scriptReporter(context), L"script error:member function not supported %s in %s", name.text(),
                locationText(context).text());
}

VsVar* VsVar::memberRef(GAtom name, VsContext& context) {
    reportError(scriptReporter(context), L"script error:property not supported %s in %s", name.text(),
                locationText(context).text());
    return nullptr;
}
