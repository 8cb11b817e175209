/*
 * Carries out the methods a script calls on a node value or on a scene's name space. The node
 * dispatcher compares the method name with each known spelling, converts the arguments, asks the
 * node or its field table and wraps the answer as a script value. Its return value says only
 * whether the name was a method; a failed argument or look-up shows in the result, which stays
 * undefined or becomes null or 0 depending on the method. Paths to sub-nodes are resolved one
 * comma-separated step at a time, each step starting from the node found by the one before.
 */
#include "script/VsNodeMethods.h"

#include <cstdint>
#include <cwchar>
#include <memory>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "io/GFile.h"
#include "io/GFileFunctions.h"
#include "io/GReporter.h"
#include "io/GUrl.h"
#include "nodes/grouping/GvMatrixTransform.h"
#include "nodes/grouping/GvLOD.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/texturing/GvTexture.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsField.h"
#include "script/VsSFNode.h"
#include "script/VsValue.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvProto.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

namespace {

bool isNamed(GAtom name, const wchar_t* text) { return std::wcscmp(name.text(), text) == 0; }

// Leaves the result as it was for a null wrapper, so a field type that cannot be wrapped gives
// undefined instead of an object without content.
void setWrapper(VsValue& out, VsField* wrapper)
{
    if (wrapper != nullptr)
        out.setObject(wrapper);
}

void setStringResult(VsValue& out, const GString& text, VsContext& context)
{
    VsField* wrapper = VsField::create(GvFieldTypeId::SFString);
    if (wrapper == nullptr)
        return;
    static_cast<GvSFString*>(wrapper->field(context))->setValue(text);
    out.setObject(wrapper);
}

// A wrapper that refers to the node's own field at the entry index; undefined without a field object.
void setFieldResult(VsValue& out, const GvNode& node, int32_t index)
{
    // The getters pass their look-up's index on unchecked, so a name that was not found relies on
    // getField answering null for that index.
    GvField* source = node.getField(index);
    if (source != nullptr)
        setWrapper(out, VsField::create(source->getTypeId(), false, source, true));
}

// The name argument of a node method as strict text; reported with the method's name when it does not
// convert.
bool nameArgument(const VsExprList& arguments, GAtom method, VsContext& context, GString& out)
{
    if (getStringArg(arguments, 0, context, out))
        return true;
    reportError(scriptReporter(context), L"SFNode:Bad Argument for function %s in %s", method.text(),
                locationText(context).text());
    return false;
}

// An SFNode of the node, or null without one.
void setNodeOrNull(VsValue& out, GvNode* node)
{
    if (node != nullptr)
        out.setObject(new VsSFNode(node));
    else
        out.setNull();
}

// A GString may hold a null text pointer; the character functions and look-ups here are given an
// empty string instead.
const wchar_t* textOf(const GString& text) { return text.text() != nullptr ? text.text() : L""; }

// A missing or empty box becomes the number 0, otherwise the result is an MFVec3f of two points,
// the minimum corner first and the maximum second.
void setBoxResult(VsValue& out, bool found, const BBox& box, VsContext& context)
{
    if (!found || box.isEmpty()) {
        out.setNumber(0.0);
        return;
    }
    VsField* wrapper = VsField::create(GvFieldTypeId::MFVec3f);
    if (wrapper == nullptr)
        return;
    const Point3<float> corners[2] = {box.minimum, box.maximum};
    static_cast<GvMFVec3f*>(wrapper->field(context))->setValues(2, corners);
    out.setObject(wrapper);
}

// The children a node names: a VRML97 Switch's choices or LOD's levels, else its "children" list.
const GvMFNode* namedChildList(const GvNode& node)
{
    if (const auto* choice = rtCast<GvSwitch>(&node))
        return &choice->choice;
    if (const auto* lod = rtCast<GvLOD>(&node))
        return &lod->level;
    return node.getChildrenField();
}

// Returns 1 when the node took the matrix, and 0 when the argument does not convert or the node is
// neither of the two transform types. The argument is converted first, so a bad one never reaches
// the node.
int32_t setMatrixOn(GvNode& node, const VsExprList& arguments, VsContext& context)
{
    Matrix matrix;
    if (!getMatrixArg(arguments, context, matrix))
        return 0;
    if (auto* transform = rtCast<GvTransform>(&node)) {
        transform->setMatrix(matrix);
        return 1;
    }
    if (auto* holder = rtCast<GvMatrixTransform>(&node)) {
        holder->matrix.setValue(matrix);
        return 1;
    }
    return 0;
}

// The node written by the scene writer through a temporary file, which is removed in every case.
void setNodeText(VsValue& out, GvNode& node, int32_t format, const VsExprList& arguments, VsContext& context)
{
    GString options;
    if (arguments.count() > 0) {
        // Any value is accepted and turned into text, unlike the strict conversion in
        // nameArgument; without an argument the options are empty.
        VsValue value;
        arguments.at(0)->evaluate(value, context);
        value.toText(context, options);
    }
    GString fileName;
    if (!makeTempFileName(fileName))
        return;
    const bool written = vsWriteNodeToFile(node, fileName.text(), format, textOf(options), scriptReporter(context));
    std::unique_ptr<uint8_t[]> bytes;
    int64_t count = 0;
    // The file is read only if writing succeeded. The removal stands before the check of the
    // outcome, so that a failed write or read leaves no file behind either.
    const bool read = written && readWholeFile(fileName.text(), bytes, count) == S_OK;
    removeFile(fileName.text());
    if (!read)
        return;
    // The text ends at the first zero byte.
    int64_t length = 0;
    // Bounded by the byte count because the content need not contain a zero: "abc" followed by a
    // zero and "def" gives length 3, and an empty file gives 0.
    while (length < count && bytes[static_cast<size_t>(length)] != 0)
        ++length;
    setStringResult(out, stringFromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.get()),
                                                         static_cast<size_t>(length))),
                    context);
}

}  // namespace

GString vsDebugIdText(GvBrowserServices* browser, const void* object)
{
    GvBrowserViewServices* view = browser != nullptr ? browser->getViewServices() : nullptr;
    if (view == nullptr)
        return GString();
    // The id is a number and not an address; it is cast to a pointer only so that %p can format
    // it. Without view services the text is empty, which getDbgId turns into undefined.
    return GString::fromFormat(40, L"%p", reinterpret_cast<void*>(static_cast<uintptr_t>(view->debugId(object))));
}

// Returns the field only if it is an SFString, which is what makes the static cast in
// findSubNodeStep valid. An id of another type counts as none.
const GvField* getIdField(const GvNode& child)
{
    const GvField* id = child.getFieldByName(L"id");
    return id != nullptr && rtCast<GvSFString>(id) != nullptr ? id : nullptr;
}

// Finds one child by a step whose first character picks the rule: a digit is a position, @ a node
// name, # an integer id, and anything else a string id. The first match in list order wins. Since
// a leading digit always means a position, a string id such as "3d" is read as child 3.
GvNode* findSubNodeStep(GvNode& node, const wchar_t* step, int32_t count)
{
    const GvMFNode* children = node.getChildrenField();
    // An empty step matches nothing, so an empty path, a doubled comma or a trailing comma makes
    // the whole look-up fail.
    if (children == nullptr || count <= 0)
        return nullptr;
    const std::wstring text(step, static_cast<size_t>(count));
    const int32_t n = children->getCount();
    // Reads the leading digits and stops at the first other character, so "12ab" gives 12. Empty
    // text fails, and so does a value above INT32_MAX; testing after each digit keeps the 64-bit
    // sum from overflowing and the later cast to int32_t in range.
    auto decimal = [](const std::wstring& digits, int64_t& value) {
        if (digits.empty())
            return false;
        value = 0;
        for (const wchar_t c : digits) {
            if (c < L'0' || c > L'9')
                break;
            value = value * 10 + (c - L'0');
            if (value > INT32_MAX)
                return false;
        }
        return true;
    };
    if (text[0] >= L'0' && text[0] <= L'9') {
        int64_t index = 0;
        // Only the upper bound needs a test, since no sign is read: with 3 children, "2" is the
        // last valid position and "3" gives null.
        if (!decimal(text, index) || index >= n)
            return nullptr;
        return children->get1Value(static_cast<int32_t>(index));
    }
    if (text[0] == L'@') {
        // Compared as text: the look-up adds nothing to any name table.
        for (int32_t i = 0; i < n; ++i)
            if (GvNode* child = children->get1Value(i); child != nullptr && child->getName().equalsText(text.c_str() + 1))
                return child;
        return nullptr;
    }
    if (text[0] == L'#') {
        int64_t wanted = 0;
        if (!decimal(text.substr(1), wanted))
            return nullptr;
        for (int32_t i = 0; i < n; ++i) {
            GvNode* child = children->get1Value(i);
            const GvField* id = child != nullptr ? child->getFieldByName(L"id") : nullptr;
            // Only an SFLong id is compared here, so a child whose id is the string "7" is not
            // found by "#7" but has no match by number at all.
            if (const auto* number = rtCast<GvSFLong>(id); number != nullptr && number->getValue() == wanted)
                return child;
        }
        return nullptr;
    }
    for (int32_t i = 0; i < n; ++i) {
        GvNode* child = children->get1Value(i);
        const auto* id = child != nullptr ? static_cast<const GvSFString*>(getIdField(*child)) : nullptr;
        if (id != nullptr && std::wstring(textOf(id->getValue())) == text)
            return child;
    }
    return nullptr;
}

// For "0,@Arm,#7" it takes child 0, then its child named Arm, then that node's child with the
// integer id 7. The path must not be null, and a comma cannot be part of a name or id because it
// always ends a step.
GvNode* findSubNodeById(GvNode& node, const wchar_t* path)
{
    GvNode* current = &node;
    const wchar_t* step = path;
    for (;;) {
        const wchar_t* end = std::wcschr(step, L',');
        const int32_t count = static_cast<int32_t>(end != nullptr ? end - step : std::wcslen(step));
        current = findSubNodeStep(*current, step, count);
        // Returning as soon as a step fails keeps the dereference at the top of the loop from
        // meeting null. Without a further comma, the node just found is the answer.
        if (current == nullptr || end == nullptr)
            return current;
        step = end + 1;
    }
}

// Returns false only for a name that is no method here. A known method with a bad argument still
// returns true, so the caller must not take true for success.
bool callNodeMethod(VsValue& out, GvNode& node, GAtom name, const VsExprList& arguments, VsContext& context)
{
    // The table may be null, so each branch that reads it checks first; the field count is then 0.
    const GvFieldTable* table = node.getFieldTable();
    const int32_t fieldCount = table != nullptr ? table->getNumFields() : 0;
    GString text;
    if (isNamed(name, L"getType")) {
        setStringResult(out, GString(node.typeName()), context);
    } else if (isNamed(name, L"getName")) {
        setStringResult(out, GString(node.getName().text()), context);
    } else if (isNamed(name, L"copy")) {
        setWrapper(out, new VsSFNode(node.clone(nullptr)));
    } else if (isNamed(name, L"getField") || isNamed(name, L"getEventIn") || isNamed(name, L"getEventOut")) {
        if (!nameArgument(arguments, name, context, text) || table == nullptr)
            return true;
        // getField and getEventOut share findEventOut and differ only in its flag, while hasField
        // below asks indexOf instead.
        const int32_t index = isNamed(name, L"getEventIn") ? table->findEventIn(textOf(text), false)
                                                         : table->findEventOut(textOf(text), !isNamed(name, L"getEventOut"));
        setFieldResult(out, node, index);
    } else if (isNamed(name, L"hasField") || isNamed(name, L"hasEventIn") || isNamed(name, L"hasEventOut")) {
        if (!nameArgument(arguments, name, context, text))
            return true;
        int32_t index = -1;
        if (table != nullptr)
            index = isNamed(name, L"hasField")     ? table->indexOf(textOf(text))
                    : isNamed(name, L"hasEventIn") ? table->findEventIn(textOf(text), false)
                                                 : table->findEventOut(textOf(text), false);
        out.setNumber(index >= 0 ? 1.0 : 0.0);
    } else if (isNamed(name, L"setEventIn")) {
        if (!nameArgument(arguments, name, context, text))
            return true;
        const int32_t index = table != nullptr ? table->findEventIn(textOf(text), false) : -1;
        if (index < 0) {
            // An unknown eventIn is reported only while the reporter echoes errors as status,
            // whereas a bad name argument is reported without that condition.
            if (GReporter* reporter = scriptReporter(context); reporter != nullptr && reporter->echoesErrorsAsStatus())
                reportError(reporter, L"Node %s has no eventIn %s in %s", node.typeName(),
                            textOf(text), locationText(context).text());
            return true;
        }
        // Without a second argument nothing is sent, and the call just returns the field.
        if (arguments.count() > 1) {
            VsValue value;
            arguments.at(1)->evaluate(value, context);
            // The value goes in as node.name = value sends it.
            const VsExprRef self(new VsSFNode(&node));
            VsValue ignored;
            static_cast<VsSFNode*>(self.get())->setMember(ignored, table->getEntry(index)->name, value, context);
        }
        setFieldResult(out, node, index);
    } else if (isNamed(name, L"getNumFields")) {
        out.setNumber(fieldCount);
    } else if (isNamed(name, L"getFieldInfo") || isNamed(name, L"getFieldDefault")) {
        int32_t index = -1;
        if (!getIntArg(arguments, 0, context, index) || table == nullptr)
            return true;
        const GvFieldEntry* entry = table->getEntry(index);
        if (entry == nullptr)
            return true;
        if (isNamed(name, L"getFieldDefault")) {
            // Wraps the default kept in the table entry, not the node's current value; an entry
            // without one gives undefined.
            if (GvField* fallback = entry->defaultValue.get()) {
                VsField* wrapper = VsField::create(fallback->getTypeId(), true, fallback, true);
                setWrapper(out, wrapper);
            }
            return true;
        }
        VsField* wrapper = VsField::create(GvFieldTypeId::MFString);
        if (wrapper == nullptr)
            return true;
        auto* info = static_cast<GvMFString*>(wrapper->field(context));
        // The order is what a script indexes by: 0 is the kind, 1 the type and 2 the name of the
        // field.
        info->appendWithoutTouch(GString(GvFieldTable::kindName(entry->kind, false)));
        info->appendWithoutTouch(GString(GvFieldTable::fieldTypeName(*entry)));
        info->appendWithoutTouch(GString(entry->name.text()));
        out.setObject(wrapper);
    } else if (isNamed(name, L"getNamedChildren")) {
        const GvMFNode* children = namedChildList(node);
        if (children == nullptr)
            return true;
        VsField* wrapper = VsField::create(GvFieldTypeId::MFString);
        if (wrapper == nullptr)
            return true;
        auto* names = static_cast<GvMFString*>(wrapper->field(context));
        // Null and unnamed children are skipped, so positions in the result are not child
        // positions: for Arm, an unnamed node and Leg, the name Leg is at 1 although its node is
        // child 2.
        for (int32_t i = 0; i < children->getCount(); ++i)
            if (const GvNode* child = children->get1Value(i); child != nullptr && child->getName().text()[0] != 0)
                names->appendWithoutTouch(GString(child->getName().text()));
        out.setObject(wrapper);
    } else if (isNamed(name, L"getProto")) {
        const auto* instance = rtCast<GvProtoInstance>(&node);
        setNodeOrNull(out, instance != nullptr ? instance->getProto() : nullptr);
    } else if (isNamed(name, L"getMatrix")) {
        Matrix matrix;
        // A node that supplies no matrix gives the identity, so a script gets a usable matrix from
        // every node type.
        if (!node.getMatrix(matrix))
            matrix.setIdentity();
        VsField* wrapper = VsField::create(GvFieldTypeId::SFMatrix);
        if (wrapper == nullptr)
            return true;
        static_cast<GvSFMatrix*>(wrapper->field(context))->setValue(matrix);
        out.setObject(wrapper);
    } else if (isNamed(name, L"setMatrix")) {
        out.setNumber(setMatrixOn(node, arguments, context));
    } else if (isNamed(name, L"getBBox") || isNamed(name, L"getBBoxCached")) {
        BBox box;
        const bool found = isNamed(name, L"getBBox") ? node.getBBox(box) : node.getRegionBBox(box);
        setBoxResult(out, found, box, context);
    } else if (isNamed(name, L"createPixelTexture")) {
        auto* texture = rtCast<GvTexture>(&node);
        GString options;
        // Declared outside the conditional so that the handle still holds the new node while
        // setNodeOrNull wraps it. A node that is no texture or a missing option text gives 0,
        // while a failed conversion gives null.
        GvNodeHandle made;
        if (texture == nullptr || !getStringArg(arguments, 0, context, options))
            out.setNumber(0.0);
        else
            setNodeOrNull(out, texture->toPixelTexture(textOf(options), made) ? made.get() : nullptr);
    } else if (isNamed(name, L"getDbgId")) {
        const GString id = vsDebugIdText(node.getBrowser(), &node);
        if (!id.isEmpty())
            setStringResult(out, id, context);
    } else if (isNamed(name, L"getSubNodeById")) {
        if (!nameArgument(arguments, name, context, text))
            return true;
        setNodeOrNull(out, findSubNodeById(node, textOf(text)));
    } else if (isNamed(name, L"toVrmlString") || isNamed(name, L"toX3DString")) {
        setNodeText(out, node, isNamed(name, L"toX3DString") ? kVsWriteX3d : kVsWriteVrml97, arguments, context);
    } else {
        return false;
    }
    return true;
}

// The argument count is part of the match, so getNode with two arguments ends in the error report
// at the bottom.
void callNameSpaceMethod(VsValue& out, GvScene& scene, GAtom name, const VsExprList& arguments,
                         VsContext& context)
{
    const GvNameSpace* space = scene.getNameSpace();
    if (isNamed(name, L"getNode") && arguments.count() == 1) {
        VsValue value;
        arguments.at(0)->evaluate(value, context);
        GString text;
        value.toText(context, text);
        // An unknown name gives an SFNode wrapper around no node, not the plain null that
        // setNodeOrNull would give.
        setWrapper(out, new VsSFNode(space != nullptr ? space->findNodeByText(textOf(text)) : nullptr));
        return;
    }
    if (isNamed(name, L"listAllNodes") && arguments.count() == 0) {
        VsField* wrapper = VsField::create(GvFieldTypeId::MFString);
        if (wrapper == nullptr)
            return;
        // A scene without a name space gives an empty list, not undefined.
        if (space != nullptr)
            space->listNames(*static_cast<GvMFString*>(wrapper->field(context)));
        out.setObject(wrapper);
        return;
    }
    reportError(scriptReporter(context), L"script error: Bad method call on NameSpace object: %s in %s", name.text(),
                locationText(context).text());
}
