// The user's capture settings, the lookup of a capture device by its text and the rendering of its output,
// shared by the movie player and the stream back end.
#include "media/movie/CaptureSettings.h"

#include "io/GReporter.h"
#include "media/movie/DirectShowUtils.h"
#include "platform/com/IDispatch.h"
#include "platform/dshow/CaptureDevices.h"
#include "platform/dshow/FilterBase.h"
#include "platform/win32/Registry.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kCaptureKey[] = L"Software\\Quellwerk Software\\qwTelvora\\Capture\\";

std::wstring friendlyNameOf(IMoniker* moniker)
{
    std::wstring name;
    void* storage = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &storage)) || storage == nullptr)
        return name;
    auto* bag = static_cast<IPropertyBag*>(storage);
    VARIANT value{};
    if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.bstrVal != nullptr) {
        name = value.bstrVal;
        SysFreeString(value.bstrVal);
    }
    bag->Release();
    return name;
}

HRESULT bindFilter(IMoniker* moniker, ComRef<IBaseFilter>& filter)
{
    void* bound = nullptr;
    const HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, &bound);
    if (SUCCEEDED(hr) && bound != nullptr) {
        filter.assign(static_cast<IBaseFilter*>(bound));
        static_cast<IBaseFilter*>(bound)->Release();
    }
    return FAILED(hr) ? hr : (filter ? S_OK : E_FAIL);
}

std::wstring readText(HKEY key, const wchar_t* name)
{
    uint8_t value[1024] = {};
    uint32_t size = sizeof value - sizeof(wchar_t);
    uint32_t type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, value, &size) != 0 || type != REG_SZ)
        return {};
    std::wstring text(reinterpret_cast<const wchar_t*>(value), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

// Binary values of at most limit bytes; empty for a missing, other-typed or larger value.
std::vector<uint8_t> readBinary(HKEY key, const wchar_t* name, uint32_t limit)
{
    uint32_t size = 0;
    uint32_t type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != 0 || type != REG_BINARY || size == 0 ||
        size > limit)
        return {};
    std::vector<uint8_t> bytes(size);
    if (RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) != 0 || type != REG_BINARY)
        return {};
    bytes.resize(size);
    return bytes;
}

// The stored media-type record: class ids and flags up to the format type (60 bytes), at most 72 bytes.
constexpr uint32_t kStoredTypeFields = 60;
constexpr uint32_t kStoredTypeBytes = 72;
constexpr uint32_t kStoredFormatBytes = 4096;
constexpr uint32_t kFilterDataBytes = 1 << 20;

int32_t readNumber(HKEY key, const wchar_t* name)
{
    uint32_t value = 0;
    uint32_t size = sizeof value;
    uint32_t type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(&value), &size) != 0 ||
        type != REG_DWORD || size != sizeof value)
        return 0;
    return static_cast<int32_t>(value);
}

HKEY openCaptureKey(const wchar_t* deviceText)
{
    const std::wstring keyName = std::wstring(kCaptureKey) + (deviceText[0] != 0 ? deviceText : L"Default");
    HKEY key = nullptr;
    return RegOpenKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, KEY_READ, &key) == 0 ? key : nullptr;
}

}  // namespace

CaptureSettings readCaptureSettings(const wchar_t* deviceText, bool right)
{
    CaptureSettings settings;
    HKEY key = openCaptureKey(deviceText);
    if (key == nullptr)
        return settings;
    settings.keyExists = true;
    settings.video = readText(key, right ? L"videoRight" : L"video");
    settings.videoMoniker = readText(key, right ? L"videoMonikerRight" : L"videoMoniker");
    settings.audio = readText(key, L"audio");
    settings.audioMoniker = readText(key, L"audioMoniker");
    settings.videoFilterData = readBinary(key, right ? L"videoFilterDataRight" : L"videoFilterData", kFilterDataBytes);
    const std::vector<uint8_t> type = readBinary(
        key, right ? L"videoFilterStreamConfigTypeRight" : L"videoFilterStreamConfigType", kStoredTypeBytes);
    if (type.size() >= kStoredTypeFields) {
        settings.storedFormat = readBinary(
            key, right ? L"videoFilterStreamConfigFormatRight" : L"videoFilterStreamConfigFormat", kStoredFormatBytes);
        if (!settings.storedFormat.empty()) {
            std::memcpy(&settings.storedType, type.data(), kStoredTypeFields);
            settings.storedType.pUnk = nullptr;
            settings.storedType.cbFormat = static_cast<uint32_t>(settings.storedFormat.size());
            settings.storedType.pbFormat = settings.storedFormat.data();
            settings.hasStoredFormat = true;
        }
    }
    RegCloseKey(key);
    return settings;
}

CaptureVideoFormat readCaptureVideoFormat(const wchar_t* deviceText)
{
    CaptureVideoFormat format;
    HKEY key = openCaptureKey(deviceText);
    if (key == nullptr)
        return format;
    format.keyExists = true;
    format.width = readNumber(key, L"videoFormat.width");
    format.height = readNumber(key, L"videoFormat.height");
    format.bitCount = readNumber(key, L"videoFormat.bitCount");
    format.planes = readNumber(key, L"videoFormat.planes");
    const std::wstring compression = readText(key, L"videoFormat.compression");
    if (!compression.empty()) {
        format.compressionWanted = true;
        if (compression == L"RGB")
            format.compression = 0;
        else if (compression == L"BITF")
            format.compression = 3;
        else
            for (size_t i = 0; i < 4; ++i)
                format.compression |= static_cast<uint32_t>(i < compression.size() ? compression[i] & 0xFF : 0x20)
                                      << (8 * i);
    }
    const std::wstring fps = readText(key, L"videoFormat.fps");
    const double rate = fps.empty() ? 0.0 : std::wcstod(fps.c_str(), nullptr);
    // A rate that gives no frame duration of at least one unit asks nothing.
    if (rate > 0.0 && rate <= 1e7)
        format.frameTime = static_cast<REFERENCE_TIME>(10000000.0 / rate);
    RegCloseKey(key);
    return format;
}


HRESULT findCaptureDeviceByText(const GUID& category, const wchar_t* text, ComRef<IMoniker>& moniker,
                                ComRef<IBaseFilter>& filter)
{
    if (text == nullptr)
        return E_POINTER;
    try {
        if (std::wcsncmp(text, L"@device:", 8) == 0) {
            IMoniker* parsed = nullptr;
            if (SUCCEEDED(parseCaptureDeviceName(text, &parsed))) {
                ComRef<IMoniker> held;
                held.assign(parsed);
                parsed->Release();
                if (SUCCEEDED(bindFilter(held.get(), filter))) {
                    moniker = held;
                    return S_OK;
                }
            }
        }
        std::vector<ComRef<IMoniker>> devices;
        if (enumerateCaptureDevices(category, devices) != S_OK)
            return E_FAIL;
        // An unbindable "@device:" name counts as the index 0 here.
        long wanted = -1;
        if (text[0] == 0 || std::wcscmp(text, L"Default") == 0 || std::wcsncmp(text, L"@device:", 8) == 0)
            wanted = 0;
        else if (text[0] == L'@')
            wanted = std::wcstol(text + 1, nullptr, 10);
        for (long index = 0; index < static_cast<long>(devices.size()); ++index) {
            IMoniker* device = devices[static_cast<size_t>(index)].get();
            if (index == wanted) {
                if (SUCCEEDED(bindFilter(device, filter))) {
                    moniker = devices[static_cast<size_t>(index)];
                    return S_OK;
                }
                ++wanted;
                continue;
            }
            if (wanted < 0) {
                const std::wstring name = friendlyNameOf(device);
                if (!name.empty() && name.find(text) != std::wstring::npos &&
                    SUCCEEDED(bindFilter(device, filter))) {
                    moniker = devices[static_cast<size_t>(index)];
                    return S_OK;
                }
            }
        }
        return E_FAIL;
    } catch (...) {
        return E_UNEXPECTED;
    }
}


HRESULT renderCaptureOutput(IGraphBuilder* graph, IPin* out, IBaseFilter* renderer, GReporter* reporter)
{
    HRESULT hr = S_OK;
    if (renderer != nullptr) {
        IPin* in = nullptr;
        hr = findFirstInputPin(renderer, &in);
        if (SUCCEEDED(hr))
            hr = graph->Connect(out, in);
        if (in != nullptr)
            in->Release();
    } else {
        hr = graph->Render(out);
    }
    if (FAILED(hr)) {
        reportWarning(reporter, L"Couldn't render capture stream.The device may already be in use. hr=0x%x",
                      static_cast<unsigned>(hr));
        return hr;
    }
    return S_OK;
}

namespace {

// The interface on the filter or on a filter upstream of it (through its connected input pins).
template <class T>
ComRef<T> findUpstream(IBaseFilter* filter, REFIID iid)
{
    constexpr int kMaxFilters = 16;
    ComRef<IBaseFilter> current;
    current.assign(filter);
    for (int step = 0; step < kMaxFilters && current; ++step) {
        ComRef<T> found = comQuery<T>(current.get(), iid);
        if (found)
            return found;
        ComRef<IBaseFilter> next;
        for (const ComRef<IPin>& pin : filterPins(current.get())) {
            PIN_DIRECTION direction = PINDIR_OUTPUT;
            IPin* peer = nullptr;
            if (FAILED(pin.get()->QueryDirection(&direction)) || direction != PINDIR_INPUT ||
                FAILED(pin.get()->ConnectedTo(&peer)) || peer == nullptr)
                continue;
            PIN_INFO info{};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter != nullptr) {
                next.assign(info.pFilter);
                info.pFilter->Release();
            }
            peer->Release();
            break;
        }
        current = next;
    }
    return {};
}

}  // namespace

void inspectAnalogVideo(IBaseFilter* filter, int32_t tunerInput, bool route, GReporter* reporter)
{
    if (filter == nullptr)
        return;
    ComRef<IAMAnalogVideoDecoder> decoder = findUpstream<IAMAnalogVideoDecoder>(filter, IID_IAMAnalogVideoDecoder);
    int32_t standard = 0;
    if (decoder)
        decoder.get()->get_TVFormat(&standard);
    ComRef<IAMCrossbar> crossbar = findUpstream<IAMCrossbar>(filter, IID_IAMCrossbar);
    if (!crossbar)
        return;
    if (route)
        crossbar.get()->Route(0, tunerInput);
    int32_t related = 0;
    int32_t physical = 0;
    if (FAILED(crossbar.get()->get_CrossbarPinInfo(1, tunerInput, &related, &physical)) ||
        physical != PhysConn_Video_Tuner)
        return;
    ComRef<IAMTVTuner> tuner = comQuery<IAMTVTuner>(crossbar.get(), IID_IAMTVTuner);
    if (!tuner)
        tuner = findUpstream<IAMTVTuner>(filter, IID_IAMTVTuner);
    if (!tuner)
        return;
    int32_t channel = 0;
    int32_t videoSub = 0;
    int32_t audioSub = 0;
    int32_t frequency = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t strength = 0;
    tuner.get()->get_Channel(&channel, &videoSub, &audioSub);
    tuner.get()->get_VideoFrequency(&frequency);
    tuner.get()->ChannelMinMax(&minimum, &maximum);
    tuner.get()->SignalPresent(&strength);
    reportWarning(reporter, L"TV Tuner: Using channel %d, Freq=%d, Channel Range is %d-%d, SignalStrength=%d", channel,
                  frequency, minimum, maximum, strength);
}
