/*
 * Gives scripts one common object for reading, assigning and constructing fields, and ties field
 * ownership, memory charges and the finite-number rule to it. Operations resolve their target
 * through field(), which returns the stored pointer or looks up an index in the running Script,
 * and they must cope with null. An assignment then passes the admission helpers, changes the field
 * and ends in fieldChanged, where an element proxy notes or performs its write-back. An owned
 * field carries the bytes charged for it, and both are given up together. Wrappers are born in
 * create, which supplies the field and leaves the choice of class to vsMakeWrapper.
 */
#include "script/VsField.h"

#include <algorithm>
#include <cmath>

#include "io/GReporter.h"
#include "script/GvMFValue.h"
#include "script/GvScript.h"
#include "script/GvScriptFieldVar.h"
#include "script/VsCallTimer.h"
#include "script/VsContext.h"
#include "script/VsFieldWrappers.h"
#include "script/VsMemberNames.h"
#include "script/VsSFString.h"
#include "script/VsValue.h"
#include "vrml/GvField.h"
#include "vrml/GvFiniteValues.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvVectorFields.h"

// An index-bound wrapper has no field of its own to free, and a borrowed field outlives its
// wrapper, so both cases skip the deletion.
VsField::~VsField()
{
    if (!borrowed_ && scriptFieldIndex_ < 0) deleteOwnField();
}

// Does not test ownership itself: callers must have ruled out a borrowed field. Both charges go
// back in one release, and the counters are zeroed so that a later call gives nothing back twice.
void VsField::deleteOwnField()
{
    delete field_;
    field_ = nullptr;
    if (chargedTo_) chargedTo_->release(chargedBytes_ + chargedTextBytes_);
    chargedTo_.reset();
    chargedBytes_ = 0;
    chargedTextBytes_ = 0;
}

// Takes over a charge that the caller has already made; nothing is charged to the budget here.
// What was held before, list bytes and text bytes alike, is released first. A null budget leaves
// the wrapper holding 0 bytes.
void VsField::holdCharge(std::shared_ptr<GvMemoryBudget> budget, int64_t bytes)
{
    if (chargedTo_) chargedTo_->release(chargedBytes_ + chargedTextBytes_);
    chargedTo_ = std::move(budget);
    chargedBytes_ = chargedTo_ ? bytes : 0;
    chargedTextBytes_ = 0;
}

// Works on the change in characters, not the total. With a 2-byte wchar_t, 10 units charge 20
// bytes, and a later -3 gives 6 back. Without a budget, or with no change, it succeeds and records
// nothing.
bool VsField::chargeText(int64_t units, VsContext& context)
{
    const std::shared_ptr<GvMemoryBudget> budget = VsCallTimer::valueBudget(context);
    if (!budget || units == 0) return true;
    const int64_t bytes = units * int64_t{sizeof(wchar_t)};
    if (bytes > 0 && !budget->charge(bytes)) {
        VsCallTimer::refuseString(units, context);
        return false;
    }
    const bool owned = !borrowed_ && scriptFieldIndex_ < 0;
    if (!owned || (chargedTo_ && chargedTo_ != budget)) {
        // Only checked: a borrowed field is the world's, and an owned one keeps its charge where it was made.
        if (bytes > 0) budget->release(bytes);
        return true;
    }
    chargedTo_ = budget;
    if (bytes > 0) {
        chargedTextBytes_ += bytes;
        return true;
    }
    // The amount given back is capped by what this wrapper has recorded, so shrinking text that
    // was never charged here cannot release bytes held by others.
    const int64_t given = std::min(-bytes, chargedTextBytes_);
    budget->release(given);
    chargedTextBytes_ -= given;
    return true;
}

// Never shrinks: a count the list already has succeeds at once. Otherwise the budget is asked
// before the resize, so a refusal leaves the list as it was.
bool VsField::growList(GvMField& list, int32_t n, VsContext& context)
{
    if (n <= list.getCount()) return true;
    if (const std::shared_ptr<GvMemoryBudget> budget = VsCallTimer::valueBudget(context)) {
        // An owned list holds its charge while it lives; a borrowed one belongs to the world and is only
        // checked against what the world has left.
        const bool owned = !borrowed_ && scriptFieldIndex_ < 0 && &list == field_;
        // The charge follows the larger of the new count and the present capacity. For n = 5 and a
        // capacity of 8, eight elements are counted.
        const int64_t wanted = int64_t{std::max(n, list.getCapacity())} * gvListElementBytes(list.getTypeId());
        // Only the difference to what is already held is charged: with 400 bytes held and 640
        // wanted, 240 are asked for and 640 recorded. A charge held in another budget counts as 0
        // here, so the full amount is asked of the current one.
        const int64_t held = owned && chargedTo_ == budget ? chargedBytes_ : 0;
        if (wanted > held && !budget->charge(wanted - held)) {
            VsCallTimer::refuseValues(wanted, context);
            return false;
        }
        if (owned) {
            if (chargedTo_ && chargedTo_ != budget) chargedTo_->release(chargedBytes_);
            chargedTo_ = budget;
            chargedBytes_ = std::max(wanted, held);
        } else if (wanted > held) {
            // The charge served only as a test for a list that is not owned, so it is undone at
            // once.
            budget->release(wanted - held);
        }
    }
    list.resize(n, true, false);
    return true;
}

namespace {

// Returns false in every case, so the admission functions can report and refuse in one expression.
bool refuseNonFinite(const wchar_t* nodeType, const wchar_t* fieldName, VsContext& context)
{
    reportError(scriptReporter(context), L"script error: %s.%s refuses a value that is not a finite number in %s",
                nodeType, fieldName, locationText(context).text());
    return false;
}

// A field of a node other than a Script, or a Script's field that routes or IS bindings carry on: a script's
// own state that goes nowhere may hold any number.
bool reachesTheWorld(const GvField& target)
{
    // A field without a container belongs to no node and is exempt. In a Script the answer depends
    // on the connections present at the moment of the call, so the same field can accept a NaN now
    // and refuse it once it is routed.
    const GvNodeBase* node = target.getContainer();
    return node != nullptr && (dynamic_cast<const GvScript*>(node) == nullptr || target.getConnections() != nullptr);
}

bool refuseNonFinite(const GvField& target, VsContext& context)
{
    return refuseNonFinite(target.containerTypeName(), target.nameInContainer(), context);
}

}  // namespace

// There is no target field to ask about its container here, so a value that is not finite is
// refused without exception.
bool vsAdmitsEvent(const wchar_t* nodeType, const wchar_t* eventName, const GvField& value, VsContext& context)
{
    return gvFieldIsFinite(value) || refuseNonFinite(nodeType, eventName, context);
}

// The target is tested first, which spares script-owned fields the scan through the value's
// numbers.
bool vsAdmitsValue(const GvField& target, const GvField& value, VsContext& context)
{
    if (!reachesTheWorld(target) || gvFieldIsFinite(value)) return true;
    return refuseNonFinite(target, context);
}

bool vsAdmitsNumber(const GvField& target, double number, VsContext& context)
{
    if (!reachesTheWorld(target) || std::isfinite(number)) return true;
    return refuseNonFinite(target, context);
}

bool vsParseInto(GvField& target, const wchar_t* text, VsContext& context)
{
    if (!reachesTheWorld(target)) return target.fromText(text);
    // Parsed aside first, so that a refused text leaves the field as it was.
    const std::unique_ptr<GvField> parsed(target.clone());
    // The check pairs the original target, whose container decides whether the rule applies, with
    // the parsed copy, which has the new numbers. Only then is the text parsed again into the real
    // field.
    if (parsed == nullptr || !parsed->fromText(text) || !vsAdmitsValue(target, *parsed, context)) return false;
    return target.fromText(text);
}

// The message is a format string and needs exactly one %s, which receives the location.
void VsField::reportScriptError(VsContext& context, const wchar_t* message)
{
    reportError(scriptReporter(context), message, locationText(context).text());
}

// The owned field must go before borrowed_ is set, because that flag is the record of ownership.
// From here on field() ignores field_ and asks the running Script.
void VsField::bindToScriptField(int32_t index)
{
    if (!borrowed_) deleteOwnField();
    field_ = nullptr;
    borrowed_ = true;
    scriptFieldIndex_ = index;
}

void VsField::setField(GvField* field)
{
    if (!borrowed_ && scriptFieldIndex_ < 0 && field_ != field) deleteOwnField();
    // Clearing the index makes field() return the pointer again instead of looking in the Script.
    scriptFieldIndex_ = -1;
    field_ = field;
    borrowed_ = true;
}

// An index is resolved anew on each call, since the same wrapper may next run for another copy of
// the node. Callers should fetch the field per operation rather than keep the pointer.
GvField* VsField::field(VsContext& context)
{
    if (scriptFieldIndex_ < 0) return field_;
    return context.script != nullptr ? context.script->scriptField(scriptFieldIndex_) : nullptr;
}

// Two index-bound wrappers are compared by index, with no Script needed. A mixed pair is compared
// by the resolved fields, and two different wrappers that both resolve to null are not equal.
bool VsField::equals(VsField* other, VsContext& context)
{
    if (other == this) return true;
    if (scriptFieldIndex_ >= 0 && other->scriptFieldIndex_ >= 0) return scriptFieldIndex_ == other->scriptFieldIndex_;
    GvField* mine = field(context);
    return mine != nullptr && mine == other->field(context);
}

const wchar_t* VsField::getTypeName() const
{
    const VsWrapperType* type = vsWrapperType(getTypeId());
    return type != nullptr ? type->name : L"";
}

void VsField::evaluate(VsValue& out, VsContext&) { out.setObject(this); }

// The refusals return with out untouched, and that is how an element proxy tells failure from
// success. Strings and same-type wrappers set out to the assigned value even when nothing was
// stored, while fieldChanged runs only after a real store.
void VsField::assign(VsValue& out, const VsValue& value, VsContext& context)
{
    if (readOnly_) {
        reportScriptError(context, L"script error: can not assign to readonly variable in %s");
        return;
    }
    GvField* target = field(context);
    if (value.tag() == VsTag::ConstantString || value.tag() == VsTag::StringObject) {
        GString text;
        value.toText(context, text);
        // A parse failure is silent here; the constructor reports it.
        if (target != nullptr && vsParseInto(*target, text.text() != nullptr ? text.text() : L"", context))
            fieldChanged(context);
        out.assign(value);
        return;
    }
    if (VsField* other = value.wrapper()) {
        if (other->getTypeId() != getTypeId()) {
            reportScriptError(context, L"script error: Variable Assigment, type mismatch in %s");
            return;
        }
        GvField* source = other->field(context);
        if (target != nullptr && source != nullptr && vsAdmitsValue(*target, *source, context)) {
            target->copyFrom(*source);
            fieldChanged(context);
        }
        out.assign(value);
        return;
    }
    reportScriptError(context, L"script error: Variable Assigment, bad expression in %s");
}

// The element and member defaults only report and leave out as the caller passed it.
void VsField::setElement(VsValue&, const VsValue&, int32_t, VsContext& context)
{
    reportScriptError(context, L"script error: Unimplemented property array assign in %s");
}

void VsField::getElement(VsValue&, int32_t, VsContext& context)
{
    reportScriptError(context, L"script error: Unimplemented array in %s");
}

void VsField::setMember(VsValue&, GAtom name, const VsValue&, VsContext& context)
{
    reportError(scriptReporter(context), L"script error: Unimplemented property assign %s in %s", name.text(),
                locationText(context).text());
}

void VsField::getMember(VsValue&, GAtom name, VsContext& context)
{
    reportError(scriptReporter(context), L"script error: Unimplemented property %s in %s", name.text(),
                locationText(context).text());
}

// The order of the tests decides the meaning. A wrapper of the same type is copied whole before
// the string case is considered, and strings go straight to the field's parser so that a failure
// can be reported with the text. A plain 5 is assigned when length is 1, but lands in element 0
// when length is 3.
void VsField::initFrom(const VsValue& value, int32_t length, VsContext& context)
{
    VsValue ignored;
    VsField* other = value.wrapper();
    if (other != nullptr && other->getTypeId() == getTypeId()) {
        assign(ignored, value, context);
        return;
    }
    if (value.isString()) {
        GString text;
        value.toText(context, text);
        const wchar_t* chars = text.text() != nullptr ? text.text() : L"";
        GvField* target = field(context);
        if (target == nullptr || !target->fromText(chars))
            reportError(scriptReporter(context), L"script error: init by string '%s' in %s", chars,
                        locationText(context).text());
        return;
    }
    if (value.tag() == VsTag::Object || length == 1) {
        assign(ignored, value, context);
        return;
    }
    setElement(ignored, value, 0, context);
}

void VsField::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    const int32_t length = getLength(context);
    // Surplus arguments are not even evaluated: with length 3 and five arguments, the last two
    // have no side effects. With length 1 the count never exceeds 1, so initFrom handles it.
    const int32_t count = std::min(arguments.count(), length);
    if (count == 1) {
        if (VsExpr* argument = arguments.at(0)) {
            VsValue value;
            argument->evaluate(value, context);
            initFrom(value, length, context);
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            VsExpr* argument = arguments.at(i);
            // A missing argument leaves its element at the fresh value, and the later ones keep
            // their positions.
            if (argument == nullptr) continue;
            VsValue value;
            argument->evaluate(value, context);
            VsValue ignored;
            setElement(ignored, value, i, context);
        }
    }
    out.setObject(this);
}

// Without a field even the common names fall through to the VsVar default.
void VsField::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const VsMemberNames& names = vsMemberNames();
    GvField* target = field(context);
    if (target != nullptr) {
        if (name == names.toString) {
            GString text;
            VsValue plain;
            // The comparison with 0.0 is true for both zeros, so either one takes the script's
            // number format. Other finite numbers keep the field's own text.
            if (gvScriptPlainValue(*target, plain, context) && plain.tag() == VsTag::Number &&
                (!std::isfinite(plain.number()) || plain.number() == 0.0)) {
                // The field's own text writes these as "nan", "inf" and "-0".
                plain.toText(context, text);
            } else {
                target->toText(text);
            }
            out.setObject(new VsSFString(text));
            return;
        }
        if (name == names.getType) {
            out.setObject(new VsSFString(target->getTypeName()));
            return;
        }
        if (name.equalsText(L"flushRoute")) {
            // The flag is read before it is set, because the script receives the earlier state.
            const bool wasOn = target->hasFlag(GvField::kPropagate);
            target->setFlag(GvField::kPropagate);
            out.setNumber(wasOn ? 1.0 : 0.0);
            return;
        }
    }
    VsVar::callMethod(out, name, arguments, context);
}

// Date and Array are script types without a field type of that name, so Date is stored in an
// SFTime and Array in a GvMFValue. Types not listed here are created by their name in the wrapper
// table. The caller owns the result.
GvField* VsField::createFreshField(int32_t typeId)
{
    switch (typeId) {
    case GvFieldTypeId::SFPath:
        return new GvSFPath();
    case GvFieldTypeId::MFVec2d:
        return new GvMFVec2d();
    case GvFieldTypeId::MFVec3d:
        return new GvMFVec3d();
    case kVsDateTypeId:
        return GvField::createByTypeName(L"SFTime");
    case kVsArrayTypeId:
        return new GvMFValue();
    default:
        break;
    }
    const VsWrapperType* type = vsWrapperType(typeId);
    return type != nullptr ? GvField::createByTypeName(type->name) : nullptr;
}

// A null field with borrowed set is a valid request: it gives a wrapper without a field, to be
// bound later.
VsField* VsField::create(int32_t typeId, bool readOnly, GvField* field, bool borrowed)
{
    if (vsWrapperType(typeId) == nullptr) return nullptr;
    GvField* own = field;
    if (own == nullptr && !borrowed) {
        own = createFreshField(typeId);
        if (own == nullptr) return nullptr;
    }
    VsField* wrapper = vsMakeWrapper(typeId, own, borrowed);
    if (wrapper == nullptr) {
        // On failure only a field created here is deleted; one passed in stays with the caller.
        if (field == nullptr) delete own;
        return nullptr;
    }
    wrapper->readOnly_ = readOnly;
    return wrapper;
}

VsField* VsField::createForScriptField(int32_t typeId, bool readOnly, int32_t index)
{
    if (typeId == kVsDateTypeId || typeId == kVsArrayTypeId) return nullptr;
    // Asking for a borrowed null field avoids creating a fresh one that the binding would throw
    // away at once.
    VsField* wrapper = create(typeId, readOnly, nullptr, true);
    if (wrapper != nullptr) wrapper->bindToScriptField(index);
    return wrapper;
}
