#include "script/VsConversions.h"

#include <cmath>

#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsExpr.h"
#include "script/VsField.h"
#include "script/VsNumberRules.h"
#include "script/VsValue.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

namespace {

// Evaluates argument i into value; false when there is none.
bool evaluateArg(const VsExprList& arguments, int32_t i, VsContext& context, VsValue& value)
{
    if (i < 0 || i >= arguments.count() || arguments.at(i) == nullptr) return false;
    arguments.at(i)->evaluate(value, context);
    return true;
}

bool badArgument(VsContext& context, int32_t i, const wchar_t* expected)
{
    reportError(scriptReporter(context), L"script error: bad argument value %d, %s in %s ", i, expected,
                locationText(context).text());
    return false;
}

bool numberArg(const VsExprList& arguments, int32_t i, VsContext& context, double& out, const wchar_t* expected)
{
    VsValue value;
    if (!evaluateArg(arguments, i, context, value)) return false;
    if (value.tag() != VsTag::Number) return badArgument(context, i, expected);
    out = value.number();
    return true;
}

}  // namespace

int32_t vsTruncateToInt32(double number) { return vsSignedPattern(vsNumberPattern(number)); }

bool getStringArg(const VsExprList& arguments, int32_t i, VsContext& context, GString& out)
{
    VsValue value;
    if (!evaluateArg(arguments, i, context, value)) return false;
    const VsTag tag = value.tag();
    const bool accepted = tag == VsTag::Number || tag == VsTag::ConstantString || tag == VsTag::StringObject ||
                          tag == VsTag::Object;
    if (!accepted) return badArgument(context, i, L"String expected");
    GString text;
    if (!value.toText(context, text)) return badArgument(context, i, L"String expected");
    out = text;
    return true;
}

bool getFloatArg(const VsExprList& arguments, int32_t i, VsContext& context, float& out)
{
    double number = 0.0;
    if (!numberArg(arguments, i, context, number, L"Number expected")) return false;
    out = static_cast<float>(number);
    return true;
}

bool getDoubleArg(const VsExprList& arguments, int32_t i, VsContext& context, double& out)
{
    return numberArg(arguments, i, context, out, L"Number expected");
}

bool getIntArg(const VsExprList& arguments, int32_t i, VsContext& context, int32_t& out)
{
    double number = 0.0;
    if (!numberArg(arguments, i, context, number, L"integer Number expected")) return false;
    out = vsTruncateToInt32(number);
    return true;
}

bool getBoolArg(const VsExprList& arguments, int32_t i, VsContext& context, bool& out)
{
    VsValue value;
    if (!evaluateArg(arguments, i, context, value)) return false;
    out = value.isTrue(context);
    return true;
}

GvMFString* mfStringFromValue(const VsValue& value, VsContext& context)
{
    auto* list = new GvMFString();
    VsField* wrapper = value.wrapper();
    if (wrapper != nullptr && wrapper->getTypeId() == GvFieldTypeId::MFString) {
        if (GvField* source = wrapper->field(context)) list->copyFrom(*source);
        return list;
    }
    if (value.tag() == VsTag::Object && (wrapper == nullptr || wrapper->getTypeId() != GvFieldTypeId::SFString)) {
        reportError(scriptReporter(context), L"script error: Bad MFString expression in %s",
                    locationText(context).text());
        return list;
    }
    GString text;
    value.toText(context, text);
    list->setCount(1);
    list->storage()[0] = text;
    list->setDefault(false);
    return list;
}

GvMFNode* mfNodeFromValue(const VsValue& value, VsContext& context)
{
    auto* list = new GvMFNode();
    const VsTag tag = value.tag();
    if (tag == VsTag::Undefined || tag == VsTag::Null) {
        list->setCount(1, true);
        return list;
    }
    if (tag == VsTag::Node) {
        list->setCount(1, true);
        gvStorageAssign(list->storage(), 0, value.node());
        return list;
    }
    if (VsField* wrapper = value.wrapper()) {
        GvField* source = wrapper->field(context);
        if (wrapper->getTypeId() == GvFieldTypeId::SFNode) {
            list->setCount(1, true);
            if (source != nullptr) gvStorageAssign(list->storage(), 0, static_cast<GvSFNode*>(source)->getValue());
            return list;
        }
        if (wrapper->getTypeId() == GvFieldTypeId::MFNode) {
            if (source != nullptr) list->copyFrom(*source);
            return list;
        }
    }
    if (tag == VsTag::Object)
        reportError(scriptReporter(context), L"script error: Bad MFNode expression in %s", locationText(context).text());
    else
        reportError(scriptReporter(context), L"vrmlscript:Bad MFNode expression in %s", locationText(context).text());
    return list;
}

GString base62Text(uint64_t value)
{
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    wchar_t text[12] = {};
    for (int i = 0; i < 11; ++i) {
        text[i] = kDigits[value % 62];
        value /= 62;
    }
    return GString(text);
}
