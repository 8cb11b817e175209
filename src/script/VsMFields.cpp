/*
 * Implements element access, assignment and methods for the script wrappers of list fields and of
 * SFPath, and the factory that picks a list's wrapper class. An element write on a list first
 * passes beginElementWrite, which may grow the list, then converts the value, stores it and copies
 * the script value to the result. A refused write normally leaves the result as it came. Element
 * reads go through readableList and hand out numbers, copied text or new wrappers that own their
 * field. The vertex transforms of MFVec3f also share a pool of matrices, one for each nesting
 * level, so their entries must run from parent to child.
 */
#include "script/VsMFields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/BBox.h"
#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsElementProxy.h"
#include "script/VsMemberNames.h"
#include "script/VsSFString.h"
#include "script/VsValue.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

namespace Id = GvFieldTypeId;

// message must hold exactly one %s, which takes the script location.
void reportArrayError(VsContext& context, const wchar_t* message)
{
    reportError(scriptReporter(context), message, locationText(context).text());
}

void reportBadArrayIndex(VsContext& context, int32_t index)
{
    reportError(scriptReporter(context), L"script error:Bad index %d in %s", index, locationText(context).text());
}

// Steps 1 to 3 of an element write: a bad index is reported, a read-only list refuses silently, the list
// grows to index + 1 before the value is looked at. Null when the write ends here.
template <class List>
List* beginElementWrite(VsMField& wrapper, int32_t index, VsContext& context)
{
    // The upper bound also keeps index + 1 below from overflowing.
    if (index < 0 || index >= kVsMaxGrowCount) {
        reportBadArrayIndex(context, index);
        return nullptr;
    }
    if (wrapper.isReadOnly()) return nullptr;
    auto* list = static_cast<List*>(wrapper.field(context));
    // Growth comes before the caller's check of the value, so a value refused later leaves the
    // list at its new length. On a list of 2, a refused write to index 5 still leaves 6 elements.
    if (list == nullptr || !wrapper.growList(*list, index + 1, context)) return nullptr;
    return list;
}

// The list's element setter: stores inside the list only, clears the default flag and touches once.
template <class List, class Value>
void storeElement(List& list, int32_t index, const Value& value)
{
    // The flag and the touch below happen even when the index lies outside and nothing is stored.
    if (index >= 0 && index < list.getCount()) gvStorageAssign(list.storage(), index, value);
    list.setDefault(false);
    list.touch();
}

// The list at the element index, or null after the bad-index message.
template <class List>
List* readableList(VsMField& wrapper, int32_t index, VsContext& context)
{
    auto* list = static_cast<List*>(wrapper.field(context));
    // A wrapper without a list is reported as a bad index too, so callers need no message of their
    // own.
    if (list == nullptr || index < 0 || index >= list->getCount()) {
        reportBadArrayIndex(context, index);
        return nullptr;
    }
    return list;
}

// A new wrapper owning field; the field is deleted when there is no wrapper for its type.
VsField* wrapperOwning(GvField* field)
{
    if (field == nullptr) return nullptr;
    VsField* wrapper = VsField::create(field->getTypeId(), false, field, false);
    // Ownership passes in with the call, so the field has to be freed here when no wrapper takes
    // it.
    if (wrapper == nullptr) delete field;
    return wrapper;
}

// A null node still gives a wrapper, an SFNode holding null, so a script sees a field value for an
// empty slot.
VsField* nodeWrapper(GvNode* node)
{
    auto* field = new GvSFNode();
    field->setValue(node, false);
    return wrapperOwning(field);
}

// The number of a one-number wrapper (SFBool, SFInt32, SFFloat, SFDouble, SFTime).
bool numberOf(VsField* wrapper, VsContext& context, double& out)
{
    // The cast gives null for a null wrapper as well as for one of another kind. In both cases out
    // keeps its old value.
    auto* number = dynamic_cast<VsNumberField*>(wrapper);
    if (number == nullptr) return false;
    out = number->number(context);
    return true;
}

// The cast is unchecked: callers must have seen the type id SFNode first.
GvNode* nodeOf(VsField* wrapper, VsContext& context)
{
    auto* field = static_cast<GvSFNode*>(wrapper->field(context));
    return field != nullptr ? field->getValue() : nullptr;
}

// Node also covers "no node", from undefined or null. The two refusals are kept apart because
// VsMFNode is silent about a wrong wrapper but reports a wrong plain value.
enum class NodeValue : uint8_t { Node, OtherWrapper, OtherValue };

// The node an element write stores: an SFNode wrapper's or a node value's node, none for undefined and null.
NodeValue nodeOfValue(const VsValue& value, VsContext& context, GvNode*& node)
{
    // Cleared first, so a refused value never leaves an old pointer with the caller.
    node = nullptr;
    if (VsField* other = value.wrapper()) {
        if (other->getTypeId() != Id::SFNode) return NodeValue::OtherWrapper;
        node = nodeOf(other, context);
    } else if (value.tag() == VsTag::Node) {
        node = value.node();
    } else if (value.tag() != VsTag::Undefined && value.tag() != VsTag::Null) {
        return NodeValue::OtherValue;
    }
    return NodeValue::Node;
}

// message takes the method's name and the location.
void badListArgument(VsContext& context, const wchar_t* message, GAtom name)
{
    reportError(scriptReporter(context), message, name.text(), locationText(context).text());
}

}  // namespace

// ---- numbers

void VsMFNumbers::getElement(VsValue& out, int32_t index, VsContext& context)
{
    // Each case must cast to the list's exact class, because the element type differs. A bad index
    // is reported by readableList and leaves out untouched.
    switch (getTypeId()) {
    case Id::MFInt32:
        if (auto* list = readableList<GvMFInt32>(*this, index, context)) out.setNumber((*list)[index]);
        return;
    case Id::MFBool:
        if (auto* list = readableList<GvMFBool>(*this, index, context)) out.setNumber((*list)[index]);
        return;
    case Id::MFFloat:
        if (auto* list = readableList<GvMFFloat>(*this, index, context)) out.setNumber((*list)[index]);
        return;
    case Id::MFDouble:
        if (auto* list = readableList<GvMFDouble>(*this, index, context)) out.setNumber((*list)[index]);
        return;
    default:
        if (auto* list = readableList<GvMFTime>(*this, index, context)) out.setNumber((*list)[index]);
        return;
    }
}

// Accepts a plain number or a one-number wrapper whose type suits the list. The type check, the
// admission check and the conversion come in that order, after the list has grown.
void VsMFNumbers::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    auto* list = beginElementWrite<GvMField>(*this, index, context);
    if (list == nullptr) return;
    const int32_t typeId = getTypeId();
    VsField* other = value.wrapper();
    double number = 0.0;
    bool accepted = value.tag() == VsTag::Number;
    if (accepted) {
        number = value.number();
    } else if (other != nullptr) {
        const int32_t from = other->getTypeId();
        switch (typeId) {
        case Id::MFInt32:
            accepted = from == Id::SFInt32;
            break;
        case Id::MFBool:
            accepted = from == Id::SFBool;
            break;
        case Id::MFFloat:
            accepted = from == Id::SFFloat;
            break;
        default:
            // MFDouble and MFTime share this case and take the three floating-point kinds from one
            // another. An SFInt32 wrapper is not among them, though a plain number is accepted.
            accepted = from == Id::SFFloat || from == Id::SFDouble || from == Id::SFTime;
            break;
        }
        accepted = accepted && numberOf(other, context, number);
        // An MFInt32 refuses other wrappers without a message.
        if (!accepted && typeId == Id::MFInt32) return;
    }
    // Reached by plain values that are not numbers, such as a string, and by unsuitable wrappers
    // written to a list other than MFInt32.
    if (!accepted) {
        reportArrayError(context, L"Unimplemented array assign in %s");
        return;
    }
    // Integer and boolean lists skip this check. For the others it has to run before the store,
    // since a refused number must not reach the list.
    if (typeId != Id::MFInt32 && typeId != Id::MFBool && !vsAdmitsNumber(*list, number, context)) return;
    switch (typeId) {
    case Id::MFInt32:
        storeElement(static_cast<GvMFInt32&>(*list), index, vsTruncateToInt32(number));
        break;
    case Id::MFBool:
        storeElement(static_cast<GvMFBool&>(*list), index, vsTruncateToInt32(number));
        break;
    case Id::MFFloat:
        storeElement(static_cast<GvMFFloat&>(*list), index, static_cast<float>(number));
        break;
    case Id::MFDouble:
        storeElement(static_cast<GvMFDouble&>(*list), index, number);
        break;
    default:
        storeElement(static_cast<GvMFTime&>(*list), index, number);
        break;
    }
    // The result is the value as the script gave it, not the converted element: writing 2.7 to an
    // integer list still yields 2.7 as the value of the expression.
    out.assign(value);
}

// Adds the methods add, remove and find, which treat the list as a set of integers. Other names go
// to the base class. The argument is checked before the list is looked at, so a bad one is
// reported even without a list.
void VsMFInt32::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const VsMemberNames& names = vsMemberNames();
    if (name != names.add && name != names.remove && name != names.find) {
        VsField::callMethod(out, name, arguments, context);
        return;
    }
    int32_t value = 0;
    if (!getIntArg(arguments, 0, context, value)) {
        badListArgument(context, L"MFInt32: Bad Argument for function %s in %s", name);
        return;
    }
    auto* list = static_cast<GvMFInt32*>(field(context));
    const int32_t count = list != nullptr ? list->getCount() : 0;
    const int32_t* begin = list != nullptr ? list->storage().data() : nullptr;
    // found equal to count means "not in the list". Without a list both are 0, which makes find
    // answer -1.
    const int32_t found = count > 0 ? static_cast<int32_t>(std::find(begin, begin + count, value) - begin) : count;
    if (name == names.find) {
        out.setNumber(found < count ? found : -1);
        return;
    }
    if (list == nullptr) return;
    if (name == names.add) {
        // A value already present changes nothing, yet the answer is still 1: adding 7 to [4, 7]
        // leaves the list and its flags alone.
        if (found == count) {
            if (count >= kVsMaxGrowCount) {
                reportBadArrayIndex(context, count);
                return;
            }
            if (!growList(*list, count + 1, context)) return;
            // Growth by one has made index count valid. The position must be the old count, since
            // the list's own count has moved on.
            gvStorageAssign(list->storage(), count, value);
            list->setDefault(false);
            list->setFlag(GvField::kChanged);
        }
        out.setNumber(1);
        return;
    }
    // Removing a value that is not there answers 0 and sets no flag.
    if (found == count) {
        out.setNumber(0);
        return;
    }
    int32_t* items = list->storage().writableData();
    // Closes the gap by moving the tail one place down: removing 8 from [5, 8, 9] gives [5, 9, 9],
    // and the resize drops the last item. The forward copy suits this overlap because the target
    // lies before the source.
    std::copy(items + found + 1, items + count, items + found);
    list->resize(count - 1, false, false);
    list->setFlag(GvField::kChanged);
    out.setNumber(1);
}

// ---- strings

namespace {

// The characters the list's texts hold.
int64_t textUnits(const GvMFString& list)
{
    // Summed in 64 bits, because many long texts together can exceed what a 32-bit count holds.
    int64_t units = 0;
    for (int32_t i = 0; i < list.getCount(); ++i) units += list[i].length();
    return units;
}

}  // namespace

// Replaces the whole list, either with the elements of another MFString or with one element
// holding the value's text.
void VsMFString::assign(VsValue& out, const VsValue& value, VsContext& context)
{
    if (isReadOnly()) return;
    auto* list = static_cast<GvMFString*>(field(context));
    VsField* other = value.wrapper();
    if (list != nullptr) {
        if (other != nullptr && other->getTypeId() == Id::MFString) {
            const auto* source = static_cast<const GvMFString*>(other->field(context));
            // Only the difference is charged: a list of 10 characters taking one of 25 is charged
            // 15, and a shorter source gives a negative amount. The charge comes before the copy
            // so that a refusal leaves the list as it was.
            if (source != nullptr && chargeText(textUnits(*source) - textUnits(*list), context))
                list->copyFrom(*source);
        } else {
            // part is room for textOf to build a text in. It is declared out here so that the
            // reference below stays valid until the text is stored.
            GString part;
            const GString& text = value.textOf(context, part);
            if (!chargeText(int64_t{text.length()} - textUnits(*list), context)) return;
            // Shrinks or grows to one element without announcing it; storeElement then clears the
            // default flag and touches once.
            list->resize(1, false, false);
            storeElement(*list, 0, text);
        }
    }
    out.assign(value);
}

void VsMFString::getElement(VsValue& out, int32_t index, VsContext& context)
{
    // A copy: a value borrowing the element's text would dangle once the list changes.
    if (auto* list = readableList<GvMFString>(*this, index, context)) out.setString((*list)[index], context);
}

void VsMFString::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    auto* list = beginElementWrite<GvMFString>(*this, index, context);
    if (list == nullptr) return;
    GString part;
    const GString& text = value.textOf(context, part);
    // The element being replaced is credited against the new text. Reading it is valid because the
    // list already reaches index, and a refusal leaves the old text in place.
    if (!chargeText(int64_t{text.length()} - (*list)[index].length(), context)) return;
    storeElement(*list, index, text);
    out.assign(value);
}

VsVar* VsMFString::elementRef(int32_t index, VsContext& context) { return vsMakeElementProxy(this, index, context); }

// ---- nodes

void VsMFNode::getElement(VsValue& out, int32_t index, VsContext& context)
{
    if (auto* list = readableList<GvMFNode>(*this, index, context)) out.setObject(nodeWrapper(list->get1Value(index)));
}

// Undefined and null are accepted and store an empty slot, since nodeOfValue reports them as a
// node value without a node.
void VsMFNode::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    auto* list = beginElementWrite<GvMFNode>(*this, index, context);
    if (list == nullptr) return;
    GvNode* node = nullptr;
    const NodeValue kind = nodeOfValue(value, context, node);
    // Other wrappers are refused without a message.
    if (kind == NodeValue::OtherWrapper) return;
    if (kind == NodeValue::OtherValue) {
        reportArrayError(context, L"Unimplemented array assign in %s");
        return;
    }
    list->set1Value(index, node);
    out.assign(value);
}

VsVar* VsMFNode::elementRef(int32_t index, VsContext& context) { return vsMakeElementProxy(this, index, context); }

// Handles the node searches and the set-like methods add, remove and find; other names go to the
// base class. A missing list is allowed for throughout, because field may return null.
void VsMFNode::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const VsMemberNames& names = vsMemberNames();
    auto* list = static_cast<GvMFNode*>(field(context));
    if (name == names.getNamedNodes) {
        // The result is a new list even when this wrapper has none, so a script gets an empty
        // MFString and not undefined. wrapperOwning takes over the new field.
        auto* found = new GvMFString();
        if (list != nullptr) list->collectNames(*found);
        out.setObject(wrapperOwning(found));
        return;
    }
    if (name == names.findByName || name == names.findByType) {
        GString text;
        if (!getStringArg(arguments, 0, context, text)) {
            badListArgument(context, L"MFNode:Bad Argument for function %s in %s", name);
            return;
        }
        // Compared as text: looking it up adds nothing to any name table.
        const wchar_t* chars = text.text() != nullptr ? text.text() : L"";
        GvNode* node = chars[0] != 0 && list != nullptr ? list->findByName(chars) : nullptr;
        if (node != nullptr) out.setObject(nodeWrapper(node));
        return;
    }
    if (name != names.add && name != names.remove && name != names.find) {
        VsField::callMethod(out, name, arguments, context);
        return;
    }
    // Holds the evaluated argument. It must stay in scope while nodeField is used, because that is
    // a bare pointer which this method neither owns nor frees.
    VsValue argument;
    auto* nodeField = static_cast<GvSFNode*>(getSFNodeArg(arguments, 0, context, argument));
    if (nodeField == nullptr) {
        badListArgument(context, L"MFNode:Bad Argument for function %s in %s", name);
        return;
    }
    GvNode* node = nodeField->getValue();
    if (name == names.find) {
        // A null node is never searched for: the answer is -1 even if the list has empty slots.
        out.setNumber(list != nullptr && node != nullptr ? list->indexOf(node) : -1);
        return;
    }
    if (list == nullptr) return;
    if (name == names.add) {
        // The answer is 1 whether or not the node was there before, as with MFInt32.
        list->addUnique(node);
        list->setDefault(false);
        list->setFlag(GvField::kChanged);
        out.setNumber(1);
        return;
    }
    const bool removed = list->remove(node);
    // The changed flag is set only when a node was really taken out.
    if (removed) list->setFlag(GvField::kChanged);
    out.setNumber(removed ? 1 : 0);
}

// ---- vectors, colours and rotations

void VsMFVectors::getElement(VsValue& out, int32_t index, VsContext& context)
{
    // getElementField gives a separate field for the element, and the wrapper takes ownership of
    // it.
    if (auto* list = readableList<GvMField>(*this, index, context)) out.setObject(wrapperOwning(list->getElementField(index)));
}

namespace {

// The cast is unchecked, so List must be the class that matches the list's type id.
template <class List, class Value>
void storeVector(GvMField& list, int32_t index, const Value& value)
{
    storeElement(static_cast<List&>(list), index, value);
}

// Returns a reference into the wrapper's field, which must not be null. It is good only while that
// field lives and keeps its value.
template <class Field>
const auto& valueOf(VsField* wrapper, VsContext& context)
{
    return static_cast<Field*>(wrapper->field(context))->getValue();
}

// Stores the wrapper's value at index when the list takes its type; false otherwise.
bool storeVectorFrom(GvMField& list, int32_t index, VsField* other, VsContext& context)
{
    const int32_t from = other->getTypeId();
    GvField* source = other->field(context);
    // False makes the caller treat a wrapper without a field like one of an unsuitable type.
    if (source == nullptr) return false;
    // Refused values count as stored: the message names the list.
    if (!vsAdmitsValue(list, *source, context)) return true;
    switch (list.getTypeId()) {
    case Id::MFVec2f:
        if (from == Id::SFVec2f) {
            storeVector<GvMFVec2f>(list, index, valueOf<GvSFVec2f>(other, context));
        } else if (from == Id::SFVec3f || from == Id::SFColor) {
            // Only x and y are kept: (1, 2, 3) is stored as (1, 2). SFColor can be read the same
            // way because it shares the value class of SFVec3f.
            const Point3<float>& p = valueOf<GvSFVector<Point3<float>>>(other, context);
            storeVector<GvMFVec2f>(list, index, Point2d<float>{p.x, p.y});
        } else {
            return false;
        }
        return true;
    case Id::MFVec2d:
        if (from == Id::SFVec2d) {
            storeVector<GvMFVec2d>(list, index, valueOf<GvSFVec2d>(other, context));
        } else if (from == Id::SFVec3d) {
            // Drops z as the float case does. Float and double vectors are not converted into each
            // other in this switch.
            const Point3<double>& p = valueOf<GvSFVec3d>(other, context);
            storeVector<GvMFVec2d>(list, index, Point2d<double>{p.x, p.y});
        } else {
            return false;
        }
        return true;
    case Id::MFVec3f:
    case Id::MFColor: {
        if (from != Id::SFVec3f && from != Id::SFColor) return false;
        // SFVec3f and SFColor share their value class.
        const Point3<float>& p = valueOf<GvSFVector<Point3<float>>>(other, context);
        // Colours and 3D float vectors accept each other's elements, but the store still needs the
        // list's own class.
        if (list.getTypeId() == Id::MFColor) storeVector<GvMFColor>(list, index, p);
        else storeVector<GvMFVec3f>(list, index, p);
        return true;
    }
    case Id::MFVec3d:
        if (from != Id::SFVec3d) return false;
        storeVector<GvMFVec3d>(list, index, valueOf<GvSFVec3d>(other, context));
        return true;
    case Id::MFVec4f:
        if (from != Id::SFVec4f) return false;
        storeVector<GvMFVec4f>(list, index, valueOf<GvSFVec4f>(other, context));
        return true;
    case Id::MFRotation:
        if (from != Id::SFRotation) return false;
        storeVector<GvMFRotation>(list, index, valueOf<GvSFRotation>(other, context));
        return true;
    default:
        return false;
    }
}

}  // namespace

// Takes wrappers only; a plain number, string, undefined or null has no vector to offer and is
// reported.
void VsMFVectors::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    auto* list = beginElementWrite<GvMField>(*this, index, context);
    if (list == nullptr) return;
    VsField* other = value.wrapper();
    if (other == nullptr) {
        reportArrayError(context, L"Unimplemented array assign in %s");
        return;
    }
    // True also stands for a value that vsAdmitsValue turned down. The result then still receives
    // the script value, and no second message follows.
    if (storeVectorFrom(*list, index, other, context)) {
        out.assign(value);
        return;
    }
    // For the remaining list types an unsuitable wrapper is refused silently. The number in the
    // message is the value's tag, not the field type id of the wrapper.
    const int32_t typeId = getTypeId();
    if (typeId == Id::MFVec3f || typeId == Id::MFVec3d || typeId == Id::MFVec4f)
        reportError(scriptReporter(context), L"script error:Bad types can not assign from  type %d in %s",
                    static_cast<int32_t>(value.tag()), locationText(context).text());
}

VsVar* VsMFVectors::elementRef(int32_t index, VsContext& context) { return vsMakeElementProxy(this, index, context); }

// ---- MFVec3f methods

// The optional transform lists of a vertex-transform call; a missing list counts as absent.
struct VsMFVec3f::Transforms {
    // These pointers are not owned. Null means the argument was not given, and localMatrix then
    // leaves that part out or uses zero.
    const GvMFVec3f* translation = nullptr;
    const GvMFRotation* rotation = nullptr;
    const GvMFVec3f* scale = nullptr;
    const GvMFRotation* scaleOrientation = nullptr;
    const GvMFVec3f* center = nullptr;
    // Keeps the evaluated arguments alive for as long as the pointers above are used, one slot for
    // each list.
    VsValue held[5];

    // Reads the lists from the argument positions (-1: not taken by the method).
    void read(const VsExprList& arguments, VsContext& context, int32_t translationAt, int32_t rotationAt,
              int32_t scaleAt, int32_t orientationAt, int32_t centerAt)
    {
        translation = static_cast<GvMFVec3f*>(getMFVec3fArg(arguments, translationAt, context, held[0]));
        rotation = static_cast<GvMFRotation*>(getMFRotationArg(arguments, rotationAt, context, held[1]));
        scale = static_cast<GvMFVec3f*>(getMFVec3fArg(arguments, scaleAt, context, held[2]));
        scaleOrientation = static_cast<GvMFRotation*>(getMFRotationArg(arguments, orientationAt, context, held[3]));
        // Only the centre may be passed as -1 without a lookup; the other positions go straight to
        // the argument readers.
        if (centerAt >= 0) center = static_cast<GvMFVec3f*>(getMFVec3fArg(arguments, centerAt, context, held[4]));
    }

    // The local matrix of transform k, built as the Transform node builds its own: a point is moved by
    // -center, the inverse scale orientation, the scale, the scale orientation, the rotation, then
    // center + translation.
    void localMatrix(int32_t k, Matrix& out) const
    {
        const Point3<float> t = itemOrZero(translation, k);
        const Point3<float> c = itemOrZero(center, k);
        // Each preMultiply adds a step that acts on the point before those already in the matrix,
        // so the code runs in the reverse of the order in which a point is moved.
        out.setIdentity();
        // Moving back by the centre and translating are one shift. With centre (1, 0, 0),
        // translation (2, 0, 0) and scale 2, the point x = 3 goes to 2, then 4, then 4 + 3 = 7.
        const Point3<float> shift{t.x + c.x, t.y + c.y, t.z + c.z};
        if (shift.x != 0.0f || shift.y != 0.0f || shift.z != 0.0f) out.initTranslation(shift);
        if (rotation != nullptr) out.preMultiply(rotationMatrix(rotation->itemOrDefault(k), 1.0));
        // Without a scale the scale orientation has no effect, since its two rotations would
        // cancel out.
        if (scale != nullptr) {
            if (scaleOrientation != nullptr) {
                const Rotation& so = scaleOrientation->itemOrDefault(k);
                out.preMultiply(rotationMatrix(so, 1.0));
                out.scale(scale->itemOrZero(k));
                // Added last and so applied first: the point is turned back by the orientation,
                // scaled along the axes, then turned forward again.
                out.preMultiply(rotationMatrix(so, -1.0));
            } else {
                out.scale(scale->itemOrZero(k));
            }
        }
        if (c.x != 0.0f || c.y != 0.0f || c.z != 0.0f) {
            Matrix back;
            back.initTranslation(Point3<float>{-c.x, -c.y, -c.z});
            out.preMultiply(back);
        }
    }

    static Point3<float> itemOrZero(const GvMFVec3f* list, int32_t k)
    {
        return list != nullptr ? list->itemOrZero(k) : Point3<float>{0.0f, 0.0f, 0.0f};
    }

    // A sign of -1 turns by the same angle the other way, which gives the inverse rotation.
    static Matrix rotationMatrix(const Rotation& r, double sign)
    {
        Matrix out;
        out.setAxisAngle(Point3<float>{r.x, r.y, r.z}, sign * static_cast<double>(r.angle));
        return out;
    }
};

// Stores the matrix for one nesting level and returns it with its ancestors applied. Level 0
// starts a chain; a deeper level uses what was last stored one level up, so a parent entry must
// come before its children.
bool VsMFVec3f::chainLevel(int32_t level, const Matrix& local, Matrix*& out)
{
    if (level < 0 || level > kMaxTransformLevel) return false;
    if (pool_.empty()) pool_.resize(32);
    // Grows with some room to spare: level 32 on a pool of 32 gives 48 matrices. The resize may
    // move the pool, so it has to precede the reference below, and a pointer from an earlier call
    // must not be kept.
    if (static_cast<size_t>(level) >= pool_.size()) pool_.resize(static_cast<size_t>(level) + 16);
    Matrix& stored = pool_[static_cast<size_t>(level)];
    stored = local;
    // The local transform applies first, then the parent level's.
    if (level > 0) stored.postMultiply(pool_[static_cast<size_t>(level) - 1]);
    out = &stored;
    return true;
}

namespace {

// The output of the vertex transforms: the wrapper's own list, first a copy of the input when empty
// (without a touch; the method touches once at the end).
GvMFVec3f* outputFor(GvField* own, const GvMFVec3f& input)
{
    auto* output = static_cast<GvMFVec3f*>(own);
    if (output == nullptr) return nullptr;
    // An output that already has points is used as it stands, so points outside the ranges keep
    // their old place. An empty one takes the input's size and points first.
    if (output->getCount() == 0 && &input != output) {
        const int32_t n = input.getCount();
        output->resize(n, false, false);
        std::copy(input.storage().data(), input.storage().data() + n, output->storage().writableData());
    }
    return output;
}

// Whether a range of points lies inside both the input and the output.
bool rangeFits(int32_t first, int32_t end, const GvMFVec3f& input, const GvMFVec3f& output)
{
    // end is exclusive. A range whose end does not exceed its start passes if the bounds hold, and
    // moves nothing.
    return first >= 0 && end <= input.getCount() && end <= output.getCount();
}

// Point i of the input goes to place i of the output. If both are the same list, a point covered
// by two ranges is moved twice; with a separate input the later range replaces the earlier result.
void transformRange(const Matrix& m, int32_t first, int32_t end, const GvMFVec3f& input, GvMFVec3f& output)
{
    const Point3<float>* from = input.storage().data();
    Point3<float>* to = output.storage().writableData();
    for (int32_t i = first; i < end; ++i)
        m.transformPoint(from[i], to[i]);
}

// The transform methods call this once, after their last entry. One that returns false midway does
// not get here.
void touchOutput(GvMFVec3f& output)
{
    output.setDefault(false);
    output.touch();
}

}  // namespace

// Reads the ranges as triples of level, first point and end, with transform k belonging to triple
// k. For [0, 0, 4, 1, 4, 8], points 0 to 3 are moved by transform 0, and points 4 to 7 by
// transform 1 and then by transform 0. False makes callMethod report a bad argument.
bool VsMFVec3f::setByVertexTransform(const wchar_t*, const VsExprList& arguments, VsContext& context)
{
    VsValue heldPoints;
    VsValue heldRanges;
    auto* input = static_cast<GvMFVec3f*>(getMFVec3fArg(arguments, 0, context, heldPoints));
    auto* ranges = static_cast<GvMFInt32*>(getMFInt32Arg(arguments, 1, context, heldRanges));
    if (input == nullptr || ranges == nullptr) return false;
    Transforms transforms;
    transforms.read(arguments, context, 2, 3, 4, 5, 6);
    // No ranges: nothing to do, not even the copy into an empty output.
    if (ranges->getCount() == 0) return true;
    GvMFVec3f* output = outputFor(field(context), *input);
    if (output == nullptr) return true;
    const int32_t count = ranges->getCount();
    const int32_t* r = ranges->storage().data();
    Matrix local;
    for (int32_t k = 0; 3 * k < count; ++k) {
        // An incomplete last triple fails only here, after the triples before it have been carried
        // out.
        if (3 * k + 2 >= count) return false;
        const int32_t level = r[3 * k];
        const int32_t first = r[3 * k + 1];
        const int32_t end = r[3 * k + 2];
        if (!rangeFits(first, end, *input, *output)) return false;
        transforms.localMatrix(k, local);
        Matrix* m = nullptr;
        if (!chainLevel(level, local, m)) return false;
        transformRange(*m, first, end, *input, *output);
    }
    touchOutput(*output);
    return true;
}

// Moves each point by several transforms and adds up the results by weight. Here first and end of
// a triple select entries of the index and weight lists, not points; the index entry then names
// the point.
bool VsMFVec3f::setByVertexTransformWeighted(const wchar_t*, const VsExprList& arguments, VsContext& context)
{
    VsValue held[4];
    auto* input = static_cast<GvMFVec3f*>(getMFVec3fArg(arguments, 0, context, held[0]));
    auto* ranges = static_cast<GvMFInt32*>(getMFInt32Arg(arguments, 1, context, held[1]));
    auto* indices = static_cast<GvMFInt32*>(getMFInt32Arg(arguments, 2, context, held[2]));
    auto* weights = static_cast<GvMFFloat*>(getMFFloatArg(arguments, context, held[3]));
    if (input == nullptr || ranges == nullptr || indices == nullptr || weights == nullptr) return false;
    // Index and weight are read at the same position, so each index needs a weight. Surplus
    // weights are ignored.
    if (weights->getCount() < indices->getCount()) return false;
    Transforms transforms;
    transforms.read(arguments, context, 4, 5, 6, 7, 8);
    // No ranges: nothing to do, not even the copy into an empty output.
    if (ranges->getCount() == 0) return true;
    GvMFVec3f* output = outputFor(field(context), *input);
    if (output == nullptr) return true;
    // The output is cleared before the points are read: a list that is both keeps its points in a copy.
    GvMFVec3f copy;
    if (output == input) {
        copy.copyFrom(*input);
        input = &copy;
    }
    Point3<float>* to = output->storage().writableData();
    // The sums below need to start from zero. A point that no index names therefore ends at the
    // origin and not at its input place.
    std::fill(to, to + output->getCount(), Point3<float>{0.0f, 0.0f, 0.0f});
    const int32_t count = ranges->getCount();
    const int32_t* r = ranges->storage().data();
    const int32_t* v = indices->storage().data();
    const float* w = weights->getValues();
    const Point3<float>* from = input->storage().data();
    // A vertex number must be valid for reading the input and for writing the output, so the
    // shorter list sets the limit.
    const int32_t points = std::min(input->getCount(), output->getCount());
    Matrix local;
    for (int32_t k = 0; 3 * k < count; ++k) {
        if (3 * k + 2 >= count) return false;
        const int32_t level = r[3 * k];
        const int32_t first = r[3 * k + 1];
        const int32_t end = r[3 * k + 2];
        if (first < 0 || end > indices->getCount()) return false;
        transforms.localMatrix(k, local);
        Matrix* m = nullptr;
        if (!chainLevel(level, local, m)) return false;
        for (int32_t j = first; j < end; ++j) {
            const int32_t vertex = v[j];
            // A negative vertex number fails the whole call, while one past the points only ends
            // the current range and the next triple goes on.
            if (vertex < 0) return false;
            if (vertex >= points) break;
            Point3<float> moved;
            m->transformPoint(from[vertex], moved);
            // Weights are used as given and not normalised: moved x values of 4 and 8 with weights
            // 0.25 and 0.75 add up to 1 + 6 = 7.
            to[vertex].x += w[j] * moved.x;
            to[vertex].y += w[j] * moved.y;
            to[vertex].z += w[j] * moved.z;
        }
    }
    touchOutput(*output);
    return true;
}

// Takes nesting from the order of the entries. An entry of 0 or more is a transform index followed
// by first and end, and goes one level deeper; a negative one goes back up. In [0, 0, 4, 1, 4, 8,
// -1, 2, 8, 12] transforms 1 and 2 both become children of transform 0.
bool VsMFVec3f::setByVertexTransformPop(const wchar_t*, const VsExprList& arguments, VsContext& context)
{
    VsValue heldPoints;
    VsValue heldRanges;
    auto* input = static_cast<GvMFVec3f*>(getMFVec3fArg(arguments, 0, context, heldPoints));
    auto* ranges = static_cast<GvMFInt32*>(getMFInt32Arg(arguments, 1, context, heldRanges));
    if (input == nullptr || ranges == nullptr) return false;
    Transforms transforms;
    transforms.read(arguments, context, 2, 3, 4, 5, -1);
    // No ranges: nothing to do, not even the copy into an empty output.
    if (ranges->getCount() == 0) return true;
    GvMFVec3f* output = outputFor(field(context), *input);
    if (output == nullptr) return true;
    const int32_t count = ranges->getCount();
    const int32_t* r = ranges->storage().data();
    // Held in 64 bits so that adding a very large negative entry cannot overflow. -1 means that no
    // level is open.
    int64_t level = -1;
    Matrix local;
    for (int32_t at = 0; at < count;) {
        const int32_t entry = r[at];
        if (entry < 0) {
            // Going up further than the depth reached stops at -1, so the next transform starts a
            // new chain at level 0.
            level = std::max<int64_t>(level + static_cast<int64_t>(entry), -1);
            ++at;
            continue;
        }
        if (at + 2 >= count) return false;
        const int32_t first = r[at + 1];
        const int32_t end = r[at + 2];
        at += 3;
        ++level;
        // Tested while level is still 64 bits wide, so the narrowing cast below is exact.
        if (!rangeFits(first, end, *input, *output) || level > kMaxTransformLevel) return false;
        // The entry itself picks the transform, unlike in the other two methods, where the running
        // number of the triple does. One transform can thus be used in several places.
        transforms.localMatrix(entry, local);
        Matrix* m = nullptr;
        if (!chainLevel(static_cast<int32_t>(level), local, m)) return false;
        transformRange(*m, first, end, *input, *output);
    }
    touchOutput(*output);
    return true;
}

// done turns false for bad arguments, which are reported once at the end. A vertex transform that
// succeeds leaves out unchanged, as its result is the wrapper's own list.
void VsMFVec3f::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const VsMemberNames& names = vsMemberNames();
    bool done = true;
    if (name == names.setByVertexTransform) {
        done = setByVertexTransform(name.text(), arguments, context);
    } else if (name == names.setByVertexTransformWeighted) {
        done = setByVertexTransformWeighted(name.text(), arguments, context);
    } else if (name.equalsText(L"setByVertexTransformPop")) {
        done = setByVertexTransformPop(name.text(), arguments, context);
    } else if (name == names.getBBox) {
        if (arguments.count() == 0) {
            auto* list = static_cast<GvMFVec3f*>(field(context));
            BBox box;
            // The answer is the number 0, not an empty list, when there is no list or it yields no
            // box.
            if (list == nullptr || !list->getBBox(box)) {
                out.setNumber(0);
                return;
            }
            out.setObject(wrapperOwning(mfVec3fFromBox(box)));
            return;
        }
        done = false;
    } else {
        VsField::callMethod(out, name, arguments, context);
        return;
    }
    if (!done)
        reportError(scriptReporter(context), L"MFVec3f:Bad Argument for function %s . (Num Args = %d) in %s",
                    name.text(), arguments.count(), locationText(context).text());
}

// Returns a new list of two points, the minimum corner and then the maximum. The caller owns it
// and here passes it on to wrapperOwning.
GvMFVec3f* mfVec3fFromBox(const BBox& box)
{
    auto* corners = new GvMFVec3f();
    corners->resize(2, false, true);
    Point3<float>* points = corners->storage().writableData();
    points[0] = box.minimum;
    points[1] = box.maximum;
    corners->setDefault(false);
    return corners;
}

// ---- SFPath

void VsSFPath::getElement(VsValue& out, int32_t index, VsContext& context)
{
    // The index goes to the path unchecked by this method and without a bad-index message. Without
    // a path the script gets an SFNode holding null.
    auto* path = static_cast<GvSFPath*>(field(context));
    out.setObject(nodeWrapper(path != nullptr ? path->getValue().getNodeAt(index) : nullptr));
}

// Unlike a list, a path never grows by an element write: an index outside it, a read-only wrapper
// or an unsuitable value ends the write silently.
void VsSFPath::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    auto* path = static_cast<GvSFPath*>(field(context));
    if (isReadOnly() || path == nullptr || index < 0 || index >= path->getValue().getCount()) return;
    GvNode* node = nullptr;
    if (nodeOfValue(value, context, node) != NodeValue::Node) return;
    // The change is made on a copy and handed back through setValue as a whole. Only the node of
    // the entry is replaced; the rest of the entry is kept.
    GvPath changed(path->getValue());
    GvPathEntry entry = changed.getEntry(index);
    entry.node = GvNodeHandle(node);
    changed.setEntry(index, entry);
    path->setValue(changed);
    out.assign(value);
}

void VsSFPath::getMember(VsValue& out, GAtom name, VsContext& context)
{
    if (name == vsMemberNames().length) {
        auto* path = static_cast<GvSFPath*>(field(context));
        out.setNumber(path != nullptr ? path->getValue().getCount() : 0);
        return;
    }
    VsField::getMember(out, name, context);
}

void VsSFPath::callMethod(VsValue& out, GAtom name, const VsExprList&, VsContext& context)
{
    // Other names do nothing: they are not passed to the base class and give no message.
    if (name != vsMemberNames().getGlobalMatrix) return;
    auto* path = static_cast<GvSFPath*>(field(context));
    Matrix matrix;
    // Null tells the script that no matrix exists, either because there is no path or because its
    // matrix could not be accumulated.
    if (path == nullptr || !path->getValue().accumulatedMatrix(matrix)) {
        out.setNull();
        return;
    }
    auto* held = new GvSFMatrix();
    held->setValue(matrix);
    out.setObject(wrapperOwning(held));
}

void VsSFPath::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    // Set before the arguments are looked at, so the early returns below still yield the new
    // object, with its path unchanged.
    out.setObject(this);
    auto* path = static_cast<GvSFPath*>(field(context));
    const int32_t n = arguments.count();
    // A single argument counts only as an MFNode list. Several arguments are each expected to be
    // an SFNode.
    if (n == 1) {
        if (arguments.at(0) == nullptr) return;
        VsValue value;
        arguments.at(0)->evaluate(value, context);
        VsField* other = value.wrapper();
        if (path == nullptr || other == nullptr || other->getTypeId() != Id::MFNode) return;
        if (auto* nodes = static_cast<GvMFNode*>(other->field(context))) {
            GvPath changed;
            changed.setFromNodeList(*nodes);
            path->setValue(changed);
        }
        return;
    }
    if (n == 0) return;
    GvMFNode nodes;
    for (int32_t i = 0; i < n; ++i) {
        if (arguments.at(i) == nullptr) continue;
        VsValue value;
        arguments.at(i)->evaluate(value, context);
        VsField* other = value.wrapper();
        if (other == nullptr || other->getTypeId() != Id::SFNode) {
            // An unsuitable argument is skipped and the rest are still used. The message appears
            // only with a reporter that echoes errors as status.
            GReporter* reporter = scriptReporter(context);
            if (reporter != nullptr && reporter->echoesErrorsAsStatus())
                reportError(reporter, L"VsSFPath::Bad assignment in %s", locationText(context).text());
            continue;
        }
        nodes.append(nodeOf(other, context));
    }
    // With no usable node the path keeps the value it had and setValue is not called.
    if (path == nullptr || nodes.getCount() == 0) return;
    GvPath changed;
    changed.setFromNodeList(nodes);
    path->setValue(changed);
}

// ---- factory

VsField* vsMakeListWrapper(int32_t typeId, GvField* field, bool borrowed)
{
    // MFInt32, MFString, MFNode and MFVec3f have classes of their own; the other lists share a
    // class that is told its type id and switches on it.
    switch (typeId) {
    case Id::MFInt32:
        return new VsMFInt32(field, borrowed);
    case Id::MFBool:
    case Id::MFFloat:
    case Id::MFDouble:
    case Id::MFTime:
        return new VsMFNumbers(typeId, field, borrowed);
    case Id::MFString:
        return new VsMFString(field, borrowed);
    case Id::MFNode:
        return new VsMFNode(field, borrowed);
    case Id::MFVec3f:
        return new VsMFVec3f(field, borrowed);
    case Id::MFVec2f:
    case Id::MFVec2d:
    case Id::MFVec3d:
    case Id::MFVec4f:
    case Id::MFColor:
    case Id::MFRotation:
        return new VsMFVectors(typeId, field, borrowed);
    case Id::SFPath:
        return new VsSFPath(field, borrowed);
    // Null means that this factory has no wrapper for the type. The field is not freed here, so it
    // remains the caller's concern.
    default:
        return nullptr;
    }
}
