/*
 * Runs script calls on a Navigator node and creates the collaboration node's unique ids. A call is
 * dispatched by the text of its name: matrix queries read the camera of the browser's navigation,
 * while motion calls first turn their arguments into parallel lists of channel names and values
 * and then pass these to the navigator's own controller. Argument errors go to a reporter and
 * leave the result unset, whereas a refused motion request gives the number 0.
 */
#include "script/VsNavigatorMethods.h"

#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "base/Matrix.h"
#include "io/GReporter.h"
#include "nodes/navigation/GvNavigator.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsField.h"
#include "script/VsValue.h"
#include "traversal/GCamera.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNavigationServices.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

// Compares the spelling and is case-sensitive, so a name matches without needing an atom in
// VsMemberNames.
bool named(GAtom name, const wchar_t* text) { return std::wcscmp(name.text(), text) == 0; }

// The reporter of the navigator's browser session, else the script's.
GReporter* navigatorReporter(const GvNavigator& navigator, VsContext& context)
{
    GvBrowserServices* browser = navigator.getBrowser();
    GReporter* reporter = browser != nullptr ? browser->getReporter() : nullptr;
    return reporter != nullptr ? reporter : scriptReporter(context);
}

// The navigation of the browser, which is reached separately from navigator.controller(): the
// camera and the alt mode go through here, the motion values through the controller. Null when the
// navigator has no browser.
GvNavigationServices* browserNavigation(const GvNavigator& navigator)
{
    GvBrowserServices* browser = navigator.getBrowser();
    return browser != nullptr ? browser->getNavigationServices() : nullptr;
}

GCamera* viewCamera(const GvNavigator& navigator)
{
    GvNavigationServices* navigation = browserNavigation(navigator);
    return navigation != nullptr ? navigation->getControllerCamera() : nullptr;
}

// Leaves the result untouched when no wrapper can be created, as the callers do when there is no
// camera.
void setMatrixResult(VsValue& out, const Matrix& matrix, VsContext& context)
{
    if (VsField* wrapper = VsField::create(GvFieldTypeId::SFMatrix)) {
        static_cast<GvSFMatrix*>(wrapper->field(context))->setValue(matrix);
        out.setObject(wrapper);
    }
}

// The channel names and values of one setSpeed or addDelta call.
class MotionRequest {
public:
    // Keeps references and pointers to the call's reporter and context, so a request must not
    // outlive the call it was made for.
    MotionRequest(GReporter* reporter, GAtom method, VsContext& context)
        : reporter_(reporter), method_(method), context_(context)
    {
    }

    // Walks the arguments; false after a reported error.
    bool read(const VsExprList& arguments)
    {
        // The count of values still owed decides how an argument is read: at 0 it must be a
        // descriptor string, otherwise it must supply values. For ("xyz", 1, 2, 3, "zoom", 4) the
        // count goes 3, 2, 1, 0, then 1, 0. A descriptor without words leaves it at 0, so the next
        // argument is read as a descriptor too.
        for (int32_t i = 0; i < arguments.count(); ++i) {
            if (expected_ == 0) {
                if (!readDescriptor(arguments, i))
                    return false;
            } else if (!readValues(arguments, i)) {
                return false;
            }
        }
        // On success every announced channel has its value, so names and values have equal length
        // and match by index. A call without arguments also succeeds, with both lists empty.
        if (expected_ > 0)
            return notEnough();
        return true;
    }

    std::vector<GString> names;
    std::vector<double> values;

private:
    // The format must take exactly two strings, the method name and then the location. Returns
    // false so that callers can report and stop in one statement.
    bool fail(const wchar_t* format)
    {
        reportError(reporter_, format, method_.text(), locationText(context_).text());
        return false;
    }

    // Names the last channel announced, not the first one lacking a value: "xyz" followed by a
    // single number reports "z".
    bool notEnough()
    {
        const wchar_t* last = names.empty() ? L"" : names.back().text();
        reportError(reporter_, L"script error: Not enough arguments provided for \"%s\" in %s in %s.",
                    last != nullptr ? last : L"", method_.text(), locationText(context_).text());
        return false;
    }

    void addChannel(const wchar_t* name)
    {
        names.emplace_back(name);
        ++expected_;
    }

    // Splits the text into lower-case words and announces a channel for each, with two words
    // standing for three channels. "XYZ zoom" gives x, y, z and zoom, so four values are owed.
    bool readDescriptor(const VsExprList& arguments, int32_t i)
    {
        GString text;
        if (!getStringArg(arguments, i, context_, text))
            return fail(L"script error: string describing the arguments expected %s in %s.");
        std::wstring word;
        const wchar_t* p = text.text() != nullptr ? text.text() : L"";
        for (;; ++p) {
            // Every character up to the space, tabs and line breaks included, separates words. The
            // terminating zero falls through as well, so the last word is added before the return
            // below.
            if (*p != 0 && static_cast<uint32_t>(*p) > 32) {
                word.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*p))));
                continue;
            }
            // Only the whole word expands; "xy" would become one channel of that name.
            if (word == L"xyz") {
                addChannel(L"x");
                addChannel(L"y");
                addChannel(L"z");
            } else if (word == L"ypr") {
                addChannel(L"yaw");
                addChannel(L"pitch");
                addChannel(L"roll");
            } else if (!word.empty()) {
                addChannel(word.c_str());
            }
            word.clear();
            if (*p == 0)
                return true;
        }
    }

    // Must be called only while a value is owed: a count below 0 would make read take the
    // following arguments as values and miss the end of the group.
    void add(double value)
    {
        values.push_back(value);
        --expected_;
    }

    // A vector's components, when the count allows them all.
    template <typename... T>
    bool addComponents(const wchar_t* typeName, T... components)
    {
        // Checked before anything is added, so a vector goes in whole or not at all. With 2 values
        // owed an SFVec3f is refused, while an SFVec2f brings the count to 0. The fold below adds
        // the components from left to right, which keeps them matched to their channels.
        if (static_cast<int32_t>(sizeof...(components)) > expected_) {
            reportError(reporter_, L"script error: Too many arguments with %s argument in %s in %s.", typeName,
                        method_.text(), locationText(context_).text());
            return false;
        }
        (add(static_cast<double>(components)), ...);
        return true;
    }

    // A list may cover only part of what is owed: 2 elements with 3 owed leave 1 for the next
    // argument. An empty list changes nothing.
    template <typename List>
    bool addElements(const wchar_t* typeName, const List& list)
    {
        if (list.getCount() > expected_) {
            reportError(reporter_, L"script error: Too many elements in %s in %s in %s.", typeName, method_.text(),
                        locationText(context_).text());
            return false;
        }
        for (int32_t k = 0; k < list.getCount(); ++k)
            add(static_cast<double>(list[k]));
        return true;
    }

    bool readValues(const VsExprList& arguments, int32_t i)
    {
        VsValue value;
        arguments.at(i)->evaluate(value, context_);
        if (value.tag() == VsTag::Number) {
            add(value.number());
            return true;
        }
        // A string here means that the next group began too early, so it is reported as missing
        // values rather than as a wrong type.
        if (value.isString())
            return notEnough();
        VsField* wrapper = value.wrapper();
        GvField* field = wrapper != nullptr ? wrapper->field(context_) : nullptr;
        if (field == nullptr)
            return fail(L"script error: Not a number specified as argument in %s in %s.");
        switch (field->getTypeId()) {
        case GvFieldTypeId::SFTime:
            add(static_cast<GvSFTime*>(field)->getValue());
            return true;
        case GvFieldTypeId::SFFloat:
            add(static_cast<GvSFFloat*>(field)->getValue());
            return true;
        case GvFieldTypeId::SFDouble:
            add(static_cast<GvSFDouble*>(field)->getValue());
            return true;
        case GvFieldTypeId::SFVec2f: {
            const auto& v = static_cast<GvSFVec2f*>(field)->getValue();
            return addComponents(L"SFVec2f", v.x, v.y);
        }
        case GvFieldTypeId::SFVec2d: {
            const auto& v = static_cast<GvSFVec2d*>(field)->getValue();
            return addComponents(L"SFVec2d", v.x, v.y);
        }
        case GvFieldTypeId::SFVec3f: {
            const auto& v = static_cast<GvSFVec3f*>(field)->getValue();
            return addComponents(L"SFVec3f", v.x, v.y, v.z);
        }
        case GvFieldTypeId::SFVec3d: {
            const auto& v = static_cast<GvSFVec3d*>(field)->getValue();
            return addComponents(L"SFVec3d", v.x, v.y, v.z);
        }
        case GvFieldTypeId::SFVec4f: {
            const auto& v = static_cast<GvSFVec4f*>(field)->getValue();
            return addComponents(L"SFVec4f", v.x, v.y, v.z, v.w);
        }
        case GvFieldTypeId::MFFloat:
            return addElements(L"MFFloat", *static_cast<GvMFFloat*>(field));
        case GvFieldTypeId::MFDouble:
            return addElements(L"MFDouble", *static_cast<GvMFDouble*>(field));
        case GvFieldTypeId::SFVec4d:
            return fail(L"script error: SFVec4d argument not supported (currently) in %s in %s.");
        default:
            return fail(L"script error: Argument specified is not numeric in %s in %s.");
        }
    }

    GReporter* reporter_;
    GAtom method_;
    VsContext& context_;
    int32_t expected_ = 0;
};

void feedMotion(VsValue& out, GvNavigator& navigator, GAtom name, const VsExprList& arguments, VsContext& context)
{
    // A disabled navigator answers 0 before the arguments are evaluated, so no argument error is
    // reported and no side effect of an argument expression takes place.
    if (!navigator.enabled.getValue()) {
        out.setNumber(0.0);
        return;
    }
    MotionRequest request(navigatorReporter(navigator, context), name, context);
    if (!request.read(arguments))
        return;
    // Without a controller the answer is 0, as when the controller refuses, but only after the
    // arguments were read and their errors reported.
    GvNavigationServices* controller = navigator.controller();
    bool accepted = false;
    if (controller != nullptr) {
        if (named(name, L"setSpeed")) {
            // Speeds are narrowed to float for setSlotChannels, while deltas stay double. Any name
            // other than setSpeed is treated as addDelta, so the caller must filter the names.
            const std::vector<float> values(request.values.begin(), request.values.end());
            accepted = controller->setSlotChannels(navigator.motionSlot(), request.names, values);
        } else {
            accepted = controller->addSlotDeltas(navigator.motionSlot(), request.names, request.values);
        }
    }
    out.setNumber(accepted ? 1.0 : 0.0);
}

}  // namespace

void callNavigatorMethod(VsValue& out, GvNavigator& navigator, GAtom name, const VsExprList& arguments,
                         VsContext& context)
{
    if (named(name, L"getViewMatrix")) {
        if (const GCamera* camera = viewCamera(navigator)) {
            // Built anew from the camera's eye, target and up vector, not taken from a stored
            // matrix.
            Matrix view;
            view.setLookAt(camera->target, camera->eye, camera->up, false);
            setMatrixResult(out, view, context);
        }
    } else if (named(name, L"getProjectionMatrix")) {
        if (GCamera* camera = viewCamera(navigator)) {
            // The projection matrix is a stored member, so the update has to come before the read.
            camera->updateMatrices();
            setMatrixResult(out, camera->projectionMatrix, context);
        }
    } else if (named(name, L"setAltMode")) {
        // A missing argument asks for off; the result stays undefined.
        bool on = false;
        getBoolArg(arguments, 0, context, on);
        // The browser's navigation answers every navigator, its own and disabled ones included.
        if (GvNavigationServices* navigation = browserNavigation(navigator))
            navigation->setScriptAltMode(on);
    } else if (named(name, L"setSpeed") || named(name, L"addDelta")) {
        feedMotion(out, navigator, name, arguments, context);
    } else if (named(name, L"stopAll")) {
        out.setNumber(1.0);
    } else {
        reportError(navigatorReporter(navigator, context),
                    L"script error: Bad Navigator method call %s in %s: Functionality of the Navigator node is not "
                    L"yet implemented.",
                    name.text(), locationText(context).text());
    }
}

GString vsUniqueIdText(const Poco::UUID& uuid)
{
    // The bytes in network order: time low (4), time mid (2), time high (2), then the 8 bytes of the rest.
    unsigned char bytes[16] = {};
    uuid.copyTo(reinterpret_cast<char*>(bytes));
    // Each byte is widened to 64 bits before its shift, since a byte promoted to int could
    // overflow when shifted by 24.
    const uint64_t timeLow = (uint64_t{bytes[0]} << 24) | (uint64_t{bytes[1]} << 16) | (uint64_t{bytes[2]} << 8) | bytes[3];
    const uint64_t timeMid = (uint64_t{bytes[4]} << 8) | bytes[5];
    const uint64_t timeHigh = (uint64_t{bytes[6]} << 8) | bytes[7];
    // For 00112233-4455-6677-8899-aabbccddeeff the fields are 0x00112233, 0x4455 and 0x6677, which
    // gives 0x6677445500112233.
    const uint64_t first = timeLow | (timeMid << 32) | (timeHigh << 48);
    uint64_t second = 0;
    // Runs downwards so that byte 8 ends up lowest: the same example gives 0xffeeddccbbaa9988.
    for (int32_t i = 15; i >= 8; --i)
        second = (second << 8) | bytes[i];
    // 11 digits hold any 64-bit value because 62 to the 11th exceeds 2 to the 64th. The fixed
    // width also keeps the boundary between the halves unambiguous.
    GString text = base62Text(first);
    text.append(base62Text(second).text());
    return text;
}

void callCollaborationMethod(VsValue& out, GAtom name, VsContext& context)
{
    if (!named(name, L"createUniqueId"))
        return;
    // Created before the id is drawn, so a failure here leaves the result undefined. The id comes
    // from Poco's random generator and does not depend on the node.
    VsField* wrapper = VsField::create(GvFieldTypeId::SFString);
    if (wrapper == nullptr)
        return;
    static_cast<GvSFString*>(wrapper->field(context))
        ->setValue(vsUniqueIdText(Poco::UUIDGenerator::defaultGenerator().createRandom()));
    out.setObject(wrapper);
}
