#include "script/GvScriptFieldVar.h"

#include <cmath>

#include "base/GString.h"
#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsField.h"
#include "script/VsValue.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvField.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"

VsField* gvScriptFieldVariable(int32_t typeId, int32_t index, bool readOnly)
{
    if (VsField* wrapper = VsField::createForScriptField(typeId, readOnly, index))
        return wrapper;
    return new GvScriptFieldVar(typeId, index, readOnly);
}

VsField* gvScriptEventArgument(int32_t typeId)
{
    if (VsField* wrapper = VsField::create(typeId, false, nullptr, true))
        return wrapper;
    return new GvScriptFieldVar(typeId);
}

GvScriptFieldVar::GvScriptFieldVar(int32_t typeId, int32_t index, bool readOnly)
    : VsField(nullptr, true), typeId_(typeId)
{
    bindToScriptField(index);
    setReadOnly(readOnly);
}

GvScriptFieldVar::GvScriptFieldVar(int32_t typeId) : VsField(nullptr, true), typeId_(typeId) {}

void GvScriptFieldVar::evaluate(VsValue& out, VsContext& context)
{
    GvField* target = field(context);
    if (target == nullptr) {
        out.clear();
        return;
    }
    if (!gvScriptPlainValue(*target, out, context))
        out.setObject(this);
}

void GvScriptFieldVar::assign(VsValue& out, const VsValue& value, VsContext& context)
{
    out.clear();
    if (isReadOnly()) {
        reportError(scriptReporter(context), L"script error: can not assign to readonly variable in %s",
                    locationText(context).text());
        return;
    }
    GvField* target = field(context);
    if (target != nullptr && gvScriptStoreValue(*target, value, context))
        out.assign(value);
}

bool gvScriptPlainValue(GvField& field, VsValue& out, const VsContext& context)
{
    if (const auto* f = rtCast<GvSFFloat>(&field)) {
        out.setNumber(f->getValue());
    } else if (const auto* t = rtCast<GvSFTime>(&field)) {
        out.setNumber(t->getValue());
    } else if (const auto* d = rtCast<GvSFDouble>(&field)) {
        out.setNumber(d->getValue());
    } else if (const auto* i = rtCast<GvSFLong>(&field)) {
        out.setNumber(i->getValue());
    } else if (const auto* b = rtCast<GvSFBool>(&field)) {
        out.setNumber(b->getValue() != 0 ? 1.0 : 0.0);
    } else if (const auto* s = rtCast<GvSFString>(&field)) {
        out.setString(s->getValue(), context);
    } else if (const auto* n = rtCast<GvSFNode>(&field)) {
        if (n->getValue() != nullptr)
            out.setNode(n->getValue());
        else
            out.setNull();
    } else {
        return false;
    }
    return true;
}

namespace {

// A script write sends the field's event even when it stores the value the field already holds; the
// SFBool setter skips an unchanged value.
void storeBool(GvSFBool& flag, bool value)
{
    if ((flag.getValue() != 0) != value) {
        flag.setValue(value);
        return;
    }
    flag.setDefault(false);
    flag.touch();
}

// A script number as an SFInt32: cut toward zero; out-of-range and non-numbers give 0.
int32_t toInt32(double number)
{
    if (!std::isfinite(number) || number >= 2147483648.0 || number <= -2147483649.0)
        return 0;
    return static_cast<int32_t>(number);
}

}  // namespace

bool gvScriptStoreValue(GvField& field, const VsValue& value, VsContext& context)
{
    if (value.tag() == VsTag::Number) {
        const double number = value.number();
        auto* f = rtCast<GvSFFloat>(&field);
        auto* t = rtCast<GvSFTime>(&field);
        auto* d = rtCast<GvSFDouble>(&field);
        if ((f != nullptr || t != nullptr || d != nullptr) && !vsAdmitsNumber(field, number, context))
            return false;
        if (f != nullptr)
            f->setValue(static_cast<float>(number));
        else if (t != nullptr)
            t->setValue(number);
        else if (d != nullptr)
            d->setValue(number);
        else if (auto* i = rtCast<GvSFLong>(&field))
            i->setValue(toInt32(number));
        else if (auto* b = rtCast<GvSFBool>(&field))
            storeBool(*b, number != 0.0);
        else if (auto* s = rtCast<GvSFString>(&field)) {
            GString text;
            if (!value.toText(context, text))
                return false;
            s->setValue(text);
        } else
            return false;
        return true;
    }
    if (auto* n = rtCast<GvSFNode>(&field)) {
        if (value.tag() == VsTag::Null) {
            n->setValue(nullptr);
            return true;
        }
        GvNode* node = value.getNode(context);
        if (node == nullptr)
            return false;
        n->setValue(node);
        return true;
    }
    if (VsField* wrapper = value.wrapper()) {
        GvField* source = wrapper->field(context);
        if (source == nullptr || source->getTypeId() != field.getTypeId() || !vsAdmitsValue(field, *source, context))
            return false;
        field.assign(*source);
        return true;
    }
    GString text;
    if (!value.toText(context, text))
        return false;
    if (auto* s = rtCast<GvSFString>(&field)) {
        s->setValue(text);
        return true;
    }
    if (auto* b = rtCast<GvSFBool>(&field)) {
        storeBool(*b, value.isTrue(context));
        return true;
    }
    if (!vsParseInto(field, text.text(), context))
        return false;
    field.setDefault(false);
    field.touch();
    return true;
}
