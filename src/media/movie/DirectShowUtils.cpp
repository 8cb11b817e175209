#include "media/movie/DirectShowUtils.h"

#include "platform/dshow/FilterBase.h"

#include "io/GTrace.h"
#include "platform/com/ComCreate.h"
#include "platform/com/ComRef.h"
#include "platform/com/MemoryStream.h"
#include "platform/com/Storage.h"
#include "platform/loader/DynamicLibrary.h"

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <new>
#include <vector>

namespace {

constexpr int32_t kDebugUnits = 516;
constexpr uint32_t kErrorTextUnits = 260;

}  // namespace

HRESULT createWindowsMediaSource(ComRef<IBaseFilter>& source, ComRef<IFileSourceFilter>& loader)
{
    void* created = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WMAsfReader, nullptr, CLSCTX_SERVER, IID_IBaseFilter, &created);
    if (FAILED(hr))
        hr = CoCreateInstance(CLSID_NetShowSource, nullptr, CLSCTX_SERVER, IID_IBaseFilter, &created);
    if (FAILED(hr))
        return hr;
    source.assign(static_cast<IBaseFilter*>(created));
    static_cast<IBaseFilter*>(created)->Release();
    loader = comQuery<IFileSourceFilter>(source.get(), IID_IFileSourceFilter);
    return loader ? S_OK : E_NOINTERFACE;
}

HRESULT renderOutputPins(IGraphBuilder* graph, IBaseFilter* filter)
{
    if (graph == nullptr || filter == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    const std::vector<ComRef<IPin>> pins = filterPins(filter, &hr);
    if (FAILED(hr))
        return hr;
    for (const ComRef<IPin>& pin : pins) {
        IPin* partner = nullptr;
        hr = pin.get()->ConnectedTo(&partner);
        if (partner != nullptr)
            partner->Release();
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (hr == VFW_E_NOT_CONNECTED && SUCCEEDED(pin.get()->QueryDirection(&direction)) &&
            direction == PINDIR_OUTPUT)
            hr = graph->Render(pin.get());
        if (FAILED(hr) && hr != VFW_E_NO_AUDIO_HARDWARE && hr != VFW_E_NOT_CONNECTED)
            return hr;
    }
    return S_FALSE;
}

HRESULT findFilterInterface(IGraphBuilder* graph, REFIID iid, void** object)
{
    if (graph == nullptr || object == nullptr)
        return E_POINTER;
    *object = nullptr;
    IEnumFilters* list = nullptr;
    HRESULT hr = graph->EnumFilters(&list);
    if (FAILED(hr))
        return hr;
    IBaseFilter* filter = nullptr;
    hr = E_NOINTERFACE;
    while (hr != S_OK && list->Next(1, &filter, nullptr) == S_OK) {
        if (SUCCEEDED(filter->QueryInterface(iid, object)))
            hr = S_OK;
        filter->Release();
    }
    list->Release();
    return hr;
}

HRESULT addFilterByClsid(IGraphBuilder* graph, const CLSID& clsid, const wchar_t* name, IBaseFilter** filter)
{
    if (graph == nullptr || filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    void* created = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &created);
    if (FAILED(hr))
        return hr;
    auto* made = static_cast<IBaseFilter*>(created);
    hr = graph->AddFilter(made, name);
    if (SUCCEEDED(hr))
        *filter = made;
    else
        made->Release();
    return hr;
}

HRESULT findUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin)
{
    if (filter == nullptr || pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    HRESULT hr = S_OK;
    for (const ComRef<IPin>& candidate : filterPins(filter, &hr)) {
        PIN_DIRECTION own = PINDIR_INPUT;
        if (FAILED(candidate.get()->QueryDirection(&own)) || own != direction)
            continue;
        IPin* partner = nullptr;
        const HRESULT connected = candidate.get()->ConnectedTo(&partner);
        if (partner != nullptr)
            partner->Release();
        if (connected == VFW_E_NOT_CONNECTED) {
            *pin = candidate.get();
            (*pin)->AddRef();
            return S_OK;
        }
    }
    return FAILED(hr) ? hr : S_FALSE;
}

HRESULT findFirstInputPin(IBaseFilter* filter, IPin** pin)
{
    if (filter == nullptr || pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    for (const ComRef<IPin>& candidate : filterPins(filter)) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        if (SUCCEEDED(candidate.get()->QueryDirection(&direction)) && direction == PINDIR_INPUT) {
            *pin = candidate.get();
            (*pin)->AddRef();
            return S_OK;
        }
    }
    return E_FAIL;
}

const BITMAPINFOHEADER* getVideoBitmapHeader(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr || type->pbFormat == nullptr || type->cbFormat == 0)
        return nullptr;
    struct Layout {
        const GUID* format;
        uint32_t minimum;
        uint32_t offset;
    };
    const Layout layouts[] = {
        {&FORMAT_VideoInfo, 88, 48},
        {&FORMAT_VideoInfo2, 112, 72},
        {&FORMAT_MPEGVideo, 104, 48},
        {&FORMAT_MPEG2Video, 136, 72},
    };
    for (const Layout& layout : layouts)
        if (type->formattype == *layout.format)
            return type->cbFormat >= layout.minimum
                       ? reinterpret_cast<const BITMAPINFOHEADER*>(type->pbFormat + layout.offset)
                       : nullptr;
    return nullptr;
}

void deleteMediaType(AM_MEDIA_TYPE* type)
{
    if (type == nullptr)
        return;
    if (type->cbFormat != 0) {
        CoTaskMemFree(type->pbFormat);
        type->cbFormat = 0;
        type->pbFormat = nullptr;
    }
    if (type->pUnk != nullptr) {
        type->pUnk->Release();
        type->pUnk = nullptr;
    }
    CoTaskMemFree(type);
}

HRESULT getMonikerDisplayName(IMoniker* moniker, GString& text)
{
    if (moniker == nullptr)
        return E_POINTER;
    wchar_t* name = nullptr;
    const HRESULT hr = moniker->GetDisplayName(nullptr, nullptr, &name);
    if (SUCCEEDED(hr) && name != nullptr)
        text = name;
    CoTaskMemFree(name);
    return hr;
}

HRESULT showFilterPropertyPage(IBaseFilter* filter, intptr_t)
{
    return filter == nullptr ? E_POINTER : E_NOINTERFACE;
}

HRESULT loadGraphFile(IGraphBuilder* graph, const wchar_t* path)
{
    if (graph == nullptr || path == nullptr)
        return E_POINTER;
    if (StgIsStorageFile(path) != S_OK)
        return E_FAIL;
    IStorage* storage = nullptr;
    HRESULT hr = StgOpenStorage(path, nullptr, STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                &storage);
    if (FAILED(hr))
        return hr;
    void* persist = nullptr;
    hr = graph->QueryInterface(IID_IPersistStream, &persist);
    if (SUCCEEDED(hr)) {
        IStream* stream = nullptr;
        hr = storage->OpenStream(L"ActiveMovieGraph", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
        if (SUCCEEDED(hr)) {
            hr = static_cast<IPersistStream*>(persist)->Load(stream);
            stream->Release();
        }
        static_cast<IPersistStream*>(persist)->Release();
    }
    storage->Release();
    return hr;
}

HRESULT loadFilterState(IBaseFilter* filter, const uint8_t* bytes, uint32_t count)
{
    if (filter == nullptr || (bytes == nullptr && count != 0))
        return E_POINTER;
    void* persist = nullptr;
    HRESULT hr = filter->QueryInterface(IID_IPersistStream, &persist);
    if (FAILED(hr))
        return hr;
    IStream* stream = nullptr;
    hr = createMemoryStream(&stream);
    if (SUCCEEDED(hr)) {
        uint32_t written = 0;
        hr = stream->Write(bytes, count, &written);
        if (SUCCEEDED(hr) && written != count)
            hr = E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            LARGE_INTEGER start{};
            stream->Seek(start, STREAM_SEEK_SET, nullptr);
            try {
                hr = static_cast<IPersistStream*>(persist)->Load(stream);
            } catch (...) {
                hr = E_POINTER;
            }
        }
        stream->Release();
    }
    static_cast<IPersistStream*>(persist)->Release();
    return hr;
}

HRESULT addGraphToRot(IUnknown* graph, uint32_t* cookie)
{
    if (graph == nullptr || cookie == nullptr)
        return E_POINTER;
    IRunningObjectTable* table = nullptr;
    if (FAILED(GetRunningObjectTable(0, &table)) || table == nullptr)
        return E_FAIL;
    wchar_t name[128];
    std::swprintf(name, 128, L"FilterGraph %08x pid %08x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(graph)),
                  static_cast<uint32_t>(getpid()));
    IMoniker* moniker = nullptr;
    HRESULT hr = CreateItemMoniker(L"!", name, &moniker);
    if (SUCCEEDED(hr)) {
        hr = table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, moniker, cookie);
        moniker->Release();
    }
    table->Release();
    return hr;
}

void removeGraphFromRot(uint32_t cookie)
{
    IRunningObjectTable* table = nullptr;
    if (SUCCEEDED(GetRunningObjectTable(0, &table)) && table != nullptr) {
        table->Revoke(cookie);
        table->Release();
    }
}

void debugPrint(const wchar_t* format, ...)
{
    if (format == nullptr)
        return;
    wchar_t text[kDebugUnits + 1];
    va_list args;
    va_start(args, format);
    const int written = std::vswprintf(text, kDebugUnits + 1, format, args);
    va_end(args);
    // vswprintf gives nothing back for output that does not fit; what it wrote is cut at the limit.
    if (written < 0)
        text[kDebugUnits] = 0;
    traceLog("%S", text);
}

void getDirectShowErrorText(HRESULT result, GString& text)
{
    using ErrorText = uint32_t (*)(HRESULT, wchar_t*, uint32_t);
    const DynamicLibrary quartz("quartz.dll");
    const auto errorText = quartz.symbol<ErrorText>("AMGetErrorTextW");
    if (errorText == nullptr)
        return;
    wchar_t buffer[kErrorTextUnits + 1] = {};
    if (errorText(result, buffer, kErrorTextUnits + 1) != 0)
        text.appendText(buffer);
}

bool streamTimeOfSeconds(double seconds, int64_t& units)
{
    // 9.2e14 whole milliseconds times 10000 stay below 2^63; the bound also refuses infinities and NaN.
    constexpr double kMaxMilliseconds = 9.2e14;
    const double milliseconds = std::trunc(seconds * 1000.0);
    if (!(std::fabs(milliseconds) <= kMaxMilliseconds))
        return false;
    units = static_cast<int64_t>(milliseconds) * 10000;
    return true;
}
