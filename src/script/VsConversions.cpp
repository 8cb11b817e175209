/*
 * Turns evaluated script arguments and values into native numbers, strings, vectors and fields,
 * and holds a few helpers for growing lists, base-62 text and URL paths. The argument readers
 * share one path: evaluateArg evaluates the expression, the tag or wrapper type is checked, and
 * badArgument reports a mismatch. Field readers return a pointer that stays tied to the caller's
 * VsValue, while vector, rotation and matrix readers copy the numbers out. The store functions go
 * the other way, assigning a new wrapper to whatever object an argument evaluates to. The
 * value-to-list functions allocate a field and hand it back even when they have reported an error.
 */
#include "script/VsConversions.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string_view>
#include <vector>

#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsExpr.h"
#include "script/VsField.h"
#include "script/VsFieldWrappers.h"
#include "script/VsNumberRules.h"
#include "script/VsRotationField.h"
#include "script/VsVecFields.h"
#include "script/VsValue.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"
#include "vrml/GvStringFields.h"

namespace {

// Evaluates argument i into value; false when there is none.
bool evaluateArg(const VsExprList& arguments, int32_t i, VsContext& context, VsValue& value)
{
    // An index outside the list or a null entry is treated as a missing argument, so callers fail
    // without a message and nothing is evaluated.
    if (i < 0 || i >= arguments.count() || arguments.at(i) == nullptr) return false;
    arguments.at(i)->evaluate(value, context);
    return true;
}

// The result is false in every case, so a failing conversion can report and return in one
// statement.
bool badArgument(VsContext& context, int32_t i, const wchar_t* expected)
{
    reportError(scriptReporter(context), L"script error: bad argument value %d, %s in %s ", i, expected,
                locationText(context).text());
    return false;
}

// Only a value already tagged Number passes; a numeric string is reported as bad and not
// converted. out is written on success alone, which is how a caller's default survives a failure.
bool numberArg(const VsExprList& arguments, int32_t i, VsContext& context, double& out, const wchar_t* expected)
{
    VsValue value;
    if (!evaluateArg(arguments, i, context, value)) return false;
    if (value.tag() != VsTag::Number) return badArgument(context, i, expected);
    out = value.number();
    return true;
}

}  // namespace

// The number goes through an integer bit pattern because casting a NaN or an out-of-range double
// straight to int32_t is undefined in C++.
int32_t vsTruncateToInt32(double number) { return vsSignedPattern(vsNumberPattern(number)); }

bool getStringArg(const VsExprList& arguments, int32_t i, VsContext& context, GString& out)
{
    VsValue value;
    if (!evaluateArg(arguments, i, context, value)) return false;
    const VsTag tag = value.tag();
    // Undefined, Null and Node values are turned away here, before toText could give them a text.
    const bool accepted = tag == VsTag::Number || tag == VsTag::ConstantString || tag == VsTag::StringObject ||
                          tag == VsTag::Object;
    if (!accepted) return badArgument(context, i, L"String expected");
    // The text is built in a local, so a failing toText cannot leave a half-written result in out.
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

// The return value only says whether an argument was there; the truth itself is in out. A missing
// argument therefore keeps the caller's default, while a present one of whatever tag overwrites
// it.
bool getBoolArg(const VsExprList& arguments, int32_t i, VsContext& context, bool& out)
{
    VsValue value;
    if (!evaluateArg(arguments, i, context, value)) return false;
    out = value.isTrue(context);
    return true;
}

// The returned field belongs to the wrapper held in value, so the caller must keep value alive for
// as long as it uses the pointer and must not delete the field.
GvField* fieldArg(const VsExprList& arguments, int32_t i, VsContext& context, int32_t typeId,
                  const wchar_t* expected, VsValue& value, bool only)
{
    // The count is checked before evaluation, so a call with the wrong number of arguments runs
    // none of the argument's side effects here.
    if (only && arguments.count() != 1) return nullptr;
    if (!evaluateArg(arguments, i, context, value)) return nullptr;
    VsField* wrapper = value.wrapper();
    // The type id is compared before the field is fetched. No wrapper, a wrong type and a wrapper
    // without a field all end as null and share one message.
    GvField* field = wrapper != nullptr && wrapper->getTypeId() == typeId ? wrapper->field(context) : nullptr;
    if (field == nullptr) badArgument(context, i, expected);
    return field;
}

namespace Id = GvFieldTypeId;

// These shorthands fix the position, type id and message of fieldArg. Those passing true reject a
// call with more than one argument.
GvField* getSFVec2fArg(const VsExprList& a, VsContext& c, VsValue& v) { return fieldArg(a, 0, c, Id::SFVec2f, L"SFVec2f expected", v, true); }
GvField* getSFVec2dArg(const VsExprList& a, VsContext& c, VsValue& v) { return fieldArg(a, 0, c, Id::SFVec2d, L"SFVec2d expected", v, true); }
GvField* getSFVec3fArg(const VsExprList& a, VsContext& c, VsValue& v) { return fieldArg(a, 0, c, Id::SFVec3f, L"SFVec3f expected", v, true); }
// Differs from getSFVec3fArg only in accepting further arguments after the vector.
GvField* getFirstSFVec3fArg(const VsExprList& a, VsContext& c, VsValue& v) { return fieldArg(a, 0, c, Id::SFVec3f, L"SFVec3f expected", v); }
GvField* getSFVec3dArg(const VsExprList& a, VsContext& c, VsValue& v) { return fieldArg(a, 0, c, Id::SFVec3d, L"SFVec3d expected", v, true); }
GvField* getSFVec4fArg(const VsExprList& a, VsContext& c, VsValue& v) { return fieldArg(a, 0, c, Id::SFVec4f, L"SFVec4f expected", v); }
GvField* getSFNodeArg(const VsExprList& a, int32_t i, VsContext& c, VsValue& v) { return fieldArg(a, i, c, Id::SFNode, L"SFNode expected", v); }
GvField* getMFNodeArg(const VsExprList& a, VsContext& c, VsValue& v) { return fieldArg(a, 0, c, Id::MFNode, L"MFNode expected", v); }
GvField* getSecondSFRotationArg(const VsExprList& a, VsContext& c, VsValue& v) { return fieldArg(a, 1, c, Id::SFRotation, L"SFRotation expected", v); }
GvField* getMFInt32Arg(const VsExprList& a, int32_t i, VsContext& c, VsValue& v) { return fieldArg(a, i, c, Id::MFInt32, L"MFInt32 expected", v); }
// The position is fixed at index 3, so this reads the fourth argument of the call.
GvField* getMFFloatArg(const VsExprList& a, VsContext& c, VsValue& v) { return fieldArg(a, 3, c, Id::MFFloat, L"MFFloat expected", v); }
GvField* getMFVec3fArg(const VsExprList& a, int32_t i, VsContext& c, VsValue& v) { return fieldArg(a, i, c, Id::MFVec3f, L"MFVec3f expected", v); }
GvField* getMFRotationArg(const VsExprList& a, int32_t i, VsContext& c, VsValue& v) { return fieldArg(a, i, c, Id::MFRotation, L"MFRotation expected", v); }

// Two types are acceptable here, so fieldArg is not used: it would report an error for an SFVec3d
// before the second type could be tried.
bool getVec3Arg(const VsExprList& arguments, int32_t i, VsContext& context, float out[3])
{
    VsValue value;
    if (!evaluateArg(arguments, i, context, value)) return false;
    VsField* wrapper = value.wrapper();
    GvField* field = wrapper != nullptr ? wrapper->field(context) : nullptr;
    // The wrapper's type id selects the static_cast, so each cast must stay under the test for its
    // own type.
    if (field != nullptr && wrapper->getTypeId() == Id::SFVec3f) {
        const auto& p = static_cast<GvSFVec3f*>(field)->getValue();
        out[0] = p.x, out[1] = p.y, out[2] = p.z;
        return true;
    }
    if (field != nullptr && wrapper->getTypeId() == Id::SFVec3d) {
        const auto& p = static_cast<GvSFVec3d*>(field)->getValue();
        out[0] = static_cast<float>(p.x), out[1] = static_cast<float>(p.y), out[2] = static_cast<float>(p.z);
        return true;
    }
    return badArgument(context, i, L"SFVec3f expected");
}

// The wrapper lives in a local value, so the four numbers are copied out before it goes out of
// scope.
bool getRotationArg(const VsExprList& arguments, int32_t i, VsContext& context, float out[4])
{
    VsValue value;
    GvField* field = fieldArg(arguments, i, context, Id::SFRotation, L"SFRotation expected", value);
    if (field == nullptr) return false;
    const Rotation& rotation = static_cast<GvSFRotation*>(field)->getValue();
    out[0] = rotation.x, out[1] = rotation.y, out[2] = rotation.z, out[3] = rotation.angle;
    return true;
}

bool getMatrixArg(const VsExprList& arguments, VsContext& context, Matrix& out)
{
    // Unlike the other readers, this one overwrites out before checking anything, so a caller that
    // ignores a false result still has a usable identity matrix.
    out.setIdentity();
    VsValue value;
    GvField* field = fieldArg(arguments, 0, context, Id::SFMatrix, L"Matrix expected", value);
    if (field == nullptr) return false;
    out = static_cast<GvSFMatrix*>(field)->getValue();
    return true;
}

namespace {

// Assigns the new wrapper to what argument i names; the wrapper is released with the value.
bool storeArg(const VsExprList& arguments, int32_t i, VsContext& context, VsField* wrapper)
{
    // The wrapper is put into a value before the index is checked, so the early returns below
    // release it too. Testing the index first would leak it.
    VsValue stored;
    stored.setObject(wrapper);
    if (i < 0 || i >= arguments.count() || arguments.at(i) == nullptr) return false;
    // holder is declared beside target so that whatever the evaluation places in it lasts until
    // the assignment is done.
    VsValue holder;
    VsVar* target = arguments.at(i)->evaluateToObject(context, holder);
    if (target == nullptr) return false;
    VsValue ignored;
    target->assign(ignored, stored, context);
    return true;
}

}  // namespace

bool storeVec3Arg(const VsExprList& arguments, int32_t i, VsContext& context, const Point3<float>& vector)
{
    return storeArg(arguments, i, context, new VsSFVec3f(vector));
}

bool storeRotationArg(const VsExprList& arguments, VsContext& context, const Rotation& rotation)
{
    return storeArg(arguments, 1, context, new VsSFRotation(rotation));
}

bool vsSetElementGrow(GvMFFloat& list, int32_t index, float value, VsContext& context)
{
    // The limit is tested first, which bounds the allocation and keeps index + 1 from overflowing.
    // The largest index accepted is kVsMaxGrowCount - 1.
    if (index >= kVsMaxGrowCount) {
        reportError(scriptReporter(context), L"script error: element index %d is too large in %s", index,
                    locationText(context).text());
        return false;
    }
    // With two elements and index 4, the list is resized to 5, elements 2 and 3 are zero and
    // element 4 gets the value. A negative index is below the count, so it causes no resize.
    if (index >= list.getCount()) list.resize(index + 1, true, false);
    if (index >= 0) gvStorageAssign(list.storage(), index, value);
    list.setDefault(false);
    list.touch();
    return true;
}

// Never shrinks the list. It applies no upper limit of its own, unlike vsSetElementGrow, so the
// caller has to bound n.
void vsEnsureCount(GvMField& list, int32_t n)
{
    if (n >= list.getCount()) list.resize(n, true, false);
}

namespace {

// Fills list (an MFString or MFUrl) from a script value: a copy of an MFString field, else the value's text as
// its one element; an object other than an SFString is a "Bad <kind> expression" and leaves it empty.
GvMFString* stringListFromValue(GvMFString* list, const wchar_t* kind, const VsValue& value, VsContext& context)
{
    VsField* wrapper = value.wrapper();
    if (wrapper != nullptr && wrapper->getTypeId() == GvFieldTypeId::MFString) {
        // A wrapper without a field leaves the list empty and reports nothing.
        if (GvField* source = wrapper->field(context)) list->copyFrom(*source);
        return list;
    }
    // An SFString object is let through because its text becomes the single element, as happens
    // for numbers and plain strings.
    if (value.tag() == VsTag::Object && (wrapper == nullptr || wrapper->getTypeId() != GvFieldTypeId::SFString)) {
        reportError(scriptReporter(context), L"script error: Bad %s expression in %s", kind,
                    locationText(context).text());
        return list;
    }
    GString text;
    value.toText(context, text);
    // The element has to exist before storage()[0] is written, so the count is set first.
    list->setCount(1);
    list->storage()[0] = text;
    list->setDefault(false);
    return list;
}

}  // namespace

GvMFString* mfStringFromValue(const VsValue& value, VsContext& context)
{
    return stringListFromValue(new GvMFString(), L"MFString", value, context);
}

GvMFString* mfUrlFromValue(const VsValue& value, VsContext& context)
{
    return stringListFromValue(new GvMFUrl(), L"MFUrl", value, context);
}

// Accepts a bare node, an SFNode or an MFNode. Undefined and Null also succeed, giving a list of
// one element that nothing is stored into, so a caller cannot take a count of 1 to mean that a
// node was supplied.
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
            // The count is already 1 at this point, so an SFNode wrapper without a field still
            // gives a one-element list.
            if (source != nullptr) gvStorageAssign(list->storage(), 0, static_cast<GvSFNode*>(source)->getValue());
            return list;
        }
        if (wrapper->getTypeId() == GvFieldTypeId::MFNode) {
            if (source != nullptr) list->copyFrom(*source);
            return list;
        }
    }
    // Both branches return the empty list; only the wording of the message depends on whether the
    // value was an object.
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
    // Eleven digits cover the whole 64-bit range, as 62^11 is about 5.2e19 and 2^64 about 1.8e19;
    // ten would not. The twelfth slot stays zero and ends the text. For example, 125 is 2 * 62 + 1
    // and gives "12000000000".
    for (int i = 0; i < 11; ++i) {
        text[i] = kDigits[value % 62];
        value /= 62;
    }
    return GString(text);
}

std::wstring vsResolveUrlDotSegments(const std::wstring& url)
{
    const size_t pathEnd = std::min(url.find_first_of(L"?#"), url.size());
    // The path starts after "scheme://host"; without "//" after the scheme, right after the scheme.
    size_t pathStart = 0;
    const size_t colon = url.find(L':');
    const size_t slash = url.find(L'/');
    // A colon marks a scheme only when it comes before the first slash and before any query or
    // fragment; in "a/b:c" it is simply part of the path.
    if (colon != std::wstring::npos && colon < pathEnd && (slash == std::wstring::npos || colon < slash)) {
        pathStart = colon + 1;
        if (url.compare(pathStart, 2, L"//") == 0)
            pathStart = std::min(url.find(L'/', pathStart + 2), pathEnd);
    }
    // The view and the segments cut from it point into url, so nothing here may outlive that
    // string.
    const std::wstring_view path(url.data() + pathStart, pathEnd - pathStart);
    const bool absolute = !path.empty() && path.front() == L'/';
    std::vector<std::wstring_view> segments;
    bool endsInDirectory = false;
    size_t at = absolute ? 1 : 0;
    // The test is <= so that a path ending in a slash yields one last empty segment. For "/a/" the
    // segments are "a" and "", and joining them restores the final slash.
    while (at <= path.size()) {
        const size_t next = std::min(path.find(L'/', at), path.size());
        const std::wstring_view segment = path.substr(at, next - at);
        const bool last = next == path.size();
        if (segment == L".") {
            endsInDirectory = last;
        } else if (segment == L"..") {
            // A kept ".." must not be popped by the next one. "a/../../b" pushes a, pops it, keeps
            // the second ".." and ends as "../b", while "/../b" becomes "/b".
            if (!segments.empty() && segments.back() != L"..")
                segments.pop_back();
            else if (!absolute)
                segments.push_back(segment);
            endsInDirectory = last;
        } else {
            // Empty segments are kept like ordinary ones, so "a//b" comes out unchanged.
            segments.push_back(segment);
            endsInDirectory = false;
        }
        at = next + 1;
    }
    std::wstring out(url, 0, pathStart);
    out.reserve(url.size());
    if (absolute)
        out.push_back(L'/');
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out.push_back(L'/');
        out.append(segments[i]);
    }
    // A path ending in "." or ".." names a directory, so "/a/b/.." gives "/a/". With no segments
    // left the slash is omitted: an absolute path already has its root slash, and a relative one
    // would turn absolute.
    if (endsInDirectory && !segments.empty() && segments.back() != L"..")
        out.push_back(L'/');
    out.append(url, pathEnd, std::wstring::npos);
    return out;
}
