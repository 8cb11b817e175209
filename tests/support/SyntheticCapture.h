#pragma once
// Capture devices for tests, registered with the movie layer while the object lives: a test-pattern camera
// whose capability ranges are set (frames of one colour pushed at 10 per second while the graph runs), one
// whose crossbar has a tuner on input pin 2, and devices that cannot be bound.

#include "platform/dshow/CaptureDevices.h"
#include "platform/dshow/FilterBase.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Util/MapConfiguration.h>

namespace testsupport {

class PatternCamera final : public FilterBase, public IAMStreamConfig, public IAMCrossbar, public IAMTVTuner {
public:
    static PatternCamera* create(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight,
                                 int32_t step, bool refuseFormats = false)
    {
        auto* camera = new PatternCamera(minWidth, minHeight, maxWidth, maxHeight, step);
        camera->refuseFormats = refuseFormats;
        return camera;
    }
    // A camera whose crossbar has a tuner (channel 5 of 2 to 69) on input pin 2.
    static PatternCamera* createTuner(int32_t width, int32_t height)
    {
        auto* camera = new PatternCamera(width, height, width, height, 8);
        camera->tuner = true;
        return camera;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IAMStreamConfig) {
            *object = nullptr;
            return comHandOut(static_cast<IAMStreamConfig*>(this), object);
        }
        if (tuner && iid == IID_IAMCrossbar)
            return comHandOut(static_cast<IAMCrossbar*>(this), object);
        if (tuner && iid == IID_IAMTVTuner)
            return comHandOut(static_cast<IAMTVTuner*>(this), object);
        return FilterBase::QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return FilterBase::AddRef(); }
    uint32_t Release() override { return FilterBase::Release(); }

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override
    {
        const VIDEOINFOHEADER* info = type != nullptr ? formatAs<VIDEOINFOHEADER>(*type) : nullptr;
        if (refuseFormats)
            return E_FAIL;
        if (info == nullptr || info->bmiHeader.biWidth < caps_.MinOutputSize.cx ||
            info->bmiHeader.biWidth > caps_.MaxOutputSize.cx)
            return VFW_E_INVALIDMEDIATYPE;
        width = info->bmiHeader.biWidth;
        height = std::abs(info->bmiHeader.biHeight);
        frameTimeSet = info->AvgTimePerFrame;
        ++formatsSet;
        return S_OK;
    }
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override
    {
        *type = createMediaType(MediaType::video(MEDIASUBTYPE_RGB32, width, height, kUnitsPerSecond / 10).get());
        return S_OK;
    }
    HRESULT GetNumberOfCapabilities(int32_t* count, int32_t* size) override
    {
        *count = 1;
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    HRESULT GetStreamCaps(int32_t index, AM_MEDIA_TYPE** type, uint8_t* caps) override
    {
        if (index != 0)
            return E_INVALIDARG;
        GetFormat(type);
        std::memcpy(caps, &caps_, sizeof caps_);
        return S_OK;
    }

    HRESULT get_PinCounts(int32_t* outputs, int32_t* inputs) override
    {
        *outputs = 1;
        *inputs = 3;
        return S_OK;
    }
    HRESULT CanRoute(int32_t output, int32_t input) override { return output == 0 && input < 3 ? S_OK : S_FALSE; }
    HRESULT Route(int32_t output, int32_t input) override
    {
        if (CanRoute(output, input) != S_OK)
            return E_INVALIDARG;
        routedInput = input;
        return S_OK;
    }
    HRESULT get_IsRoutedTo(int32_t, int32_t* input) override
    {
        *input = routedInput;
        return S_OK;
    }
    HRESULT get_CrossbarPinInfo(int32_t isInput, int32_t index, int32_t* related, int32_t* physicalType) override
    {
        *related = -1;
        *physicalType = isInput != 0 && index == 2 ? PhysConn_Video_Tuner : 2;
        return S_OK;
    }
    HRESULT get_Channel(int32_t* channel, int32_t* videoSubChannel, int32_t* audioSubChannel) override
    {
        *channel = 5;
        *videoSubChannel = *audioSubChannel = 0;
        return S_OK;
    }
    HRESULT ChannelMinMax(int32_t* minimum, int32_t* maximum) override
    {
        *minimum = 2;
        *maximum = 69;
        return S_OK;
    }
    HRESULT get_VideoFrequency(int32_t* frequency) override
    {
        *frequency = 175250000;
        return S_OK;
    }
    HRESULT SignalPresent(int32_t* strength) override
    {
        *strength = 1;
        return S_OK;
    }

    std::vector<MediaType> outputTypes(PinBase&) override
    {
        return {MediaType::video(MEDIASUBTYPE_RGB32, width, height, kUnitsPerSecond / 10)};
    }
    HRESULT Stop() override
    {
        FilterBase::Stop();
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        return S_OK;
    }
    HRESULT Run(REFERENCE_TIME start) override
    {
        FilterBase::Run(start);
        if (!thread_.joinable()) {
            stopping_ = false;
            thread_ = std::thread([this] { push(); });
        }
        return S_OK;
    }

    int32_t width;
    int32_t height;
    int formatsSet = 0;
    REFERENCE_TIME frameTimeSet = 0;
    bool tuner = false;
    int32_t routedInput = -1;
    bool refuseFormats = false;
    std::atomic<int> framesSent{0};

private:
    PatternCamera(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight, int32_t step)
        : FilterBase(CLSID_GUID_NULL_CAMERA, AM_FILTER_MISC_FLAGS_IS_SOURCE), width(maxWidth), height(maxHeight)
    {
        caps_.guid = FORMAT_VideoInfo;
        caps_.MinOutputSize = {minWidth, minHeight};
        caps_.MaxOutputSize = {maxWidth, maxHeight};
        caps_.OutputGranularityX = step;
        caps_.OutputGranularityY = step;
        addPin(PINDIR_OUTPUT, L"Capture");
    }
    ~PatternCamera() override { Stop(); }

    void push()
    {
        for (int frame = 0; !stopping_ && frame < 1000; ++frame) {
            const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
            ComRef<MediaSample> sample = MediaSample::create(bytes);
            for (size_t i = 0; i + 3 < bytes; i += 4) {
                sample.get()->bytes()[i] = 0;
                sample.get()->bytes()[i + 1] = 200;
                sample.get()->bytes()[i + 2] = 0;
                sample.get()->bytes()[i + 3] = 255;
            }
            sample.get()->hasTime = true;
            sample.get()->start = frame * (kUnitsPerSecond / 10);
            sample.get()->end = sample.get()->start + kUnitsPerSecond / 10;
            if (pins()[0]->deliver(sample.get()) != S_OK)
                break;
            ++framesSent;
        }
    }

    static constexpr CLSID CLSID_GUID_NULL_CAMERA = {0x5D1E02FF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    VIDEO_STREAM_CONFIG_CAPS caps_{};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// A microphone offering 16-bit PCM (44,100 Hz stereo until a format is set) that records the buffers it is
// asked to use; it sends nothing.
class ToneMicrophone final : public FilterBase, public IAMStreamConfig, public IAMBufferNegotiation {
public:
    static ToneMicrophone* create() { return new ToneMicrophone(); }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IAMStreamConfig)
            return comHandOut(static_cast<IAMStreamConfig*>(this), object);
        if (iid == IID_IAMBufferNegotiation)
            return comHandOut(static_cast<IAMBufferNegotiation*>(this), object);
        return FilterBase::QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return FilterBase::AddRef(); }
    uint32_t Release() override { return FilterBase::Release(); }

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override
    {
        const WAVEFORMATEX* wave = type != nullptr ? formatAs<WAVEFORMATEX>(*type) : nullptr;
        if (wave == nullptr || wave->wBitsPerSample != 16)
            return VFW_E_INVALIDMEDIATYPE;
        rate = wave->nSamplesPerSec;
        channels = wave->nChannels;
        return S_OK;
    }
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override
    {
        *type = createMediaType(MediaType::pcm(rate, channels).get());
        return S_OK;
    }
    HRESULT GetNumberOfCapabilities(int32_t* count, int32_t* size) override
    {
        *count = 0;
        *size = 0;
        return S_OK;
    }
    HRESULT GetStreamCaps(int32_t, AM_MEDIA_TYPE**, uint8_t*) override { return E_INVALIDARG; }
    HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) override
    {
        suggested = *properties;
        ++suggestions;
        return S_OK;
    }
    HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) override
    {
        *properties = suggested;
        return S_OK;
    }
    std::vector<MediaType> outputTypes(PinBase&) override { return {MediaType::pcm(rate, channels)}; }

    uint32_t rate = 44100;
    uint16_t channels = 2;
    ALLOCATOR_PROPERTIES suggested{};
    int suggestions = 0;

private:
    ToneMicrophone() : FilterBase(CLSID_GUID_NULL_MICROPHONE, AM_FILTER_MISC_FLAGS_IS_SOURCE)
    {
        addPin(PINDIR_OUTPUT, L"Capture");
    }
    ~ToneMicrophone() override = default;
    static constexpr CLSID CLSID_GUID_NULL_MICROPHONE = {0x5D1E02FF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
};

// Registers devices for as long as it lives.
class CaptureDeviceScope {
public:
    CaptureDeviceScope() = default;
    ~CaptureDeviceScope()
    {
        for (uint32_t cookie : cookies_)
            unregisterCaptureDevice(cookie);
    }
    CaptureDeviceScope(const CaptureDeviceScope&) = delete;
    CaptureDeviceScope& operator=(const CaptureDeviceScope&) = delete;

    // A camera (bindable) or a device that refuses to bind (camera null); made is where a bound camera goes.
    void add(const GUID& category, const std::wstring& name, const std::wstring& displayName,
             std::function<PatternCamera*()> make)
    {
        uint32_t cookie = 0;
        registerCaptureDevice(category, name.c_str(), displayName.c_str(),
                              [make, name, this](IBaseFilter** filter) -> HRESULT {
                                  PatternCamera* camera = make ? make() : nullptr;
                                  if (camera == nullptr)
                                      return E_FAIL;
                                  bound.push_back(camera);
                                  boundNames.push_back(name);
                                  *filter = camera;
                                  return S_OK;
                              },
                              &cookie);
        cookies_.push_back(cookie);
    }
    // A microphone; made is where the bound one goes.
    void addMicrophone(const std::wstring& name, const std::wstring& displayName, ToneMicrophone** made)
    {
        uint32_t cookie = 0;
        registerCaptureDevice(CLSID_AudioInputDeviceCategory, name.c_str(), displayName.c_str(),
                              [made](IBaseFilter** filter) -> HRESULT {
                                  ToneMicrophone* microphone = ToneMicrophone::create();
                                  *made = microphone;
                                  *filter = microphone;
                                  return S_OK;
                              },
                              &cookie);
        cookies_.push_back(cookie);
    }
    // The cameras bound so far (not counted; they live while the graph holds them).
    std::vector<PatternCamera*> bound;
    std::vector<std::wstring> boundNames;

private:
    std::vector<uint32_t> cookies_;
};

// The browser's settings a test hands its players, holding the capture settings of device texts as the
// settings file does ("Capture.<device>.<value>", binary values in hexadecimal).
class CaptureSettingsStore {
public:
    const Poco::Util::AbstractConfiguration* get() const { return settings_.get(); }
    void set(const std::string& device, const std::string& value, const std::string& text)
    {
        settings_->setString("Capture." + device + "." + value, text);
    }
    void setBytes(const std::string& device, const std::string& value, const std::vector<uint8_t>& bytes)
    {
        std::string digits;
        char pair[3];
        for (const uint8_t byte : bytes) {
            std::snprintf(pair, sizeof pair, "%02X", byte);
            digits += pair;
        }
        set(device, value, digits);
    }
    void remove(const std::string& device, const std::string& value)
    {
        settings_->remove("Capture." + device + "." + value);
    }

private:
    Poco::AutoPtr<Poco::Util::MapConfiguration> settings_{new Poco::Util::MapConfiguration};
};

}  // namespace testsupport
