// The Browser object's viewing, navigation, rendering, host, file and debugging methods. Each is a thin
// adapter: it checks its arguments, asks the browser's view services and builds the script result.

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Util/IniFileConfiguration.h>

#include "base/GString.h"
#include "io/GFile.h"
#include "io/GFileFunctions.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GUrl.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "platform/win32/FileTimes.h"
#include "script/VsBrowserMethods.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsExpr.h"
#include "script/VsField.h"
#include "script/VsMFields.h"
#include "script/VsRotationField.h"
#include "script/VsSFNode.h"
#include "script/VsSFString.h"
#include "script/VsValue.h"
#include "script/VsVecFields.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvField.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvPointerServices.h"
#include "vrml/GvStringFields.h"

namespace {

using Value = GvBrowserViewServices::Value;

// The longest value read from an Internet shortcut, and the largest shortcut file read at all.
constexpr size_t kShortcutValueLimit = 2048;
constexpr uint32_t kShortcutFileLimit = 64 * 1024;
// How often a debug block looks at the browser's stop flag.
constexpr std::chrono::milliseconds kDebugBlockSlice{10};

void evaluateArg(const VsBrowserCall& call, int32_t i, VsValue& value)
{
    call.arguments.at(i)->evaluate(value, call.context);
}

// Any value's text; a missing argument gives an empty text.
GString textArg(const VsBrowserCall& call, int32_t i)
{
    GString text;
    if (i < call.count()) {
        VsValue value;
        evaluateArg(call, i, value);
        value.toText(call.context, text);
    }
    return text;
}

// A warning of the Browser object with the method name and one more text, gated as the dispatch's.
void viewWarning(const VsBrowserCall& call, const wchar_t* format, const wchar_t* second = L"")
{
    GReporter* reporter = call.browser.getReporter();
    if (reporter != nullptr && reporter->echoesErrorsAsStatus())
        reportWarning(reporter, format, call.name.text(), second);
}

void plainError(const VsBrowserCall& call, const wchar_t* text)
{
    reportError(scriptReporter(call.context), L"%s", text);
}

void setText(VsValue& out, const GString& text) { out.setObject(new VsSFString(text)); }

void setTexts(VsValue& out, const std::vector<GString>& texts)
{
    auto* list = new GvMFString;
    std::vector<const wchar_t*> pointers;
    pointers.reserve(texts.size());
    for (const GString& text : texts)
        pointers.push_back(text.text());
    list->setValues(static_cast<int32_t>(pointers.size()), pointers.data());
    out.setObject(new VsMFString(list, false));
}

// A getter without arguments of its own: the value as a number.
bool valueGetter(int32_t id, Value& which)
{
    switch (id) {
    case 4: which = Value::CurrentSpeed; return true;
    case 5: which = Value::FrameRate; return true;
    case 6: which = Value::ClockTime; return true;
    case 8: which = Value::WorldStartTime; return true;
    case 68: which = Value::WalkSpeed; return true;
    case 69: which = Value::WindowWidth; return true;
    case 70: which = Value::WindowHeight; return true;
    case 71: which = Value::WindowAspect; return true;
    case 72: which = Value::Gravity; return true;
    case 73: which = Value::GroundDetection; return true;
    case 74: which = Value::CollisionDetection; return true;
    case 75: which = Value::Headlight; return true;
    case 76: which = Value::ViewpointAnimation; return true;
    case 77: which = Value::VisibilityLimit; return true;
    case 78: which = Value::VisibilityLimitNear; return true;
    case 79: which = Value::CollisionDistance; return true;
    case 80: which = Value::AvatarHeight; return true;
    case 81: which = Value::StepOverSize; return true;
    case 82: which = Value::ZNear; return true;
    case 83: which = Value::ZFar; return true;
    case 84: which = Value::ThirdPersonView; return true;
    case 85: which = Value::SoundEnabled; return true;
    case 130: which = Value::StepFallAngle; return true;
    case 140: which = Value::SpeedFactor; return true;
    default: return false;
    }
}

// A setter of one number.
bool valueSetter(int32_t id, Value& which)
{
    switch (id) {
    case 46: which = Value::CollisionDetection; return true;
    case 47: which = Value::Gravity; return true;
    case 48: which = Value::GroundDetection; return true;
    case 49: which = Value::Headlight; return true;
    case 50: which = Value::SoundEnabled; return true;
    case 51: which = Value::ViewpointAnimation; return true;
    case 52: which = Value::AvatarHeight; return true;
    case 53: which = Value::CollisionDistance; return true;
    case 54: which = Value::VisibilityLimit; return true;
    case 55: which = Value::VisibilityLimitNear; return true;
    case 56: which = Value::WalkSpeed; return true;
    case 129: which = Value::StepFallAngle; return true;
    case 139: which = Value::SpeedFactor; return true;
    default: return false;
    }
}

void setNumberValue(VsBrowserCall& call, GvBrowserViewServices& view, Value which)
{
    float number = 0.0f;
    if (call.count() != 1 || !getFloatArg(call.arguments, 0, call.context, number)) {
        call.wrongParameters();
        return;
    }
    view.setValue(which, number);
}

// The object argument's field of the type, with "expected" reported when it is something else.
GvField* typedFieldArg(VsBrowserCall& call, int32_t i, int32_t typeId, const wchar_t* expected, VsValue& held)
{
    return fieldArg(call.arguments, i, call.context, typeId, expected, held);
}

// An SFVec3f value or, failing that, its text.
void vectorOrTextArg(VsBrowserCall& call, int32_t i, Point3<float>& vector, GString& text)
{
    if (i >= call.count())
        return;
    VsValue value;
    evaluateArg(call, i, value);
    VsField* wrapper = value.wrapper();
    if (wrapper != nullptr && wrapper->getTypeId() == GvFieldTypeId::SFVec3f) {
        GString components;
        value.toText(call.context, components);
        float xyz[3] = {};
        if (std::swscanf(components.text(), L"%f %f %f", &xyz[0], &xyz[1], &xyz[2]) == 3)
            vector = {xyz[0], xyz[1], xyz[2]};
        return;
    }
    value.toText(call.context, text);
}

std::wstring upperCased(const GString& text)
{
    std::wstring upper = text.text();
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return upper;
}

bool sameNoCase(const GString& text, const wchar_t* other) { return upperCased(text) == upperCased(GString(other)); }

// ---- Viewing and navigation.

void getViewpointByValue(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() < 2)
        return;
    VsValue position;
    VsValue orientation;
    if (typedFieldArg(call, 0, GvFieldTypeId::SFVec3f, L"SFVec3f expected", position) ==
            nullptr ||
        typedFieldArg(call, 1, GvFieldTypeId::SFRotation, L"SFRotation expected",
                      orientation) == nullptr)
        return;
    int32_t camera = 0;
    if (call.count() > 2)
        getIntArg(call.arguments, 2, call.context, camera);
    Point3<float> eye;
    Rotation rotation{};
    view.getCameraPose(eye, rotation, camera);
    // Assigned through the wrappers, so the fields send their events.
    VsValue ignored;
    position.wrapper()->assign(ignored, VsValue(new VsSFVec3f(eye)), call.context);
    orientation.wrapper()->assign(ignored, VsValue(new VsSFRotation(rotation)), call.context);
}

void setViewpointByNode(VsBrowserCall& call, GvBrowserViewServices& view)
{
    GvNode* node = nullptr;
    VsValue held;
    if (call.count() > 0) {
        evaluateArg(call, 0, held);
        node = held.getNode(call.context);
    }
    float mode = -1.0f;
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    float scale = 1.2f;
    bool animate = false;
    double duration = 2.0;
    if (call.count() > 1)
        getFloatArg(call.arguments, 1, call.context, mode);
    if (call.count() > 2)
        getVec3Arg(call.arguments, 2, call.context, xyz);
    if (call.count() > 3)
        getFloatArg(call.arguments, 3, call.context, scale);
    if (call.count() > 4)
        getBoolArg(call.arguments, 4, call.context, animate);
    if (call.count() > 5)
        getDoubleArg(call.arguments, 5, call.context, duration);
    if (node == nullptr) {
        call.out.setNumber(-1);
        return;
    }
    call.out.setNumber(view.fitViewToNode(node, mode, {xyz[0], xyz[1], xyz[2]}, scale, animate, duration));
}

void modifyViewpoint(VsBrowserCall& call, GvBrowserViewServices& view)
{
    GString command;
    if (call.count() > 0)
        getStringArg(call.arguments, 0, call.context, command);
    Point3<float> a{};
    Point3<float> b{};
    GString textA;
    GString textB;
    vectorOrTextArg(call, 1, a, textA);
    vectorOrTextArg(call, 2, b, textB);
    float number = 0.0f;
    if (call.count() > 3)
        getFloatArg(call.arguments, 3, call.context, number);
    call.out.setNumber(view.modifyViewpoint(command, a, b, number, textA, textB));
}

// ---- Host, window and user interface.

void getHwnd(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() > 1) {
        viewWarning(call, L"Browser.%s(): Wrong number of parameters.");
        return;
    }
    GString identifier(L"telvora");
    if (call.count() == 1 && !getStringArg(call.arguments, 0, call.context, identifier))
        return;
    uint64_t handle = 0;
    if (sameNoCase(identifier, L"telvora"))
        handle = view.windowHandle();
    else if (sameNoCase(identifier, L"parent"))
        handle = view.parentWindowHandle();
    else if (sameNoCase(identifier, L"TldParent") || sameNoCase(identifier, L"ToplevelParent"))
        handle = view.topLevelWindowHandle();
    else {
        viewWarning(call, L"Browser.%s(): window identifier '%s' not supported.", identifier.text());
        return;
    }
    call.out.setNumber(static_cast<double>(handle));
}

void setUiMode(VsBrowserCall& call)
{
    GString text;
    if (call.count() != 1) {
        viewWarning(call, L"Browser.%s(): Wrong number of parameters.");
        return;
    }
    if (!getStringArg(call.arguments, 0, call.context, text))
        return;
    const std::wstring mode = upperCased(text);
    static constexpr const wchar_t* kModes[][2] = {
        {L"0", L"NONE"}, {L"1", L"SIMPLE"}, {L"2", L"STANDARD"}, {L"3", L"EXPERT"}};
    for (const auto& names : kModes)
        if (mode == names[0] || mode == names[1])
            // The host's set-mode operation: the service attaches no host, so the mode goes nowhere.
            return;
    viewWarning(call, L"Browser.%s(): UI Mode \")%s\" not supported.", mode.c_str());
}

int32_t logoFlags(GvBrowserViewServices& view)
{
    int32_t mode = 0;
    bool logoByte = false;
    bool logoTest = false;
    view.getLogoState(mode, logoByte, logoTest);
    int32_t flags = logoTest ? 32 : 0;
    if (!logoByte)
        flags |= 16;
    if (mode != 1 && (logoByte || logoTest))
        flags |= 15;
    return flags;
}

void setCadUIMode(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() > 1) {
        call.wrongParameters();
        return;
    }
    if (call.count() == 0)
        return;
    const GString mode = textArg(call, 0);
    GvNode* bridge = view.userInterfaceBridge();
    if (bridge == nullptr) {
        call.out.setNumber(0);
        return;
    }
    GvField* setMode = bridge->getFieldByName(L"setMode");
    GvField* accepted = bridge->getFieldByName(L"ModeAccepted");
    if (setMode == nullptr || accepted == nullptr) {
        call.out.setNumber(0);
        return;
    }
    setMode->fromText(mode.text());
    GString answer;
    accepted->toText(answer);
    call.out.setNumber(answer.equalsText(L"TRUE") || answer.equalsText(L"1") ? 1 : 0);
}

void getCadUIMode(VsBrowserCall& call, GvBrowserViewServices& view)
{
    GvNode* bridge = view.userInterfaceBridge();
    if (bridge == nullptr)
        return;
    GString mode;
    if (GvField* field = bridge->getFieldByName(L"Mode"))
        field->toText(mode);
    setText(call.out, mode);
}

// The key state: the page sends no keys and the machine's keyboard is never read, so no key is down.
void keyState(VsBrowserCall& call)
{
    if (call.count() != 1) {
        viewWarning(call, L"Browser.%s(): Wrong number of parameters.");
        return;
    }
    int32_t key = 0;
    getIntArg(call.arguments, 0, call.context, key);
    call.out.setNumber(0);
}

void setCursor(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() != 1) {
        plainError(call, L"Bad number of arguments for setCursor()");
        call.out.setNumber(0);
        return;
    }
    VsValue value;
    evaluateArg(call, 0, value);
    bool done = false;
    if (value.tag() == VsTag::Number) {
        done = view.setCursor(vsTruncateToInt32(value.number()));
    } else {
        GString word;
        value.toText(call.context, word);
        done = view.setCursorMode(word);
    }
    call.out.setNumber(done ? 1 : 0);
}

void defineCursor(VsBrowserCall& call, GvBrowserViewServices& view)
{
    call.out.setNumber(0);
    if (call.count() != 2)
        return;
    VsValue number;
    evaluateArg(call, 0, number);
    if (number.tag() != VsTag::Number)
        return;
    GString url = textArg(call, 1);
    // The file lies beside the calling Script when it came from another file than the world.
    if (const GString base = vsCallingScriptBase(call);
        !base.isEmpty() && base != call.browser.getWorldBaseUrl().base)
        resolveUrl(base.text(), textArg(call, 1).text(), url);
    call.out.setNumber(view.defineCursor(vsTruncateToInt32(number.number()), url) ? 1 : 0);
}

// ---- Rendering and the device.

void setUnloadMode(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() > 2) {
        call.wrongParameters();
        return;
    }
    int32_t limit = 0;
    if (call.count() < 1 || !getIntArg(call.arguments, 0, call.context, limit))
        return;
    view.setInactiveInlinesLimit(limit);
    float purge = 0.0f;
    if (call.count() > 1 && getFloatArg(call.arguments, 1, call.context, purge))
        view.setInactiveInlinesPurge(purge);
}

void setResolution(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() != 2) {
        plainError(call, L"Method setResolution must have 2 argument, which is the width and hight.");
        return;
    }
    VsValue width;
    VsValue height;
    evaluateArg(call, 0, width);
    if (width.tag() != VsTag::Number) {
        plainError(call, L"Method setResolution: argument 1 is not a number.");
        return;
    }
    evaluateArg(call, 1, height);
    if (height.tag() != VsTag::Number) {
        plainError(call, L"Method setResolution: argument 2 is not a number.");
        return;
    }
    call.out.setNumber(
        view.setResolution(vsTruncateToInt32(width.number()), vsTruncateToInt32(height.number())) ? 1 : 0);
}

// "NONE" 0, "ANTIALIAS" 1, "2 SAMPLES" to "16 SAMPLES"; "<Unknown Multisample Type>" past 16.
GString multisampleTypeName(int32_t kind)
{
    if (kind == 0)
        return GString(L"NONE");
    if (kind == 1)
        return GString(L"ANTIALIAS");
    if (kind > 16 || kind < 0)
        return GString(L"<Unknown Multisample Type>");
    return GString((std::to_wstring(kind) + L" SAMPLES").c_str());
}

// The type of a name as multisampleTypeName gives it; 0 for any other text.
int32_t multisampleTypeByName(const GString& name)
{
    for (int32_t kind = 1; kind <= 16; ++kind) {
        if (name.equalsText(multisampleTypeName(kind).text()))
            return kind;
    }
    return 0;
}

void setAntialiasingQualityLevel(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() == 0) {
        plainError(call, L"Bad Browser method call 'setAntialiasingQualityLevel'. Expects 1 or 2 arguments");
        call.out.setNumber(0);
        return;
    }
    int32_t level = 0;
    getIntArg(call.arguments, 0, call.context, level);
    GString type;
    if (call.count() > 1)
        getStringArg(call.arguments, 1, call.context, type);
    call.out.setNumber(0);
    const int32_t kind = type.isEmpty() ? 1 : multisampleTypeByName(type);
    int32_t qualities = 0;
    for (const auto& [listed, count] : view.multisampleLevels()) {
        if (listed == kind)
            qualities = count;
    }
    // Qualities run from 0 to the count less one: a level equal to the count is refused as well.
    if (static_cast<uint32_t>(level) >= static_cast<uint32_t>(qualities))
        return;
    call.out.setNumber(view.resetMultisample(kind, level) ? 1 : 0);
}

// The multisample levels as a metadata set named "Antialising" of one integer entry per type, its values
// the type's quality levels; null on a device without them.
void getAntialiasingQualityLevels(VsBrowserCall& call, GvBrowserViewServices& view)
{
    const std::vector<std::pair<int32_t, int32_t>> levels = view.multisampleLevels();
    if (levels.empty()) {
        call.out.setNull();
        return;
    }
    auto* set = new GvMetadataSet;
    set->name.setValue(L"Antialising");
    for (const auto& [kind, qualities] : levels) {
        auto* entry = new GvMetadataInteger;
        entry->name.setValue(multisampleTypeName(kind));
        for (int32_t quality = 0; kind != 0 && quality < qualities; ++quality)
            entry->value.set1Value(quality, quality);
        set->value.append(entry);
    }
    call.out.setObject(new VsSFNode(set));
}

// The file name alone, inside the host's render-output folder; empty when there is no folder or no name.
GString renderOutputPath(const GString& file, const GString& folder)
{
    if (folder.isEmpty())
        return {};
    const wchar_t* text = file.text();
    const wchar_t* name = text;
    for (const wchar_t* p = text; *p != 0; ++p)
        if (*p == L'/' || *p == L'\\' || *p == L':')
            name = p + 1;
    const GString base(name);
    if (base.isEmpty() || base.equalsText(L".") || base.equalsText(L".."))
        return {};
    GString path(folder);
    const wchar_t last = path.text()[path.length() - 1];
    if (last != L'/' && last != L'\\')
        path.appendChar(L'/');
    path.appendString(base);
    return path;
}

void renderToBitmap(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() != 3 && call.count() != 4) {
        reportError(scriptReporter(call.context), L"script error: Wrong number of arguments in Browser method call %s in %s",
                    call.name.text(), locationText(call.context).text());
        return;
    }
    const GString file = textArg(call, 0);
    int32_t width = 640;
    int32_t height = 320;
    getIntArg(call.arguments, 1, call.context, width);
    getIntArg(call.arguments, 2, call.context, height);
    const GString options = textArg(call, 3);
    // A world names a file, never a folder: the name lands in the folder the host set aside for renders.
    const GString path = renderOutputPath(file, view.renderOutputFolder());
    call.out.setNumber(!path.isEmpty() && view.renderToFile(path, width, height, options) ? 1 : 0);
}

void createScreenShot(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() > 1) {
        call.wrongParameters();
        return;
    }
    std::unique_ptr<GvMFString> options;
    if (call.count() == 1) {
        VsValue value;
        evaluateArg(call, 0, value);
        options.reset(mfStringFromValue(value, call.context));
    }
    auto* list = new GvMFString;
    view.createScreenShot(options.get(), *list);
    call.out.setObject(new VsMFString(list, false));
}

// ---- Files.

void shortcutValue(Poco::Util::IniFileConfiguration& shortcut, const char* key, const wchar_t* label,
                   std::vector<GString>& out)
{
    const std::string fullKey = std::string("InternetShortcut.") + key;
    if (!shortcut.hasProperty(fullKey))
        return;
    std::string value = shortcut.getRawString(fullKey);
    if (value.size() > kShortcutValueLimit)
        value.resize(kShortcutValueLimit);
    GString entry(label);
    entry.appendString(stringFromUtf8(value));
    out.push_back(entry);
}

std::string narrowPath(const GString& path) { return stringToUtf8(path); }

void getFileAttributes(VsBrowserCall& call)
{
    if (call.count() != 1)
        viewWarning(call, L"Browser.%s(): Wrong number of parameters. Please specify only the filename.");
    GString path;
    if (call.count() < 1 || !getStringArg(call.arguments, 0, call.context, path))
        return;
    std::vector<GString> list;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    uint32_t code = 0;
    GString message;
    // Worlds may look only at files below the allowed folders; anything else is refused unread.
    bool read = false;
    if (!mayOpenLocalPath(path.text()))
        formatMessageText(ERROR_ACCESS_DENIED, message, true);
    else
        read = getFileAttributesWithError(path.text(), &data, &code, &message);
    if (!read) {
        list.emplace_back(L"type=<Error>");
        list.emplace_back(L"attributes=");
        list.push_back(GString::constructConcatTexts(L"msg=", message.text()));
        setTexts(call.out, list);
        return;
    }
    const wchar_t* text = path.text();
    const wchar_t* name = text;
    for (const wchar_t* p = text; *p != 0; ++p)
        if (*p == L'/' || *p == L'\\')
            name = p + 1;
    uint32_t attributes = data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    if (name[0] == L'.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    list.emplace_back((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? L"type=Directory" : L"type=File");
    static constexpr struct {
        uint32_t bit;
        const wchar_t* name;
    } kBits[] = {{0x40, L"DEVICE "},        {0x20, L"ARCHIVE "},        {0x800, L"COMPRESSED "},
                 {0x2, L"HIDDEN "},         {0x1, L"READONLY "},        {0x400, L"REPARSE_POINT "},
                 {0x4, L"SYSTEM "},         {0x2000, L"NOT_CONTENT_INDEXED "}, {0x1000, L"OFFLINE "},
                 {0x200, L"SPARSE_FILE "},  {0x100, L"TEMPORARY "}};
    GString names(L"attributes=");
    for (const auto& bit : kBits)
        if ((attributes & bit.bit) != 0)
            names.append(bit.name);
    list.push_back(names);
    list.emplace_back(L"msg=");
    // There is no shell: no shell type and no icon.
    const wchar_t* extension = findExtension(name);
    if (extension != nullptr && extension[1] != 0) {
        const bool isShortcut = wcscasecmp(extension, L".url") == 0;
        if (isShortcut && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.nFileSizeHigh == 0 &&
            data.nFileSizeLow <= kShortcutFileLimit) {
            try {
                Poco::AutoPtr<Poco::Util::IniFileConfiguration> shortcut(
                    new Poco::Util::IniFileConfiguration(narrowPath(path)));
                shortcutValue(*shortcut, "URL", L"shortcutUrl=", list);
                shortcutValue(*shortcut, "IconFile", L"IconFile=", list);
                shortcutValue(*shortcut, "IconIndex", L"IconIndex=", list);
            } catch (const Poco::Exception&) {
                // An unreadable shortcut adds nothing.
            } catch (const std::exception&) {
            }
        }
    }
    setTexts(call.out, list);
}

void getCookie(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() != 1 && call.count() != 2) {
        viewWarning(call, L"Browser.%s(): Wrong number of parameters.");
        return;
    }
    GString url;
    GString name;
    bool converted = true;
    if (call.count() == 1) {
        url = call.browser.getWorldUrl();
        converted = getStringArg(call.arguments, 0, call.context, name);
    } else {
        converted = getStringArg(call.arguments, 0, call.context, url) &&
                    getStringArg(call.arguments, 1, call.context, name);
    }
    if (!converted) {
        GReporter* reporter = call.browser.getReporter();
        if (reporter != nullptr && reporter->echoesErrorsAsStatus())
            reportWarning(reporter, L"Wrong parameter for Browser.getCookie().");
        return;
    }
    GString value;
    if (view.getCookie(url, name, value))
        setText(call.out, value);
}

void setCookie(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() != 2 && call.count() != 3) {
        viewWarning(call, L"Browser.%s(): Wrong number of parameters.");
        return;
    }
    GString url;
    GString name;
    GString value;
    int32_t next = 0;
    if (call.count() == 2)
        url = call.browser.getWorldUrl();
    else if (!getStringArg(call.arguments, next++, call.context, url))
        return;
    if (!getStringArg(call.arguments, next, call.context, name) ||
        !getStringArg(call.arguments, next + 1, call.context, value))
        return;
    if (view.setCookie(url, name, value)) {
        call.out.setNumber(1);
        return;
    }
    GReporter* reporter = call.browser.getReporter();
    if (reporter != nullptr && reporter->echoesErrorsAsStatus())
        reportWarning(reporter, L"Browser.setCookie() failed.");
    call.out.setNumber(0);
}

// ---- Debugging.

void debugBlock(VsBrowserCall& call, GvBrowserViewServices& view)
{
    if (call.count() != 1) {
        plainError(call, L"Method debug_Block must have 1 argument, which is the duration in seconds.");
        return;
    }
    VsValue seconds;
    evaluateArg(call, 0, seconds);
    if (seconds.tag() != VsTag::Number) {
        plainError(call, L"Method debug_Block: argument is not a number.");
        return;
    }
    // Bounded by the browser's limit and ended by its stop flag: a world cannot hold its session.
    const double wanted = std::min(std::max(seconds.number(), 0.0), view.debugBlockLimitSeconds());
    if (!(wanted > 0.0))
        return;
    const std::atomic<bool>* stop = call.browser.scriptStopFlag();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wanted));
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(kDebugBlockSlice, end - now));
    }
}

void beepSettings(VsBrowserCall& call, int32_t defaultDuration, int32_t& frequency, int32_t& duration, bool& ok)
{
    ok = false;
    if (call.count() > 2) {
        viewWarning(call, L"Browser.%s(): Wrong number of parameters.");
        return;
    }
    frequency = 440;
    duration = defaultDuration;
    if (call.count() > 0)
        getIntArg(call.arguments, 0, call.context, frequency);
    if (call.count() > 1)
        getIntArg(call.arguments, 1, call.context, duration);
    ok = true;
}

// The methods that need no view services.
bool callPlainMethod(VsBrowserCall& call)
{
    VsValue& out = call.out;
    switch (call.id) {
    case 7:
        out.setNumber(call.browser.getTime());
        return true;
    case 11:  // setDescription: the service attaches no host to describe the world to.
        if (call.count() != 1)
            call.wrongParameters();
        else
            textArg(call, 0);
        return true;
    case 12:
    case 13:
        if (call.count() != 1) {
            call.wrongParameters();
            return true;
        }
        call.browser.print(textArg(call, 0).text());
        return true;
    case 86: {
        if (call.count() > 1) {
            call.wrongParameters();
            return true;
        }
        bool show = true;
        if (call.count() == 1)
            getBoolArg(call.arguments, 0, call.context, show);
        if (GReporter* reporter = call.browser.getReporter())
            reporter->showConsole(show, 0);
        return true;
    }
    case 87: {
        GReporter* reporter = call.browser.getReporter();
        out.setNumber(reporter != nullptr && reporter->isConsoleShown() ? 1 : 0);
        return true;
    }
    case 92: {
        if (call.count() > 1) {
            call.wrongParameters();
            return true;
        }
        bool hide = true;
        if (call.count() == 1)
            getBoolArg(call.arguments, 0, call.context, hide);
        if (GvPointerServices* pointer = call.browser.getPointerServices())
            pointer->setForcedCursor(hide);
        return true;
    }
    case 67:  // setFocus
        return true;
    case 97:  // quitPlayer: no host to quit.
        out.setNumber(0);
        return true;
    case 117:
        setUiMode(call);
        return true;
    case 118:
        if (call.count() != 0) {
            viewWarning(call, L"Browser.%s(): Method does not expect parameters.");
            return true;
        }
        // No host: no user-interface mode.
        setText(out, GString());
        return true;
    case 1: {
        int32_t key = 0;
        if (call.count() != 1 || !getIntArg(call.arguments, 0, call.context, key)) {
            call.wrongParameters();
            return true;
        }
        out.setNumber(0);
        return true;
    }
    case 105:
    case 106:
    case 107:
    case 108:
        keyState(call);
        return true;
    case 123:
        getFileAttributes(call);
        return true;
    case 98:
    case 99:
    case 100:
    case 101: {
        if (call.count() < 1) {
            call.wrongParameters();
            return true;
        }
        // Evaluated for their effects; nothing is saved, no favourite added, no dialog shown.
        for (int32_t i = 0; i < std::min(call.count(), 2); ++i) {
            VsValue value;
            evaluateArg(call, i, value);
        }
        if (call.id == 101)
            setTexts(out, {});
        else
            out.setNumber(call.id == 100 ? 0 : 1);
        return true;
    }
    case 142:  // freeUnusedLibraries
        out.setNumber(1);
        return true;
    case 110: {
        int32_t frequency = 0;
        int32_t duration = 0;
        bool ok = false;
        beepSettings(call, 3, frequency, duration, ok);
        // There is no loudspeaker to beep with.
        return true;
    }
    case 144:
    case 145:
        // The trace log is the process's, shared by every session: a world does not switch it.
        out.setNumber(1);
        return true;
    case 126:
    case 127:
    case 128:
        plainError(call, L"Method setMultiStereoCameraOffset are supported only in the QW Telvora Lumora product.");
        return true;
    default:
        return false;
    }
}

}  // namespace

bool callBrowserViewMethod(VsBrowserCall& call)
{
    if (callPlainMethod(call))
        return true;
    Value which{};
    const bool getter = valueGetter(call.id, which);
    const bool setter = !getter && valueSetter(call.id, which);
    GvBrowserViewServices* services = call.browser.getViewServices();
    if (services == nullptr) {
        // A browser without view services: every method of this theme is unavailable.
        static constexpr int32_t kThemeIds[] = {4,  5,  6,  8,  35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
                                                46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60,
                                                61, 62, 63, 64, 65, 66, 68, 69, 70, 71, 72, 73, 74, 75, 76,
                                                77, 78, 79, 80, 81, 82, 83, 84, 85, 93, 94, 95, 96, 102, 103,
                                                109, 111, 116, 124, 129, 130, 132, 133, 134, 135, 136, 138,
                                                139, 140, 143};
        if (std::find(std::begin(kThemeIds), std::end(kThemeIds), call.id) == std::end(kThemeIds))
            return false;
        call.notImplemented();
        return true;
    }
    GvBrowserViewServices& view = *services;
    VsValue& out = call.out;
    if (getter) {
        out.setNumber(view.getValue(which));
        return true;
    }
    if (setter) {
        setNumberValue(call, view, which);
        return true;
    }
    switch (call.id) {
    case 64:
        setText(out, view.navigationModeName());
        return true;
    case 65:
        setText(out, view.installDirectory());
        return true;
    case 43: {
        if (call.count() != 1) {
            call.wrongParameters();
            return true;
        }
        VsValue value;
        evaluateArg(call, 0, value);
        if (value.tag() == VsTag::Number)
            view.setValue(Value::StepOverSize, value.number());
        return true;
    }
    case 45:
        if (call.count() != 1) {
            call.wrongParameters();
            return true;
        }
        view.setNavigationType(textArg(call, 0));
        return true;
    case 93: {
        if (call.count() > 1) {
            call.wrongParameters();
            return true;
        }
        bool on = true;
        if (call.count() == 1)
            getBoolArg(call.arguments, 0, call.context, on);
        view.disableNavigation(on);
        return true;
    }
    case 40: {
        if (call.count() != 1) {
            call.wrongParameters();
            return true;
        }
        VsValue value;
        evaluateArg(call, 0, value);
        view.setMyAvatar(value.getNode(call.context));
        if (view.getValue(Value::ThirdPersonView) == 0)
            view.setThirdPersonView(false);
        return true;
    }
    case 41:
    case 42: {
        int32_t on = 0;
        if (call.count() != 1 || !getIntArg(call.arguments, 0, call.context, on)) {
            call.wrongParameters();
            return true;
        }
        out.setNumber(view.setThirdPersonView(on > 0) ? 1 : 0);
        return true;
    }
    case 35: {
        float position[3] = {};
        float orientation[4] = {};
        if (call.count() < 2 || !getVec3Arg(call.arguments, 0, call.context, position) ||
            !getRotationArg(call.arguments, 1, call.context, orientation))
            return true;
        int32_t flags = 0;
        if (call.count() > 2)
            getIntArg(call.arguments, 2, call.context, flags);
        Rotation rotation{};
        rotation.set(orientation[0], orientation[1], orientation[2], orientation[3]);
        view.setViewpointPose({position[0], position[1], position[2]}, rotation, flags);
        return true;
    }
    case 36:
        getViewpointByValue(call, view);
        return true;
    case 37:
        setViewpointByNode(call, view);
        return true;
    case 38:
        modifyViewpoint(call, view);
        return true;
    case 39: {
        if (call.count() == 0)
            return true;
        VsValue held;
        if (GvField* field = getMFNodeArg(call.arguments, call.context, held))
            view.appendViewpoints(*static_cast<GvMFNode*>(field));
        return true;
    }
    case 138:
        view.startViewpointTour();
        return true;
    case 44: {
        if (call.count() != 1) {
            call.wrongParameters();
            return true;
        }
        std::wstring name = textArg(call, 0).text();
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        view.setRenderModeByName(GString(name.c_str()));
        return true;
    }
    case 57:
    case 58: {
        int32_t mode = 0;
        if (call.count() < 1 || !getIntArg(call.arguments, 0, call.context, mode)) {
            call.wrongParameters();
            return true;
        }
        if (call.id == 57)
            view.setBspMode(mode);
        else
            view.setBspLoadingMode(mode);
        return true;
    }
    case 59: {
        int32_t which = 0;
        if (call.count() < 1 || !getIntArg(call.arguments, 0, call.context, which)) {
            call.wrongParameters();
            return true;
        }
        out.setNumber(view.getCapability(which));
        return true;
    }
    case 60: {
        if (call.count() != 1) {
            call.wrongParameters();
            return true;
        }
        GString value;
        view.getOption(textArg(call, 0), value);
        setText(out, value);
        return true;
    }
    case 61: {
        if (call.count() != 2) {
            call.wrongParameters();
            return true;
        }
        const GString name = textArg(call, 0);
        const GString value = textArg(call, 1);
        out.setNumber(view.setOption(name, value) ? 1 : 0);
        return true;
    }
    case 66:
        setUnloadMode(call, view);
        return true;
    case 133:
        setResolution(call, view);
        return true;
    case 134:
        getAntialiasingQualityLevels(call, view);
        return true;
    case 135:
        setAntialiasingQualityLevel(call, view);
        return true;
    case 124:
        renderToBitmap(call, view);
        return true;
    case 143:
        createScreenShot(call, view);
        return true;
    case 62:
        setCursor(call, view);
        return true;
    case 63:
        defineCursor(call, view);
        return true;
    case 116:
        getHwnd(call, view);
        return true;
    case 94:
        setCadUIMode(call, view);
        return true;
    case 95:
        getCadUIMode(call, view);
        return true;
    case 96:
        out.setNumber(logoFlags(view));
        return true;
    case 102:
        getCookie(call, view);
        return true;
    case 103:
        setCookie(call, view);
        return true;
    case 136: {
        if (call.count() < 1) {
            call.wrongParameters();
            return true;
        }
        const GString url = textArg(call, 0);
        int32_t age = 0;
        if (call.count() > 1)
            getIntArg(call.arguments, 1, call.context, age);
        out.setNumber(view.cleanCache(url, age < 1 ? 0 : age) ? 1 : 0);
        return true;
    }
    case 111: {
        GString text;
        text.format(L"%p", reinterpret_cast<void*>(static_cast<uintptr_t>(view.debugId(&call.browser))));
        setText(out, text);
        return true;
    }
    case 132:
        debugBlock(call, view);
        return true;
    case 109: {
        int32_t frequency = 0;
        int32_t duration = 0;
        bool ok = false;
        beepSettings(call, 10, frequency, duration, ok);
        if (ok)
            view.setRenderBeep(frequency, duration);
        return true;
    }
    default:
        return false;
    }
}
