/*
 * Holds one script value as a tag and a payload, and converts it to truth, text, node or equality
 * as the script's operators need. Strings are owned copies charged to a call budget, nodes and
 * objects are counted references, and numbers and constant texts are plain bits. The setters take
 * their new content before they clear the old. The conversions switch on the tag first; an object
 * is then looked at as a field wrapper, whose field is fetched through the context at each use.
 */
#include "script/VsValue.h"

#include <cmath>
#include <utility>

#include "script/VsCallTimer.h"
#include "script/VsExpr.h"
#include "script/VsField.h"
#include "script/VsContext.h"
#include "script/VsScriptRuntime.h"
#include "script/VsSFNode.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvField.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

namespace {

// Type ids whose wrappers are true when they hold at least one element.
bool isCountedList(int32_t typeId)
{
    switch (typeId) {
    case 7: case 9: case 11: case 13: case 15: case 17: case 19: case 24: case 25: case 30: case 31: case 34:
    case 38:
        return true;
    default:
        return false;
    }
}

constexpr int32_t kSFPathTypeId = 43;

const wchar_t* textOrEmpty(const wchar_t* text) { return text != nullptr ? text : L""; }

// The Browser variable holds the browser, which is no scene node, while its Script runs: then it is a
// node that is there, neither null nor false.
bool holdsBrowser(VsField* field, VsContext& context)
{
    const auto* node = dynamic_cast<const VsSFNode*>(field);
    return node != nullptr && node->browser(context) != nullptr;
}

}  // namespace

// A null object is allowed and keeps the Object tag: isNull then answers true and toText writes
// "null".
VsValue::VsValue(VsExpr* object) : tag_(VsTag::Object)
{
    payload_.object = object;
    if (object != nullptr) object->addRef();
}

VsValue::VsValue(const VsValue& other)
{
    copyFrom(other);
}

// Takes over the string or the reference without touching a count. The source becomes Undefined,
// so a later release of it gives up nothing.
VsValue::VsValue(VsValue&& other) noexcept : payload_(other.payload_), tag_(other.tag_)
{
    other.payload_.pointer = nullptr;
    other.tag_ = VsTag::Undefined;
}

VsValue& VsValue::operator=(VsValue&& other) noexcept
{
    // On a move to itself, release would give up the very payload that is then kept.
    if (this != &other) {
        release();
        payload_ = other.payload_;
        tag_ = other.tag_;
        other.payload_.pointer = nullptr;
        other.tag_ = VsTag::Undefined;
    }
    return *this;
}

const VsValue& VsValue::undefinedValue()
{
    static const VsValue value;
    return value;
}

const VsValue& VsValue::nullValue()
{
    // Built once, at the first call, and shared from then on; hence it is handed out const.
    static const VsValue value = [] {
        VsValue v;
        v.setNull();
        return v;
    }();
    return value;
}

const VsValue& VsValue::errorValue()
{
    static const VsValue value = [] {
        VsValue v;
        v.setError();
        return v;
    }();
    return value;
}

const VsValue& VsValue::zeroValue()
{
    static const VsValue value(0.0);
    return value;
}

const VsValue& VsValue::oneValue()
{
    static const VsValue value(1.0);
    return value;
}

// A string value's text and what it holds of the world's budget of the call that made it; strings a script
// copies from value to value count as they are made, to the running call of the runtime the first was made
// in, and give their bytes back as they go.
struct VsHeapString {
    // The members are initialized in the order they are declared, not the order written here:
    // bytes needs text, and budget needs account, which has taken over the pointer by then.
    VsHeapString(const GString& from, std::shared_ptr<VsCallBudget> calls)
        : text(from), bytes(int64_t{text.length()} * int64_t{sizeof(wchar_t)}), account(std::move(calls)),
          budget(account != nullptr ? account->chargeValue(text.length()) : nullptr)
    {
    }
    ~VsHeapString()
    {
        if (budget) budget->release(bytes);
    }
    VsHeapString(const VsHeapString&) = delete;
    VsHeapString& operator=(const VsHeapString&) = delete;

    GString text;
    // Fixed at construction, because stringObject hands out the text for changing: what is given
    // back at the end must not follow a length that changed since.
    const int64_t bytes;
    const std::shared_ptr<VsCallBudget> account;
    const std::shared_ptr<GvMemoryBudget> budget;
};

// The text stays owned by this value, and the pointer is good only until the value is set, cleared
// or moved from.
GString* VsValue::stringObject() const
{
    return tag_ == VsTag::StringObject && payload_.string != nullptr ? &payload_.string->text : nullptr;
}

// Overwrites tag and payload without releasing them, so it may be used only on a value that holds
// nothing yet. The payload is first copied bit by bit, which is enough for numbers and constant
// texts; the cases below then give this value its own share of the rest.
void VsValue::copyFrom(const VsValue& other)
{
    tag_ = other.tag_;
    payload_ = other.payload_;
    switch (tag_) {
    case VsTag::StringObject:
        if (other.payload_.string != nullptr) {
            const VsHeapString& source = *other.payload_.string;
            // The copy is charged to the account of its source, since no context is at hand here
            // to name another.
            payload_.string = new VsHeapString(source.text, source.account);
        }
        break;
    case VsTag::Node:
        if (payload_.node != nullptr) payload_.node->addReference();
        break;
    case VsTag::Object:
        if (payload_.object != nullptr) payload_.object->addRef();
        break;
    default:
        break;
    }
}

// Gives up what is held but leaves the tag as it was: the caller must set tag and payload next.
// The pointers are nulled, so a second release does nothing.
void VsValue::release()
{
    switch (tag_) {
    case VsTag::StringObject:
        delete payload_.string;
        payload_.string = nullptr;
        break;
    case VsTag::Node:
        if (payload_.node != nullptr) payload_.node->releaseReference();
        payload_.node = nullptr;
        break;
    case VsTag::Object:
        if (payload_.object != nullptr) payload_.object->release();
        payload_.object = nullptr;
        break;
    default:
        break;
    }
}

void VsValue::clear()
{
    release();
    payload_.pointer = nullptr;
    tag_ = VsTag::Undefined;
}

void VsValue::assign(const VsValue& other)
{
    if (this == &other) return;
    // Copy before releasing: the other value may be reachable only through what this one holds.
    VsValue copy(other);
    *this = std::move(copy);
}

void VsValue::setObject(VsExpr* object)
{
    // Counted before clear: if this value holds the only reference to the same object, clearing
    // first would drop the count from 1 to 0 and leave a dead pointer to store.
    if (object != nullptr) object->addRef();
    clear();
    tag_ = VsTag::Object;
    payload_.object = object;
}

void VsValue::setNumber(double number)
{
    clear();
    tag_ = VsTag::Number;
    payload_.number = number;
}

// Keeps the pointer and copies no characters, so the text must outlive this value and every copy
// made of it.
void VsValue::setConstantString(const wchar_t* text)
{
    clear();
    tag_ = VsTag::ConstantString;
    payload_.text = text;
}

void VsValue::setString(const GString& text, const VsContext& context)
{
    // Copied before clear, as the text passed in may be this value's own string. Without a runtime
    // there is no account, and the string is not charged.
    auto* copy = new VsHeapString(text, context.runtime != nullptr ? context.runtime->calls : nullptr);
    clear();
    tag_ = VsTag::StringObject;
    payload_.string = copy;
}

void VsValue::setNode(GvNode* node)
{
    // Counted before clear for the same reason as in setObject.
    if (node != nullptr) node->addReference();
    clear();
    tag_ = VsTag::Node;
    payload_.node = node;
}

void VsValue::setNull()
{
    clear();
    tag_ = VsTag::Null;
}

void VsValue::setError()
{
    clear();
    tag_ = VsTag::Error;
}

// Null for every other tag, for a null object and for an object that is no field wrapper, so
// callers need this one test only.
VsField* VsValue::wrapper() const
{
    return tag_ == VsTag::Object ? dynamic_cast<VsField*>(payload_.object) : nullptr;
}

// Undefined, Null and Error are false, and so is an object that is no field wrapper. A wrapper is
// judged by its type: lists by their length, a few single fields by their content, the remaining
// types false.
bool VsValue::isTrue(VsContext& context) const
{
    switch (tag_) {
    case VsTag::Number:
        return payload_.number != 0.0;  // NaN is true
    case VsTag::ConstantString:
        return payload_.text != nullptr && payload_.text[0] != 0;
    case VsTag::StringObject:
        return payload_.string != nullptr && payload_.string->text.length() > 0;
    case VsTag::Node:
        return payload_.node != nullptr;
    case VsTag::Object:
        break;
    default:
        return false;
    }
    VsField* field = wrapper();
    if (field == nullptr) return false;
    const int32_t typeId = field->getTypeId();
    if (typeId == kSFPathTypeId) return true;
    // Asked of the wrapper itself, so the field need not be fetched for a list.
    if (isCountedList(typeId)) return field->getLength(context) > 0;
    GvField* target = field->field(context);
    if (target == nullptr) return false;
    switch (typeId) {
    case GvFieldTypeId::SFBool:
        return static_cast<GvSFBool*>(target)->getValue() != 0;
    case GvFieldTypeId::SFNode:
        return static_cast<GvSFNode*>(target)->getValue() != nullptr || holdsBrowser(field, context);
    case GvFieldTypeId::SFString:
        return static_cast<GvSFString*>(target)->getValue().length() > 0;
    default:
        return false;
    }
}

bool VsValue::isString() const
{
    if (tag_ == VsTag::ConstantString || tag_ == VsTag::StringObject) return true;
    VsField* field = wrapper();
    return field != nullptr && field->getTypeId() == GvFieldTypeId::SFString;
}

// Undefined is not null here; equals pairs the two itself. A node wrapper whose field cannot be
// fetched counts as null.
bool VsValue::isNull(VsContext& context) const
{
    switch (tag_) {
    case VsTag::Null:
        return true;
    case VsTag::ConstantString:
    case VsTag::StringObject:
    case VsTag::Node:
        // These three tags all keep a pointer in the payload, so one test serves them.
        return payload_.pointer == nullptr;
    case VsTag::Object: {
        if (payload_.object == nullptr) return true;
        VsField* field = wrapper();
        if (field == nullptr || field->getTypeId() != GvFieldTypeId::SFNode) return false;
        if (holdsBrowser(field, context)) return false;
        GvField* target = field->field(context);
        return target == nullptr || static_cast<GvSFNode*>(target)->getValue() == nullptr;
    }
    default:
        return false;
    }
}

// Returns false where the value has no text: a node, an object that is no wrapper, or a wrapper
// without its field. In those cases the text is left as it was passed in.
bool VsValue::toText(VsContext& context, GString& text) const
{
    switch (tag_) {
    case VsTag::Undefined:
        text.assignText(L"undefined");
        return true;
    // Sixteen significant digits hide the rounding of binary fractions: the sum of 0.1 and 0.2 is
    // written 0.3. Large numbers turn to exponents, 1e21 giving 1e+21.
    case VsTag::Number:
        // The C forms "nan", "inf" and "-0" are not the script's names for those numbers.
        if (std::isnan(payload_.number)) {
            text.assignText(L"NaN");
        } else if (std::isinf(payload_.number)) {
            text.assignText(payload_.number > 0 ? L"Infinity" : L"-Infinity");
        } else if (payload_.number == 0.0) {
            // Negative zero compares equal to 0.0 and so lands here as well, losing its sign.
            text.assignText(L"0");
        } else {
            // Formats in the "C" locale whatever the thread's locale; the length is counted on next use.
            text.formatMax(60, L"%.16g", payload_.number);
        }
        return true;
    case VsTag::ConstantString:
        text.assignText(textOrEmpty(payload_.text));
        return true;
    case VsTag::StringObject:
        if (payload_.string != nullptr) {
            text.assign(payload_.string->text);
        } else {
            text.assignText(L"");
        }
        return true;
    case VsTag::Node:
        return false;
    case VsTag::Null:
        text.assignText(L"null");
        return true;
    case VsTag::Error:
        text.assignText(L"<error>");
        return true;
    case VsTag::Object:
        break;
    }
    if (payload_.object == nullptr) {
        text.assignText(L"null");
        return true;
    }
    VsField* field = wrapper();
    if (field == nullptr) return false;
    GvField* target = field->field(context);
    if (target == nullptr) return false;
    const int32_t typeId = field->getTypeId();
    if (typeId == GvFieldTypeId::SFString) {
        text.assign(static_cast<GvSFString*>(target)->getValue());
        return true;
    }
    if (typeId == GvFieldTypeId::MFString) {
        const GvMFString* list = static_cast<GvMFString*>(target);
        // A list of exactly one string reads as that string; an empty or longer one gets the
        // field's own text form below.
        if (list->getCount() == 1) {
            text.assign(list->storage()[0]);
            return true;
        }
    }
    return target->toText(text);
}

// Avoids a copy where the text already exists: the result then refers into this value or its
// field, otherwise to part. It must be used before any of these changes. The outcome of toText is
// not passed on, so part should come in empty.
const GString& VsValue::textOf(VsContext& context, GString& part) const
{
    if (tag_ == VsTag::StringObject && payload_.string != nullptr) return payload_.string->text;
    const GString* held = nullptr;
    if (getStringField(context, &held)) return *held;
    toText(context, part);
    return part;
}

bool VsValue::getStringField(VsContext& context, const GString** string) const
{
    VsField* field = wrapper();
    if (field == nullptr || field->getTypeId() != GvFieldTypeId::SFString) return false;
    GvField* target = field->field(context);
    if (target == nullptr) return false;
    *string = &static_cast<GvSFString*>(target)->getValue();
    return true;
}

// The node is lent without a new reference; a caller that keeps it must add one. A node list
// yields its node only when it holds exactly one.
GvNode* VsValue::getNode(VsContext& context) const
{
    if (tag_ == VsTag::Node) return payload_.node;
    VsField* field = wrapper();
    if (field == nullptr) return nullptr;
    const int32_t typeId = field->getTypeId();
    if (typeId != GvFieldTypeId::SFNode && typeId != GvFieldTypeId::MFNode) return nullptr;
    GvField* target = field->field(context);
    if (target == nullptr) return nullptr;
    if (typeId == GvFieldTypeId::SFNode) return static_cast<GvSFNode*>(target)->getValue();
    const GvMFNode* list = static_cast<GvMFNode*>(target);
    return list->getCount() == 1 ? list->storage()[0] : nullptr;
}

bool VsValue::equals(const VsValue& other, VsContext& context) const
{
    if (tag_ == other.tag_) {
        switch (tag_) {
        case VsTag::Undefined:
        case VsTag::Null:
        case VsTag::Error:
            return true;
        case VsTag::Number:
            // As in IEEE arithmetic, NaN differs even from itself, and 0 equals -0.
            return payload_.number == other.payload_.number;
        case VsTag::ConstantString:
            return wideCompare(textOrEmpty(payload_.text), textOrEmpty(other.payload_.text)) == 0;
        case VsTag::StringObject: {
            const GString empty;
            const GString& a = payload_.string != nullptr ? payload_.string->text : empty;
            const GString& b = other.payload_.string != nullptr ? other.payload_.string->text : empty;
            return a.equals(b);
        }
        case VsTag::Node:
            return payload_.node == other.payload_.node;
        case VsTag::Object: {
            if (payload_.object == other.payload_.object) return true;
            VsField* a = wrapper();
            VsField* b = other.wrapper();
            // Two wrappers of different types are unequal without a look at their text: a string
            // field "a" and a list holding just "a" differ, though each equals the constant "a".
            return a != nullptr && b != nullptr && a->getTypeId() == b->getTypeId() && a->equals(b, context);
        }
        }
        return false;
    }
    // From here the tags differ. A value that isNull accepts, such as a wrapper of an empty node
    // field, is treated as Null, so it equals both null and undefined.
    const VsTag ka = isNull(context) ? VsTag::Null : tag_;
    const VsTag kb = other.isNull(context) ? VsTag::Null : other.tag_;
    if (ka == VsTag::Null && (kb == VsTag::Null || kb == VsTag::Undefined)) return true;
    if (ka == VsTag::Undefined && kb == VsTag::Null) return true;
    GString a;
    GString b;
    // Whatever remains is compared as text: the number 1 equals the string "1" but not "1.0", and
    // a constant string equals a string object with the same characters.
    toText(context, a);
    other.toText(context, b);
    return a.equals(b);
}
