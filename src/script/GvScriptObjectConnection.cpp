#include "script/GvScriptObjectConnection.h"

#include <new>

#include "io/GReporter.h"
#include "platform/com/ComRef.h"
#include "script/GvScript.h"
#include "script/NativeScript.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldInterfaces.h"

RT_DEFINE_TYPE(GvScriptObjectConnection, GvConnectionBase)

namespace {

// A BSTR owned for the length of a call.
class BstrCopy {
public:
    explicit BstrCopy(BSTR text) : text_(SysAllocStringLen(text, SysStringLen(text))) {}
    ~BstrCopy() { SysFreeString(text_); }
    BstrCopy(const BstrCopy&) = delete;
    BstrCopy& operator=(const BstrCopy&) = delete;
    BSTR get() const { return text_; }

private:
    BSTR text_;
};

}  // namespace

void gvReportNativeScriptException(const GvScript& script, int32_t code, const wchar_t* eventName)
{
    GvBrowserServices* browser = script.getBrowser();
    reportError(browser != nullptr ? browser->getReporter() : nullptr,
                L"Exception in native script code= %d, eventName=%ws  \n", code, eventName);
}

GvScriptObjectConnection::GvScriptObjectConnection(GvScript* script, const wchar_t* eventName, int32_t index)
    : script_(script), eventName_(SysAllocString(eventName != nullptr ? eventName : L"")), index_(index)
{
    if (eventName_ == nullptr)
        throw std::bad_alloc();
}

GvScriptObjectConnection::~GvScriptObjectConnection() { SysFreeString(eventName_); }

int32_t GvScriptObjectConnection::fire(GvField* source)
{
    GvScript* script = script_;
    if (script == nullptr || script->nativeObject() == nullptr || source == nullptr)
        return 0;
    // The object may unload the Script, which deletes this connection and may release the object: the
    // call works on holds and copies of its own.
    GvNodeHandle keep = script->keepAlive();
    ComRef<NativeScript> object;
    object.assign(script->nativeObject());
    const BstrCopy name(eventName_);
    const int32_t index = index_;
    GvBrowserServices* browser = script->getBrowser();
    const double time = browser != nullptr ? browser->getTime() : 0.0;
    try {
        ComRef<EventOut> value;
        void* out = nullptr;
        if (SUCCEEDED(source->QueryInterface(IID_EventOut, &out)) && out != nullptr) {
            value.assign(static_cast<EventOut*>(out));
            static_cast<EventOut*>(out)->Release();
        }
        object.get()->processEvent(name.get(), index, value.get(), time);
    } catch (...) {
        gvReportNativeScriptException(*script, -1, name.get());
    }
    script->queueEventsProcessed();
    return 1;
}
