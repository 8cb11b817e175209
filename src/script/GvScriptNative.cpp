// The Script node's native script objects: the objects an "object:" url entry names, created only from the
// classes the embedding host makes and has registered as script plug-ins.
//
// Every call into an object is guarded against C++ exceptions, which are reported with the code -1. A
// hardware fault inside native code (an access violation, say) cannot be recovered from safely on this
// platform and is not caught.

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

#include "base/GFloatExceptions.h"
#include "io/GReporter.h"
#include "platform/com/ComClassTable.h"
#include "script/GvScript.h"
#include "script/GvScriptFunctionConnection.h"
#include "script/GvScriptObjectConnection.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvHostServices.h"

namespace {

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f' || c == L'\v';
}

// The value of the first token of the parameter text that is the key's parameter ("key = value", the
// value up to the token's end without trailing blanks); empty when none is. Blanks separate tokens except
// inside double quotes, where a backslash also takes the next character into the token; quotes stay.
std::wstring parameterValue(const wchar_t* text, const wchar_t* key)
{
    const size_t keyLength = std::wcslen(key);
    const wchar_t* p = text;
    for (;;) {
        while (*p != 0 && isBlank(*p))
            ++p;
        if (*p == 0)
            return {};
        const wchar_t* start = p;
        bool quoted = false;
        while (*p != 0 && (quoted || !isBlank(*p))) {
            if (*p == L'"')
                quoted = !quoted;
            else if (quoted && *p == L'\\' && p[1] != 0)
                ++p;
            ++p;
        }
        const wchar_t* end = p;
        if (static_cast<size_t>(end - start) < keyLength || std::wcsncmp(start, key, keyLength) != 0)
            continue;
        const wchar_t* value = start + keyLength;
        while (value < end && isBlank(*value))
            ++value;
        if (value == end || *value != L'=')
            continue;
        ++value;
        while (value < end && isBlank(*value))
            ++value;
        while (end > value && isBlank(end[-1]))
            --end;
        return std::wstring(value, end);
    }
}

bool matchNativeScriptConnection(const GvConnectionBase* connection, const void*)
{
    return dynamic_cast<const GvScriptFunctionConnection*>(connection) != nullptr ||
           dynamic_cast<const GvScriptObjectConnection*>(connection) != nullptr;
}

// Removes the function and native-object connections from every field of the Script.
void removeScriptConnections(GvScript& script)
{
    const int32_t count = script.getInterfaceTable()->getNumFields();
    for (int32_t i = 0; i < count; ++i)
        if (GvField* field = script.getField(i))
            while (field->removeConnectionIf(&matchNativeScriptConnection, nullptr) != 0) {
            }
}

// Takes over the reference a creating call handed out.
template <class T>
ComRef<T> adopt(void* object)
{
    ComRef<T> held;
    held.assign(static_cast<T*>(object));
    if (object != nullptr)
        static_cast<T*>(object)->Release();
    return held;
}

// Lets go of the object; a Release that throws changes nothing more (the holder is already cleared).
template <class T>
void releaseGuarded(ComRef<T>& object)
{
    try {
        object.reset();
    } catch (...) {
    }
}

// The class id the text names: a braced class id, else a program id of the host's classes. Null when
// neither.
CLSID classIdOf(const std::wstring& text, const ComClassTable* classes)
{
    CLSID clsid{};
    if (!text.empty() && text[0] == L'{')
        CLSIDFromString(text.c_str(), &clsid);
    else if (classes != nullptr)
        classes->classIdFromProgId(text.c_str(), &clsid);
    return clsid;
}

}  // namespace

bool GvScript::isPluginRegistered(const GvScriptPlugins& plugins, const wchar_t* id, GReporter* reporter)
{
    std::wstring braced = id != nullptr ? id : L"";
    if (braced.empty() || braced[0] != L'{')
        braced = L"{" + braced + L"}";
    const auto lowerAscii = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
    for (const std::wstring& plugin : plugins.ids) {
        if (std::equal(plugin.begin(), plugin.end(), braced.begin(), braced.end(),
                       [&](wchar_t a, wchar_t b) { return lowerAscii(a) == lowerAscii(b); }))
            return true;
    }
    reportError(reporter, L"Error: The plugin supporting the \"%s\" device is not properly installed.",
                braced.c_str());
    return false;
}

bool GvScript::createNative(const wchar_t* parameters)
{
    shutdownNative();
    const std::wstring clsidText = parameterValue(parameters != nullptr ? parameters : L"", L"clsid");
    const std::wstring data = parameterValue(parameters != nullptr ? parameters : L"", L"data");

    GvBrowserServices* browser = getBrowser();
    const GvHostServices* host = browser != nullptr ? browser->getHost() : nullptr;
    const ComClassTable* classes = host != nullptr ? host->getClassTable() : nullptr;
    const GvScriptPlugins* plugins = host != nullptr ? host->getScriptPlugins() : nullptr;
    const CLSID clsid = classIdOf(clsidText, classes);

    // Only a class registered as a plug-in is ever created.
    ComRef<NativeScript> object;
    if (plugins != nullptr && isPluginRegistered(*plugins, clsidText.c_str(), browser->getReporter()) &&
        classes != nullptr) {
        try {
            void* created = nullptr;
            if (SUCCEEDED(classes->createInstance(clsid, nullptr, CLSCTX_SERVER, IID_IUnknown, &created))) {
                ComRef<IUnknown> unknown = adopt<IUnknown>(created);
                void* script = nullptr;
                if (unknown && SUCCEEDED(unknown.get()->QueryInterface(IID_NativeScript, &script)))
                    object = adopt<NativeScript>(script);
                releaseGuarded(unknown);
            }
        } catch (...) {
            gvReportNativeScriptException(*this, -1, L"create");
            releaseGuarded(object);
        }
    }
    if (!object) {
        state_ = VsScriptState::Failed;
        return false;
    }
    native_ = object;
    releaseGuarded(object);
    state_ = VsScriptState::Compiled;
    maskFloatExceptions();

    HRESULT result = E_FAIL;
    try {
        result = native_.get()->setContainer(static_cast<Node*>(this));
    } catch (...) {
        gvReportNativeScriptException(*this, -1, L"setContainer");
        removeScriptConnections(*this);
        releaseGuarded(native_);
        state_ = VsScriptState::NotLoaded;
        return false;
    }
    if (SUCCEEDED(result) && !data.empty()) {
        result = E_OUTOFMEMORY;
        if (BSTR text = SysAllocStringLen(data.data(), static_cast<uint32_t>(data.size()))) {
            try {
                result = native_ ? native_.get()->setData(text) : E_FAIL;
            } catch (...) {
                gvReportNativeScriptException(*this, -1, L"setData");
                result = E_FAIL;
            }
            SysFreeString(text);
        }
    }
    // The object may have let the node go while it was called.
    if (FAILED(result) || !native_) {
        state_ = VsScriptState::Failed;
        releaseGuarded(native_);
        return false;
    }

    for (int32_t i = kFixedFieldCount; i < interface_->getNumFields(); ++i) {
        const GvFieldEntry& entry = *interface_->getEntry(i);
        if (entry.kind != GvFieldEntry::kExposedField && entry.kind != GvFieldEntry::kEventIn)
            continue;
        if (GvField* field = getField(i))
            field->addConnection(new GvScriptObjectConnection(this, entry.name.text(), i));
    }
    return true;
}

void GvScript::shutdownNative()
{
    if (!native_)
        return;
    GvNodeHandle keep = keepAlive();
    // The node forgets the object first, so that a call back into the node during the shutdown finds none.
    ComRef<NativeScript> object = std::move(native_);
    try {
        if (state_ == VsScriptState::Initialized) {
            state_ = VsScriptState::ShuttingDown;
            object.get()->shutdown();
        }
        object.get()->setContainer(nullptr);
    } catch (...) {
        gvReportNativeScriptException(*this, -1, L"shutdown");
        try {
            object.get()->setContainer(nullptr);
        } catch (...) {
        }
    }
    removeScriptConnections(*this);
    releaseGuarded(object);
    state_ = VsScriptState::NotLoaded;
}

bool GvScript::initializeNative()
{
    if (!native_)
        return false;
    ComRef<NativeScript> object = native_;
    HRESULT result = E_FAIL;
    try {
        result = object.get()->initialize();
    } catch (...) {
        gvReportNativeScriptException(*this, -1, L"initialize");
    }
    const bool kept = native_.get() == object.get();
    releaseGuarded(object);
    if (SUCCEEDED(result) && kept)
        return true;
    shutdownNative();
    return false;
}

void GvScript::eventsProcessedNative()
{
    if (state_ != VsScriptState::Initialized || !native_)
        return;
    GvNodeHandle keep = keepAlive();
    ComRef<NativeScript> object = native_;
    try {
        object.get()->eventsProcessed();
    } catch (...) {
        gvReportNativeScriptException(*this, -1, L"eventsProcessed");
    }
    releaseGuarded(object);
}
