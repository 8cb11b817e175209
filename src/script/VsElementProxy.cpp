/*
 * Lets a script treat one element of a list field as an object of its own. vsMakeElementProxy
 * builds a typed proxy around a separate element field when the list type has one, and otherwise a
 * VsFieldMF1, which forwards reads and writes to the list by index. Because a typed proxy works on
 * its own element field, VsElementLink::writeBack carries the value back, checking and growing the
 * list before storeElement writes it. Both kinds take their read-only flag from the list when they
 * are made.
 */
#include "script/VsElementProxy.h"

#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsMemberNames.h"
#include "script/VsColorFields.h"
#include "script/VsRotationField.h"
#include "script/VsSFNode.h"
#include "script/VsSFString.h"
#include "script/VsVecFields.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

namespace {

namespace Id = GvFieldTypeId;

// Stores the element field's value at index (inside the list), clears the default flag and touches.
template <class List>
void storeFrom(GvMField& list, int32_t index, const GvField& element)
{
    // Both casts are unchecked; storeElement must have matched the list's type and the element's
    // type first.
    static_cast<List&>(list).setElementFromField(index,
                                                 static_cast<const typename List::ElementFieldType&>(element));
}

// Handles the same list types as the switch in vsMakeElementProxy, and the two must be kept in
// step. writeBack ignores the result, so a type added only there would lose its writes without a
// message.
bool storeElement(GvMField& list, int32_t index, const GvField& element)
{
    // This comparison is what makes the downcasts of element in the cases below valid.
    if (element.getTypeId() != list.getElementTypeId()) return false;
    switch (list.getTypeId()) {
    case Id::MFString:
        storeFrom<GvMFString>(list, index, element);
        return true;
    case Id::MFVec2f:
        storeFrom<GvMFVec2f>(list, index, element);
        return true;
    case Id::MFVec2d:
        storeFrom<GvMFVec2d>(list, index, element);
        return true;
    case Id::MFVec3f:
        storeFrom<GvMFVec3f>(list, index, element);
        return true;
    case Id::MFVec3d:
        storeFrom<GvMFVec3d>(list, index, element);
        return true;
    case Id::MFVec4f:
        storeFrom<GvMFVec4f>(list, index, element);
        return true;
    case Id::MFColor:
        storeFrom<GvMFColor>(list, index, element);
        return true;
    case Id::MFRotation:
        storeFrom<GvMFRotation>(list, index, element);
        return true;
    case Id::MFNode:
        // Only inside the list; the node gets the container's browser when it has none.
        static_cast<GvMFNode&>(list).set1Value(index, static_cast<const GvSFNode&>(element).getValue());
        return true;
    default:
        return false;
    }
}

using VsSFStringMF1 = VsElementProxy<VsSFString>;
using VsSFNodeMF1 = VsElementProxy<VsSFNode, true>;
using VsSFVec2fMF1 = VsElementProxy<VsSFVec2f>;
using VsSFVec2dMF1 = VsElementProxy<VsSFVec2d>;
using VsSFVec3fMF1 = VsElementProxy<VsSFVec3f>;
using VsSFVec3dMF1 = VsElementProxy<VsSFVec3d>;
using VsSFVec4fMF1 = VsElementProxy<VsSFVec4f>;
using VsSFColorMF1 = VsElementProxy<VsSFColor>;
using VsSFRotationMF1 = VsElementProxy<VsSFRotation>;

template <class Proxy>
VsField* makeProxy(VsMField* list, int32_t index, GvField* temporary)
{
    return new Proxy(list, index, temporary, false);
}

}  // namespace

// ---- VsFieldMF1

VsFieldMF1::VsFieldMF1(VsMField* list, int32_t index) : list_(list), index_(index)
{
    // The flag is copied once, so a later change to the list's own flag does not reach this object
    // through this code.
    setReadOnly(list->isReadOnly());
}

// Nothing is cached: each read asks the list again and so sees changes made after this object was
// created.
void VsFieldMF1::evaluate(VsValue& out, VsContext& context) { list()->getElement(out, index_, context); }

void VsFieldMF1::assign(VsValue& out, const VsValue& value, VsContext& context)
{
    list()->setElement(out, value, index_, context);
}

void VsFieldMF1::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const VsMemberNames& names = vsMemberNames();
    // The call on the list is qualified with VsField, so it bypasses an override in the list's
    // class. Other names go straight to VsVar, skipping VsField's handling.
    if (name == names.toString || name == names.getType || name.equalsText(L"flushRoute")) {
        // The list's own methods of every wrapper answer these for the whole list.
        list()->VsField::callMethod(out, name, arguments, context);
        return;
    }
    VsVar::callMethod(out, name, arguments, context);
}

// This is the list's type id, not the element's, so code comparing type ids sees the whole list's
// type.
int32_t VsFieldMF1::getTypeId() const { return list()->getTypeId(); }

const wchar_t* VsFieldMF1::getTypeName() const { return list()->getTypeName(); }

// ---- write-back

void VsElementLink::writeBack(const GvField& element, bool readOnly, VsContext& context) const
{
    // The write is dropped in every read-only case, but the message appears only when the reporter
    // echoes errors as status. The reporter is tested for null because it is dereferenced here.
    if (readOnly) {
        GReporter* reporter = scriptReporter(context);
        if (reporter != nullptr && reporter->echoesErrorsAsStatus())
            reportError(reporter, L"script error: can not assign to readonly variable \n");
        return;
    }
    if (index_ < 0) return;
    // Testing the limit before index_ + 1 is computed rules out overflow and bounds how far one
    // assignment can grow the list.
    if (index_ >= kVsMaxGrowCount) {
        reportError(scriptReporter(context), L"script error:Bad index %d in %s", index_, locationText(context).text());
        return;
    }
    auto* target = static_cast<GvMField*>(list()->field(context));
    // The value is checked before the list grows, so a refused value does not lengthen it. Growth
    // must come before the store, which needs the index inside the list: writing index 5 of a
    // three-element list first asks for 6 elements.
    if (target == nullptr || !vsAdmitsValue(*target, element, context) ||
        !list()->growList(*target, index_ + 1, context))
        return;
    storeElement(*target, index_, element);
}

// Returns a newly allocated object on every path, never null; cases without a typed proxy fall
// back to VsFieldMF1.
VsField* vsMakeElementProxy(VsMField* list, int32_t index, VsContext& context)
{
    auto* source = static_cast<GvMField*>(list->field(context));
    const int32_t typeId = list->getTypeId();
    if (source == nullptr || source->getTypeId() != typeId) return new VsFieldMF1(list, index);
    const int32_t elementTypeId = source->getElementTypeId();
    // An index outside the list gets a fresh field of the element type, so making a proxy for
    // index 5 of a three-element list does not grow it. Growth waits until writeBack.
    GvField* temporary = index >= 0 && index < source->getCount() ? source->getElementField(index)
                                                                   : VsField::createFreshField(elementTypeId);
    if (temporary == nullptr) return new VsFieldMF1(list, index);
    VsField* proxy = nullptr;
    switch (typeId) {
    case Id::MFString: proxy = makeProxy<VsSFStringMF1>(list, index, temporary); break;
    case Id::MFNode: proxy = makeProxy<VsSFNodeMF1>(list, index, temporary); break;
    case Id::MFVec2f: proxy = makeProxy<VsSFVec2fMF1>(list, index, temporary); break;
    case Id::MFVec2d: proxy = makeProxy<VsSFVec2dMF1>(list, index, temporary); break;
    case Id::MFVec3f: proxy = makeProxy<VsSFVec3fMF1>(list, index, temporary); break;
    case Id::MFVec3d: proxy = makeProxy<VsSFVec3dMF1>(list, index, temporary); break;
    case Id::MFVec4f: proxy = makeProxy<VsSFVec4fMF1>(list, index, temporary); break;
    case Id::MFColor: proxy = makeProxy<VsSFColorMF1>(list, index, temporary); break;
    case Id::MFRotation: proxy = makeProxy<VsSFRotationMF1>(list, index, temporary); break;
    default:
        // No proxy has taken the temporary field on this path, so it has to be deleted here.
        delete temporary;
        return new VsFieldMF1(list, index);
    }
    proxy->setReadOnly(list->isReadOnly());
    return proxy;
}
