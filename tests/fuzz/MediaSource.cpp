// Bytes as a movie through the container source and the decoder into sample grabbers that stop after their
// first frame: any bytes end in an answer, within the frame cap, with no open besides the input.
#include "MediaFuzz.h"

#include "platform/dshow/FilterBase.h"

#include <cstddef>
#include <cstdint>

int fuzzMediaSource(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzsupport::FuzzGraph graph(data, size);
    IGraphBuilder* builder = graph.builder.get();
    IBaseFilter* source = nullptr;
    if (FAILED(builder->AddSourceFilter(fuzzsupport::kFuzzMediaName, L"source", &source)))
        return 0;
    ComRef<IBaseFilter> held;
    held.assign(source);
    source->Release();
    for (const ComRef<IPin>& pin : filterPins(source)) {
        AM_MEDIA_TYPE offered{};
        IEnumMediaTypes* types = nullptr;
        AM_MEDIA_TYPE* first = nullptr;
        if (SUCCEEDED(pin.get()->EnumMediaTypes(&types)) && types->Next(1, &first, nullptr) == S_OK) {
            offered.majortype = first->majortype;
            freeMediaType(*first);
            CoTaskMemFree(first);
        }
        if (types != nullptr)
            types->Release();
        void* created = nullptr;
        if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &created)))
            continue;
        ComRef<IBaseFilter> grabber;
        grabber.assign(static_cast<IBaseFilter*>(created));
        static_cast<IBaseFilter*>(created)->Release();
        ComRef<ISampleGrabber> control = comQuery<ISampleGrabber>(grabber.get(), IID_ISampleGrabber);
        AM_MEDIA_TYPE wanted{};
        wanted.majortype = offered.majortype;
        wanted.subtype = offered.majortype == MEDIATYPE_Video ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_PCM;
        control.get()->SetMediaType(&wanted);
        control.get()->SetOneShot(1);
        builder->AddFilter(grabber.get(), L"grabber");
        IPin* in = nullptr;
        for (const ComRef<IPin>& candidate : filterPins(grabber.get())) {
            PIN_DIRECTION direction = PINDIR_OUTPUT;
            candidate.get()->QueryDirection(&direction);
            if (direction == PINDIR_INPUT)
                in = candidate.get();
        }
        if (in != nullptr)
            builder->Connect(pin.get(), in);
    }
    ComRef<IMediaControl> control = comQuery<IMediaControl>(builder, IID_IMediaControl);
    ComRef<IMediaEventEx> events = comQuery<IMediaEventEx>(builder, IID_IMediaEventEx);
    if (SUCCEEDED(control.get()->Run())) {
        int32_t code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (events.get()->GetEvent(&code, &p1, &p2, 5000) == S_OK) {
            events.get()->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE)
                break;
        }
        control.get()->Stop();
    }
    fuzzsupport::check(graph.host->refused == 0, "the source opened a second file");
    return 0;
}
