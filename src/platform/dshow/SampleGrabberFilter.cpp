#include "platform/dshow/SampleGrabberFilter.h"

#include "platform/com/ComClassTable.h"

#include <cstring>
#include <new>

SampleGrabberFilter::SampleGrabberFilter()
    : FilterBase(CLSID_SampleGrabber, 0), input_(addPin(PINDIR_INPUT, L"Input")),
      output_(addPin(PINDIR_OUTPUT, L"Output"))
{
}

HRESULT SampleGrabberFilter::create(IUnknown* outer, REFIID iid, void** object)
{
    return handOutCreated(new (std::nothrow) SampleGrabberFilter(), outer, iid, object);
}

HRESULT SampleGrabberFilter::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_ISampleGrabber)
        return comHandOut(static_cast<ISampleGrabber*>(this), object);
    return FilterBase::QueryInterface(iid, object);
}

HRESULT SampleGrabberFilter::SetOneShot(int32_t oneShot)
{
    std::lock_guard<std::mutex> hold(lock_);
    oneShot_ = oneShot != 0;
    return S_OK;
}

HRESULT SampleGrabberFilter::SetMediaType(const AM_MEDIA_TYPE* type)
{
    std::lock_guard<std::mutex> hold(lock_);
    wanted_ = type != nullptr ? MediaType(*type) : MediaType();
    return S_OK;
}

HRESULT SampleGrabberFilter::GetConnectedMediaType(AM_MEDIA_TYPE* type)
{
    if (type == nullptr)
        return E_POINTER;
    return input_.ConnectionMediaType(type);
}

HRESULT SampleGrabberFilter::SetBufferSamples(int32_t buffer)
{
    std::lock_guard<std::mutex> hold(lock_);
    buffer_ = buffer != 0;
    return S_OK;
}

HRESULT SampleGrabberFilter::GetCurrentBuffer(int32_t* size, int32_t* buffer)
{
    if (size == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (!hasBuffer_)
        return VFW_E_WRONG_STATE;
    if (buffer == nullptr) {
        *size = static_cast<int32_t>(buffered_.size());
        return S_OK;
    }
    if (*size < static_cast<int32_t>(buffered_.size()))
        return E_OUTOFMEMORY;
    std::memcpy(buffer, buffered_.data(), buffered_.size());
    *size = static_cast<int32_t>(buffered_.size());
    return S_OK;
}

HRESULT SampleGrabberFilter::GetCurrentSample(IMediaSample** sample)
{
    if (sample != nullptr)
        *sample = nullptr;
    return E_NOTIMPL;
}

HRESULT SampleGrabberFilter::SetCallback(ISampleGrabberCB* callback, int32_t which)
{
    if (which != 0 && which != 1)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    callback_.assign(callback);
    which_ = which;
    return S_OK;
}

HRESULT SampleGrabberFilter::checkInput(PinBase&, const AM_MEDIA_TYPE& type)
{
    std::lock_guard<std::mutex> hold(lock_);
    const AM_MEDIA_TYPE& wanted = wanted_.get();
    if (wanted.majortype != GUID_NULL && wanted.majortype != type.majortype)
        return VFW_E_INVALIDMEDIATYPE;
    if (wanted.subtype != GUID_NULL && wanted.subtype != type.subtype)
        return VFW_E_INVALIDMEDIATYPE;
    if (wanted.formattype != GUID_NULL && wanted.formattype != type.formattype)
        return VFW_E_INVALIDMEDIATYPE;
    return S_OK;
}

std::vector<MediaType> SampleGrabberFilter::outputTypes(PinBase&)
{
    if (!input_.isConnected())
        return {};
    return {input_.connectionType()};
}

HRESULT SampleGrabberFilter::onReceive(PinBase&, IMediaSample* sample)
{
    ComRef<ISampleGrabberCB> callback;
    int32_t which = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (done_)
            return S_FALSE;
        callback = callback_;
        which = which_;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    const double time = SUCCEEDED(sample->GetTime(&start, &end)) ? double(start) / kUnitsPerSecond : 0.0;
    uint8_t* bytes = nullptr;
    sample->GetPointer(&bytes);
    const int32_t length = sample->GetActualDataLength();
    if (callback) {
        if (which == 0)
            callback.get()->SampleCB(time, sample);
        else
            callback.get()->BufferCB(time, bytes, length);
    }
    bool oneShotDone = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (buffer_ && bytes != nullptr) {
            buffered_.assign(bytes, bytes + length);
            hasBuffer_ = true;
        }
        if (oneShot_)
            oneShotDone = done_ = true;
    }
    if (oneShotDone) {
        notifyGraph(EC_COMPLETE, S_OK, 0);
        return S_FALSE;
    }
    const HRESULT hr = output_.deliver(sample);
    // Without a filter behind it the grabber is where the stream ends.
    return hr == S_FALSE && !output_.isConnected() ? S_OK : hr;
}

void SampleGrabberFilter::onStateChange(FILTER_STATE from, FILTER_STATE to)
{
    // A one-shot grabber takes one sample per run.
    if (from == State_Stopped && to != State_Stopped) {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = false;
    }
}

HRESULT SampleGrabberFilter::onEndOfStream(PinBase&)
{
    // Without a filter behind it the grabber is where the stream ends, and it says so.
    if (!output_.isConnected()) {
        notifyGraph(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    return output_.deliverEndOfStream();
}
