// The capture settings of a device text, the lookup of a capture device by its text and the rendering of its
// output, shared by the movie player and the stream back end.
#include "media/movie/CaptureSettings.h"

#include "io/GReporter.h"
#include "io/GTextEncoding.h"
#include "media/movie/DirectShowUtils.h"
#include "platform/com/IDispatch.h"
#include "platform/dshow/CaptureDevices.h"
#include "platform/dshow/FilterBase.h"

#include <charconv>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <Poco/Util/AbstractConfiguration.h>

namespace {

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

// The settings of one device text: the keys "Capture.<device text>.<value>" ("Default" for an empty text).
class DeviceSettings {
public:
    DeviceSettings(const Poco::Util::AbstractConfiguration* settings, const wchar_t* deviceText) : settings_(settings)
    {
        if (settings_ == nullptr)
            return;
        const wchar_t* device = deviceText != nullptr && deviceText[0] != 0 ? deviceText : L"Default";
        const auto units = static_cast<int32_t>(std::wcslen(device));
        std::string utf8(static_cast<size_t>(utf16ToUtf8(device, units, nullptr, 0)), '\0');
        utf16ToUtf8(device, units, utf8.data(), static_cast<int32_t>(utf8.size()));
        prefix_ = "Capture." + utf8;
        Poco::Util::AbstractConfiguration::Keys values;
        settings_->keys(prefix_, values);
        exists_ = !values.empty();
        prefix_ += '.';
    }

    // Whether any value of the device is set.
    bool exists() const { return exists_; }

    std::wstring text(const char* name) const
    {
        const GString wide = utf8ToWide(raw(name).c_str());
        return wide.text() != nullptr ? std::wstring(wide.text()) : std::wstring();
    }

    // Hexadecimal digits, two a byte, of at most limit bytes; empty for a missing, malformed or larger value.
    std::vector<uint8_t> bytes(const char* name, uint32_t limit) const
    {
        const std::string digits = raw(name);
        if (digits.empty() || digits.size() / 2 > limit)
            return {};
        std::vector<uint8_t> decoded(digits.size() / 2);
        int32_t length = 0;
        if (!hexDecode(digits.data(), static_cast<int32_t>(digits.size()), decoded.data(), &length))
            return {};
        return decoded;
    }

    // A decimal number; 0 for a missing or malformed value.
    int32_t number(const char* name) const
    {
        const std::string digits = raw(name);
        int32_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
    }

private:
    std::string raw(const char* name) const
    {
        return exists_ ? settings_->getString(prefix_ + name, "") : std::string();
    }

    const Poco::Util::AbstractConfiguration* settings_;
    std::string prefix_;
    bool exists_ = false;
};

// The stored media-type record: class ids and flags up to the format type (60 bytes), at most 72 bytes.
constexpr uint32_t kStoredTypeFields = 60;
constexpr uint32_t kStoredTypeBytes = 72;
constexpr uint32_t kStoredFormatBytes = 4096;
constexpr uint32_t kFilterDataBytes = 1 << 20;

}  // namespace

CaptureSettings readCaptureSettings(const Poco::Util::AbstractConfiguration* store, const wchar_t* deviceText,
                                    bool right)
{
    CaptureSettings settings;
    const DeviceSettings key(store, deviceText);
    if (!key.exists())
        return settings;
    settings.keyExists = true;
    settings.video = key.text(right ? "videoRight" : "video");
    settings.videoMoniker = key.text(right ? "videoMonikerRight" : "videoMoniker");
    settings.audio = key.text("audio");
    settings.audioMoniker = key.text("audioMoniker");
    settings.videoFilterData = key.bytes(right ? "videoFilterDataRight" : "videoFilterData", kFilterDataBytes);
    const std::vector<uint8_t> type =
        key.bytes(right ? "videoFilterStreamConfigTypeRight" : "videoFilterStreamConfigType", kStoredTypeBytes);
    if (type.size() >= kStoredTypeFields) {
        settings.storedFormat = key.bytes(
            right ? "videoFilterStreamConfigFormatRight" : "videoFilterStreamConfigFormat", kStoredFormatBytes);
        if (!settings.storedFormat.empty()) {
            std::memcpy(&settings.storedType, type.data(), kStoredTypeFields);
            settings.storedType.pUnk = nullptr;
            settings.storedType.cbFormat = static_cast<uint32_t>(settings.storedFormat.size());
            settings.storedType.pbFormat = settings.storedFormat.data();
            settings.hasStoredFormat = true;
        }
    }
    return settings;
}

CaptureVideoFormat readCaptureVideoFormat(const Poco::Util::AbstractConfiguration* store, const wchar_t* deviceText)
{
    CaptureVideoFormat format;
    const DeviceSettings key(store, deviceText);
    if (!key.exists())
        return format;
    format.keyExists = true;
    format.width = key.number("videoFormat.width");
    format.height = key.number("videoFormat.height");
    format.bitCount = key.number("videoFormat.bitCount");
    format.planes = key.number("videoFormat.planes");
    const std::wstring compression = key.text("videoFormat.compression");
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
    const std::wstring fps = key.text("videoFormat.fps");
    const double rate = fps.empty() ? 0.0 : std::wcstod(fps.c_str(), nullptr);
    // A rate that gives no frame duration of at least one unit asks nothing.
    if (rate > 0.0 && rate <= 1e7)
        format.frameTime = static_cast<REFERENCE_TIME>(10000000.0 / rate);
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
