#pragma once
// The sample grabber: passes samples of the type it was given from its input to its output, showing each
// to a callback and keeping a copy of the last when asked.

#include <cstdint>
#include <vector>

#include "platform/dshow/FilterBase.h"

class SampleGrabberFilter final : public FilterBase, public ISampleGrabber {
public:
    static HRESULT create(IUnknown* outer, REFIID iid, void** object);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override { return FilterBase::AddRef(); }
    uint32_t Release() override { return FilterBase::Release(); }

    HRESULT SetOneShot(int32_t oneShot) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT SetBufferSamples(int32_t buffer) override;
    HRESULT GetCurrentBuffer(int32_t* size, int32_t* buffer) override;
    HRESULT GetCurrentSample(IMediaSample** sample) override;
    HRESULT SetCallback(ISampleGrabberCB* callback, int32_t which) override;

    HRESULT checkInput(PinBase& pin, const AM_MEDIA_TYPE& type) override;
    std::vector<MediaType> outputTypes(PinBase& pin) override;
    HRESULT onReceive(PinBase& pin, IMediaSample* sample) override;
    HRESULT onEndOfStream(PinBase& pin) override;

private:
    SampleGrabberFilter();
    ~SampleGrabberFilter() override = default;
    void onStateChange(FILTER_STATE from, FILTER_STATE to) override;

    PinBase& input_;
    PinBase& output_;
    std::mutex lock_;
    MediaType wanted_;
    bool oneShot_ = false;
    bool buffer_ = false;
    bool done_ = false;
    ComRef<ISampleGrabberCB> callback_;
    int32_t which_ = 0;
    std::vector<uint8_t> buffered_;
    bool hasBuffer_ = false;
};
