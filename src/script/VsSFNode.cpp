/*
 * Gives scripts access to a node, or to the browser, through one kind of wrapper. Reading a member
 * looks up an eventOut in the node's field table, writing one looks up an eventIn and delivers the
 * value as an event, and method calls are handed on by the node's type. The browser wrapper has no
 * node, so member access on it does nothing and its calls go to the browser services. Failures are
 * reported to the script's reporter or ignored, and out then usually stays as the caller passed
 * it.
 */
#include "script/VsSFNode.h"

#include "io/GReporter.h"
#include "nodes/navigation/GvGeoNavigator.h"
#include "nodes/navigation/GvNavigator.h"
#include "nodes/networking/GvQWCollaborate.h"
#include "script/GvScript.h"
#include "script/VsBrowserObject.h"
#include "script/VsContext.h"
#include "script/VsMemberNames.h"
#include "script/VsNavigatorMethods.h"
#include "script/VsNodeMethods.h"
#include "script/VsValue.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvTimeFields.h"

namespace {

// The Script node the running function works for; null for hosts that are no Script node (tests).
GvScript* runningScript(const VsContext& context)
{
    // The cast also gives null when the context has no script at all.
    auto* host = dynamic_cast<GvScript::Host*>(context.script);
    return host != nullptr ? &host->script : nullptr;
}

// A one-number field as the number a script reads; false for every other type.
bool numberOf(const GvField& field, double& number)
{
    switch (field.getTypeId()) {
    case GvFieldTypeId::SFBool:
        // A boolean reaches the script as 0 or 1.
        number = static_cast<const GvSFBool&>(field).getValue();
        return true;
    case GvFieldTypeId::SFInt32:
    case GvFieldTypeId::SFLong:
        number = static_cast<const GvSFLong&>(field).getValue();
        return true;
    case GvFieldTypeId::SFFloat:
        number = static_cast<const GvSFFloat&>(field).getValue();
        return true;
    case GvFieldTypeId::SFDouble:
        number = static_cast<const GvSFDouble&>(field).getValue();
        return true;
    case GvFieldTypeId::SFTime:
        number = static_cast<const GvSFTime&>(field).getValue();
        return true;
    default:
        return false;
    }
}

void reportNoEventOut(VsContext& context, const GvNode& node, GAtom name)
{
    reportError(scriptReporter(context), L"Node %s has no eventOut %s in %s", node.typeName(), name.text(),
                locationText(context).text());
}

}  // namespace

VsSFNode::VsSFNode(GvNode* node) : VsField(new GvSFNode(), false)
{
    if (node != nullptr)
        static_cast<GvSFNode*>(ownField())->setValue(node, false);
}

// The wrapper still has an SFNode field, but an empty one; the flag is what sends its method calls
// to the browser.
VsSFNode* VsSFNode::createBrowser()
{
    auto* wrapper = new VsSFNode(nullptr);
    wrapper->browser_ = true;
    return wrapper;
}

int32_t VsSFNode::getTypeId() const { return GvFieldTypeId::SFNode; }

// The type is checked before the cast, so callers get either a real SFNode field or null.
GvSFNode* VsSFNode::nodeField(VsContext& context)
{
    GvField* target = field(context);
    return target != nullptr && target->getTypeId() == GvFieldTypeId::SFNode ? static_cast<GvSFNode*>(target)
                                                                             : nullptr;
}

GvNode* VsSFNode::node(VsContext& context)
{
    // Returning null here is what keeps member access away from the browser object, since the
    // member functions stop when there is no node.
    if (browser_)
        return nullptr;
    const GvSFNode* target = nodeField(context);
    return target != nullptr ? target->getValue() : nullptr;
}

GvBrowserServices* VsSFNode::browser(VsContext& context) const
{
    if (!browser_ || context.script == nullptr)
        return nullptr;
    // The browser is handed out in these three states; in another one callMethod gets null and the
    // call does nothing.
    switch (context.script->scriptState()) {
    case VsScriptState::Initializing:
    case VsScriptState::Initialized:
    case VsScriptState::ShuttingDown:
        return context.script->scriptBrowser();
    default:
        return nullptr;
    }
}

bool VsSFNode::equals(VsField* other, VsContext& context)
{
    if (other == this)
        return true;
    GvField* theirs = other->field(context);
    const GvSFNode* mine = nodeField(context);
    if (mine == nullptr || theirs == nullptr || theirs->getTypeId() != GvFieldTypeId::SFNode)
        return false;
    // Nodes are compared by identity, not by content. Two wrappers whose fields both hold no node
    // are equal.
    return mine->getValue() == static_cast<GvSFNode*>(theirs)->getValue();
}

void VsSFNode::assign(VsValue& out, const VsValue& value, VsContext& context)
{
    if (isReadOnly())
        return;
    GvSFNode* target = nodeField(context);
    switch (value.tag()) {
    case VsTag::Number:
        // A number is reported and then treated like null: the field is emptied, yet the value of
        // the assignment is still the number.
        reportScriptError(context, L"script error: SFNode Variable Assigment, type mismatch in %s");
        [[fallthrough]];
    case VsTag::Undefined:
    case VsTag::Null:
        if (target != nullptr)
            target->setValue(nullptr);
        break;
    case VsTag::Node:
        if (target != nullptr)
            target->setValue(value.node());
        break;
    default:
        // The remaining kinds of value follow the general rules, which also decide what out
        // becomes; hence the return past the assignment below.
        VsField::assign(out, value, context);
        return;
    }
    out.assign(value);
}

void VsSFNode::setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context)
{
    GvNode* target = node(context);
    if (target == nullptr)
        return;
    const GvFieldTable* table = target->getFieldTable();
    // A node without a table and a name that is not in it both end as a null entry, so one report
    // covers the two.
    const int32_t index = table != nullptr ? table->findEventIn(name.text(), true) : -1;
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(index) : nullptr;
    if (entry == nullptr) {
        reportError(scriptReporter(context), L"Node %s has no eventIn %s in %s", target->typeName(), name.text(),
                    locationText(context).text());
        return;
    }
    GvField* eventValue = nullptr;
    // Declared outside the branch because eventValue may point into this wrapper's field, which
    // has to live until the event is delivered.
    VsExprRef temporary;
    if (VsField* object = value.wrapper()) {
        // Objects are not converted: an SFVec3d object sent to an SFVec3f eventIn is reported and
        // dropped. Plain values get their conversion in the other branch.
        if (object->getTypeId() != entry->typeId) {
            reportError(scriptReporter(context), L"type mismatch for member %s in %s ", name.text(),
                        locationText(context).text());
            return;
        }
        eventValue = object->field(context);
    } else if (VsField* made = VsField::create(entry->typeId)) {
        // The value goes through the rules of a wrapper of the entry's type: numbers, texts parsed, ...
        temporary = VsExprRef(made);
        VsValue ignored;
        made->assign(ignored, value, context);
        eventValue = made->field(context);
    }
    // Reached when no wrapper could be made for the entry's type, and when a wrapper has no field
    // behind it.
    if (eventValue == nullptr) {
        reportError(scriptReporter(context), L"Node %s.%s bad value in %s", target->typeName(), name.text(),
                    locationText(context).text());
        return;
    }
    // This check needs the finished event value, so it comes after conversion and before anything
    // in the node changes.
    if (!vsAdmitsEvent(target->typeName(), name.text(), *eventValue, context))
        return;
    // The event may take the node out of the field that holds it.
    const GvNodeHandle keep(target);
    // An entry with a handler gets the event through it, so the node can react; otherwise the
    // value is copied into the node's field.
    if (entry->kind == GvFieldEntry::kHandlerEventIn || entry->handler != nullptr) {
        entry->callHandler(target, eventValue);
    } else if (GvField* destination = target->getField(index)) {
        destination->copyFrom(*eventValue);
    } else {
        reportError(scriptReporter(context), L"No Acess to node field %s.%s in %s", target->typeName(), name.text(),
                    locationText(context).text());
        return;
    }
    // Set on this path alone, so the script sees the assigned value when the event was delivered
    // and not after a failure.
    out.assign(value);
}

void VsSFNode::getMember(VsValue& out, GAtom name, VsContext& context)
{
    GvNode* target = node(context);
    if (target == nullptr)
        return;
    const GvFieldTable* table = target->getFieldTable();
    const int32_t index = table != nullptr ? table->findEventOut(name.text(), true) : -1;
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(index) : nullptr;
    if (entry == nullptr) {
        reportNoEventOut(context, *target, name);
        return;
    }
    // The executive cannot be read as a value, so this access ends in a report; memberRef is the
    // way that hands it out.
    if (!entry->hasFieldObject() && name == vsMemberNames().exec && rtCast<GvScript>(target) != nullptr) {
        reportScriptError(context, L"Access to script executive not supported this way in %s.");
        return;
    }
    GvField* source = target->getField(index);
    if (source == nullptr)
        return;
    double number = 0.0;
    // One-number fields are read as a copy: a number kept by the script does not follow later
    // changes of the field. Other types come as a wrapper around the node's own field.
    if (numberOf(*source, number)) {
        out.setNumber(number);
        return;
    }
    // Writing through the wrapper changes the node's field.
    if (VsField* wrapper = VsField::create(source->getTypeId(), false, source, true))
        out.setObject(wrapper);
}

// Looks up the member as getMember does, but gives a wrapper for number fields too, because the
// caller wants the member itself and not its present value.
VsVar* VsSFNode::memberRef(GAtom name, VsContext& context)
{
    GvNode* target = node(context);
    if (target == nullptr)
        return nullptr;
    const GvFieldTable* table = target->getFieldTable();
    const int32_t index = table != nullptr ? table->findEventOut(name.text(), true) : -1;
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(index) : nullptr;
    if (entry == nullptr) {
        // The executive is looked for after the table has no such eventOut, so an eventOut of that
        // name would win.
        if (auto* script = rtCast<GvScript>(target); script != nullptr && name == vsMemberNames().exec)
            return script->executive();
        reportNoEventOut(context, *target, name);
        return nullptr;
    }
    GvField* source = target->getField(index);
    if (source == nullptr) {
        reportError(scriptReporter(context), L"No Acess to node field %s.%s in %s", target->typeName(), name.text(),
                    locationText(context).text());
        return nullptr;
    }
    return VsField::create(source->getTypeId(), false, source, true);
}

void VsSFNode::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    if (browser_) {
        // Without a browser in a usable state the call ends quietly and leaves out alone.
        if (GvBrowserServices* services = browser(context))
            callBrowserMethod(out, *services, name, arguments, context);
        return;
    }
    GvNode* target = node(context);
    if (target == nullptr)
        return;
    // The node methods, then the scene and navigator objects by the node's type, answer before the
    // methods every wrapper has. The node is held while a method may take it out of its field.
    const GvNodeHandle keep(target);
    if (callNodeMethod(out, *target, name, arguments, context))
        return;
    // A scene or navigator ends here even when its function does not know the name; VsField's
    // methods are not tried for them.
    if (auto* scene = rtCast<GvScene>(target)) {
        callNameSpaceMethod(out, *scene, name, arguments, context);
    } else if (auto* navigator = rtCast<GvNavigator>(target)) {
        callNavigatorMethod(out, *navigator, name, arguments, context);
    } else if (rtCast<GvQWCollaborate>(target) != nullptr && wideEquals(name.text(), L"createUniqueId") != 0) {
        callCollaborationMethod(out, name, context);
    } else if (rtCast<GvGeoNavigator>(target) != nullptr) {
        GvBrowserServices* services = target->getBrowser();
        // The node's own browser reports this, if it has one; the script's reporter is the
        // fallback.
        reportError(services != nullptr ? services->getReporter() : scriptReporter(context),
                    L"script error: Bad GeoNavigator method call %s in %s", name.text(), locationText(context).text());
    } else {
        VsField::callMethod(out, name, arguments, context);
    }
}

void VsSFNode::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    // Set before the checks, so new SFNode gives an empty node object even when its arguments are
    // refused.
    out.setObject(this);
    if (arguments.count() == 0)
        return;
    if (arguments.count() > 1) {
        reportScriptError(context, L"bad SFNode constructor in %s");
        return;
    }
    VsExpr* argument = arguments.at(0);
    GvSFNode* target = nodeField(context);
    if (argument == nullptr || target == nullptr)
        return;
    VsValue value;
    argument->evaluate(value, context);
    const VsField* object = value.wrapper();
    // Undefined and null leave the new field as it is, without a message.
    if (value.tag() == VsTag::Undefined || value.tag() == VsTag::Null)
        return;
    if (value.tag() == VsTag::Node || (object != nullptr && object->getTypeId() == GvFieldTypeId::SFNode)) {
        VsValue ignored;
        // The node is taken over by the assignment rules, and the assignment's own result is
        // dropped because out already holds this object.
        assign(ignored, value, context);
        return;
    }
    GString text;
    // What is left is turned into text and read as a node description. That includes numbers,
    // which assign would report as a type mismatch.
    value.toText(context, text);
    // Nodes read while the running Script contains the field take its browser; the Script is not left
    // behind as their parent, since the field outlives that link.
    GvScript* script = runningScript(context);
    // The container has to be set before fromText, as the nodes are read during that call.
    if (script != nullptr)
        target->setContainer(script);
    target->fromText(text.text() != nullptr ? text.text() : L"");
    if (script != nullptr) {
        // The text may yield no node, and then there is no parent link to take back. The container
        // is cleared in either case.
        if (GvNode* made = target->getValue())
            made->removeParent(script);
        target->setContainer(nullptr);
    }
}
