#include "platform/dshow/PatternCapture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/dshow/CaptureDevices.h"
#include "platform/dshow/FilterBase.h"
#include "platform/dshow/MediaType.h"

namespace {

constexpr CLSID CLSID_PatternCapture = {0x5D1E0301, 0x7E1F, 0x4C2B, {0x91, 0x6D, 0x2F, 0x0A, 0x5B, 0x3E, 0x10, 0x01}};
constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
constexpr int32_t kDefaultFramesPerSecond = 15;
constexpr int32_t kBars = 8;
constexpr uint32_t kBandColour = 0x808080;
constexpr uint32_t kBarColours[kBars] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                         0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};

class PatternCaptureFilter final : public FilterBase, public IAMStreamConfig {
public:
    explicit PatternCaptureFilter(const PatternCaptureLimits& limits)
        : FilterBase(CLSID_PatternCapture, AM_FILTER_MISC_FLAGS_IS_SOURCE)
    {
        const int32_t maxWidth = std::max(limits.maxWidth, kPatternCaptureMinSide);
        const int32_t maxHeight = std::max(limits.maxHeight, kPatternCaptureMinSide);
        const int32_t fastest = std::clamp(limits.maxFramesPerSecond, 1, 1000);
        caps_.guid = FORMAT_VideoInfo;
        caps_.MinOutputSize = {kPatternCaptureMinSide, kPatternCaptureMinSide};
        caps_.MaxOutputSize = {maxWidth, maxHeight};
        caps_.OutputGranularityX = kPatternCaptureStep;
        caps_.OutputGranularityY = kPatternCaptureStep;
        caps_.MinFrameInterval = kUnitsPerSecond / fastest;
        caps_.MaxFrameInterval = kUnitsPerSecond;
        width_ = std::min(kDefaultWidth, maxWidth);
        height_ = std::min(kDefaultHeight, maxHeight);
        frameTime_ = std::max<REFERENCE_TIME>(kUnitsPerSecond / kDefaultFramesPerSecond, caps_.MinFrameInterval);
        addPin(PINDIR_OUTPUT, L"Capture");
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IAMStreamConfig && object != nullptr)
            return comHandOut(static_cast<IAMStreamConfig*>(this), object);
        return FilterBase::QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return FilterBase::AddRef(); }
    uint32_t Release() override { return FilterBase::Release(); }

    // Sizes within the capabilities; a frame time below the shortest is taken as the shortest, 0 keeps it.
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override
    {
        const VIDEOINFOHEADER* info = type != nullptr ? formatAs<VIDEOINFOHEADER>(*type) : nullptr;
        if (info == nullptr || type->majortype != MEDIATYPE_Video ||
            (type->subtype != MEDIASUBTYPE_RGB32 && type->subtype != GUID_NULL))
            return VFW_E_INVALIDMEDIATYPE;
        const int32_t width = info->bmiHeader.biWidth;
        const int32_t height = std::abs(info->bmiHeader.biHeight);
        if (width < caps_.MinOutputSize.cx || width > caps_.MaxOutputSize.cx || height < caps_.MinOutputSize.cy ||
            height > caps_.MaxOutputSize.cy)
            return VFW_E_INVALIDMEDIATYPE;
        std::lock_guard<std::mutex> hold(stateLock_);
        if (state_ != State_Stopped || pins()[0]->isConnected())
            return VFW_E_WRONG_STATE;
        width_ = width;
        height_ = height;
        if (info->AvgTimePerFrame > 0)
            frameTime_ = std::clamp(info->AvgTimePerFrame, caps_.MinFrameInterval, caps_.MaxFrameInterval);
        return S_OK;
    }
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override
    {
        if (type == nullptr)
            return E_POINTER;
        *type = createMediaType(currentType().get());
        return *type != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetNumberOfCapabilities(int32_t* count, int32_t* size) override
    {
        if (count == nullptr || size == nullptr)
            return E_POINTER;
        *count = 1;
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    HRESULT GetStreamCaps(int32_t index, AM_MEDIA_TYPE** type, uint8_t* caps) override
    {
        if (type == nullptr || caps == nullptr)
            return E_POINTER;
        if (index != 0)
            return S_FALSE;
        std::memcpy(caps, &caps_, sizeof caps_);
        return GetFormat(type);
    }

    std::vector<MediaType> outputTypes(PinBase&) override { return {currentType()}; }

    HRESULT Run(REFERENCE_TIME start) override
    {
        const HRESULT hr = FilterBase::Run(start);
        if (SUCCEEDED(hr) && !thread_.joinable()) {
            stopping_ = false;
            thread_ = std::thread([this] { push(); });
        }
        return hr;
    }
    HRESULT Stop() override
    {
        const HRESULT hr = FilterBase::Stop();
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        nextFrame_ = 0;
        return hr;
    }

private:
    ~PatternCaptureFilter() override { Stop(); }

    MediaType currentType() const
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        return MediaType::video(MEDIASUBTYPE_RGB32, width_, height_, frameTime_);
    }

    // One frame at a time, stamped with its place in the stream; the downstream renderer holds each until
    // its time comes, and a stopped or refused delivery ends the thread.
    void push()
    {
        int32_t width = 0;
        int32_t height = 0;
        REFERENCE_TIME frameTime = 0;
        {
            std::lock_guard<std::mutex> hold(stateLock_);
            width = width_;
            height = height_;
            frameTime = frameTime_;
        }
        std::vector<uint32_t> row(static_cast<size_t>(width));
        const size_t rowBytes = row.size() * 4;
        while (!stopping_) {
            ComRef<MediaSample> sample = MediaSample::create(rowBytes * static_cast<size_t>(height));
            if (!sample)
                break;
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t rgb = patternCaptureColour(x, width, nextFrame_);
                // Little-endian BGRA, opaque.
                row[static_cast<size_t>(x)] = 0xFF000000u | rgb;
            }
            uint8_t* bytes = sample.get()->bytes().data();
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(bytes + static_cast<size_t>(y) * rowBytes, row.data(), rowBytes);
            sample.get()->hasTime = true;
            sample.get()->start = nextFrame_ * frameTime;
            sample.get()->end = sample.get()->start + frameTime;
            if (pins()[0]->deliver(sample.get()) != S_OK)
                break;
            ++nextFrame_;
        }
    }

    VIDEO_STREAM_CONFIG_CAPS caps_{};
    int32_t width_ = kDefaultWidth;
    int32_t height_ = kDefaultHeight;
    REFERENCE_TIME frameTime_ = kUnitsPerSecond / kDefaultFramesPerSecond;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int64_t nextFrame_ = 0;
};

struct PatternOffer {
    uint32_t cookie = 0;
    ~PatternOffer()
    {
        if (cookie != 0)
            unregisterCaptureDevice(cookie);
    }
};

}  // namespace

uint32_t patternCaptureColour(int32_t x, int32_t width, int64_t frame)
{
    if (width <= 0 || x < 0 || x >= width)
        return 0;
    const int64_t bar = int64_t{x} * kBars / width;
    return bar == frame % kBars ? kBandColour : kBarColours[bar];
}

std::shared_ptr<void> offerPatternCapture(const PatternCaptureLimits& limits)
{
    static std::mutex lock;
    static std::weak_ptr<PatternOffer> current;
    std::lock_guard<std::mutex> hold(lock);
    if (std::shared_ptr<PatternOffer> held = current.lock())
        return held;
    auto offer = std::make_shared<PatternOffer>();
    const PatternCaptureLimits taken = limits;
    const HRESULT hr = registerCaptureDevice(
        CLSID_VideoInputDeviceCategory, kPatternCaptureName, kPatternCaptureDisplayName,
        [taken](IBaseFilter** filter) -> HRESULT {
            auto* made = new (std::nothrow) PatternCaptureFilter(taken);
            if (made == nullptr)
                return E_OUTOFMEMORY;
            *filter = made;
            return S_OK;
        },
        &offer->cookie);
    if (FAILED(hr))
        return nullptr;
    current = offer;
    return offer;
}
