#include "media/movie/DSPlayerSampleGrabber.h"

#include "media/movie/DSPlayer.h"

HRESULT DSPlayerSampleGrabber::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_ISampleGrabberCB) {
        *object = static_cast<ISampleGrabberCB*>(this);
        owner_.AddRef();
        return S_OK;
    }
    return owner_.QueryInterface(iid, object);
}

uint32_t DSPlayerSampleGrabber::AddRef() { return owner_.AddRef(); }

uint32_t DSPlayerSampleGrabber::Release() { return owner_.Release(); }

HRESULT DSPlayerSampleGrabber::SampleCB(double time, IMediaSample* sample) { return owner_.onSample(time, sample); }

HRESULT DSPlayerSampleGrabber::BufferCB(double time, uint8_t* buffer, int32_t length)
{
    return owner_.onSampleBuffer(time, buffer, length);
}
