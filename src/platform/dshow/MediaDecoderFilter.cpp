/*
 * Decodes compressed packets with FFmpeg between one input pin and one output pin. Connecting the
 * input opens the codec from the packet format block, and until then the output has no types to
 * offer. A received sample is copied into an AVPacket and sent to the codec; the frames that come
 * out are converted by swscale or swresample to the connected format and delivered before the call
 * returns. decodeLock_ keeps connecting, disconnecting, decoding and draining apart, while a start
 * from stopped just leaves a flag for the next packet.
 */
#include "platform/dshow/MediaDecoderFilter.h"

#include "platform/com/ComClassTable.h"

#include "platform/ffmpeg/FFmpegApi.h"

#include <cstring>
#include <new>

namespace {

// The codec's time base equals the sample time unit, so sample times go in as pts and come back
// out without rescaling.
constexpr AVRational kUnitBase{1, static_cast<int>(kUnitsPerSecond)};
constexpr uint16_t kMaxChannels = 8;

// The result points into the type's own format block and lives no longer than it. The codec's
// extra bytes follow the struct directly, so with 40 of them the block must be at least 40 bytes
// longer than the struct.
const MediaPacketFormat* packetFormat(const AM_MEDIA_TYPE& type)
{
    if (type.subtype != MEDIASUBTYPE_MediaPacket || type.formattype != FORMAT_MediaPacket)
        return nullptr;
    const MediaPacketFormat* head = formatAs<MediaPacketFormat>(type);
    return head != nullptr && type.cbFormat >= sizeof(MediaPacketFormat) + head->extraBytes ? head : nullptr;
}

// Windows RGB keeps blue first in memory, hence the BGR formats. YV12 falls through to YUV420P,
// which differs just in the order of its chroma planes; deliverVideo swaps those.
AVPixelFormat pixelFormatOf(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_RGB32)
        return AV_PIX_FMT_BGRA;
    if (subtype == MEDIASUBTYPE_RGB24)
        return AV_PIX_FMT_BGR24;
    if (subtype == MEDIASUBTYPE_YUY2)
        return AV_PIX_FMT_YUYV422;
    return AV_PIX_FMT_YUV420P;
}

}  // namespace

MediaDecoderFilter::MediaDecoderFilter(const CLSID& clsid, const FFmpegApi& api)
    : FilterBase(clsid, 0), api_(api), input_(addPin(PINDIR_INPUT, L"In")), output_(addPin(PINDIR_OUTPUT, L"Out"))
{
}

MediaDecoderFilter::~MediaDecoderFilter() { closeCodec(); }

HRESULT MediaDecoderFilter::create(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object)
{
    const FFmpegApi* api = ffmpegApi();
    if (api == nullptr)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return handOutCreated(new (std::nothrow) MediaDecoderFilter(clsid, *api), outer, iid, object);
}

HRESULT MediaDecoderFilter::checkInput(PinBase&, const AM_MEDIA_TYPE& type)
{
    const MediaPacketFormat* head = packetFormat(type);
    if (head == nullptr || api_.avcodec_find_decoder(static_cast<AVCodecID>(head->codecId)) == nullptr)
        return VFW_E_INVALIDMEDIATYPE;
    if (type.majortype == MEDIATYPE_Video) {
        ComRef<IGraphHost> host = graphHost();
        // Without a host the cap is 0, which refuses all video. RGB32 is the largest output
        // format, so testing it covers the others: 1920 x 1080 needs 8,294,400 bytes.
        const uint64_t cap = host ? host.get()->MaxFrameBytes() : 0;
        // A frame past the owner's cap is refused before a buffer exists.
        if (head->width <= 0 || head->height <= 0 ||
            MediaType::frameBytes(MEDIASUBTYPE_RGB32, head->width, head->height) > cap)
            return VFW_E_UNSUPPORTED_STREAM;
        return S_OK;
    }
    // openCodec casts both numbers to unsigned types and deliverAudio divides by the rate, so zero
    // and negative values must stop here.
    return type.majortype == MEDIATYPE_Audio && head->sampleRate > 0 && head->channels > 0
               ? S_OK
               : VFW_E_INVALIDMEDIATYPE;
}

std::vector<MediaType> MediaDecoderFilter::outputTypes(PinBase&)
{
    if (codec_ == nullptr)
        return {};
    if (!video_)
        return {MediaType::pcm(sampleRate_, channels_)};
    // At 30000/1001 frames a second and 10,000,000 units a second this gives 333,667. An unknown
    // rate gives 0 and keeps a zero divisor out of av_rescale.
    const REFERENCE_TIME frameTime =
        codec_->framerate.num > 0 ? api_.av_rescale(kUnitsPerSecond, codec_->framerate.den, codec_->framerate.num) : 0;
    return {MediaType::video(MEDIASUBTYPE_YV12, width_, height_, frameTime),
            MediaType::video(MEDIASUBTYPE_YUY2, width_, height_, frameTime),
            MediaType::video(MEDIASUBTYPE_RGB32, width_, height_, frameTime),
            MediaType::video(MEDIASUBTYPE_RGB24, width_, height_, frameTime)};
}

HRESULT MediaDecoderFilter::onConnected(PinBase& pin)
{
    if (&pin != &input_)
        return S_OK;
    std::lock_guard<std::mutex> hold(decodeLock_);
    return openCodec(pin.connectionType().get());
}

void MediaDecoderFilter::onDisconnected(PinBase& pin)
{
    if (&pin != &input_)
        return;
    // Waits for a packet still being decoded before the codec is freed; a later packet finds
    // codec_ null and is refused.
    std::lock_guard<std::mutex> hold(decodeLock_);
    closeCodec();
}

// On return codec_ is either null or fully opened, since the failure paths end in closeCodec.
// outputTypes and onReceive rely on this when they test the pointer alone.
HRESULT MediaDecoderFilter::openCodec(const AM_MEDIA_TYPE& type)
{
    closeCodec();
    const MediaPacketFormat* head = packetFormat(type);
    const AVCodec* decoder = head != nullptr ? api_.avcodec_find_decoder(static_cast<AVCodecID>(head->codecId)) : nullptr;
    if (decoder == nullptr)
        return VFW_E_INVALIDMEDIATYPE;
    codec_ = api_.avcodec_alloc_context3(decoder);
    frame_ = api_.av_frame_alloc();
    if (codec_ == nullptr || frame_ == nullptr) {
        closeCodec();
        return E_OUTOFMEMORY;
    }
    video_ = type.majortype == MEDIATYPE_Video;
    codec_->codec_tag = static_cast<unsigned>(head->codecTag);
    codec_->width = head->width;
    codec_->height = head->height;
    codec_->sample_rate = head->sampleRate;
    codec_->block_align = head->blockAlign;
    codec_->bits_per_coded_sample = head->bitsPerCodedSample;
    codec_->bit_rate = head->bitRate;
    codec_->pkt_timebase = kUnitBase;
    // One thread keeps the decoding on the thread that delivers the packet.
    codec_->thread_count = 1;
    if (video_)
        codec_->pix_fmt = static_cast<AVPixelFormat>(head->pixelFormat);
    else
        codec_->sample_fmt = static_cast<AVSampleFormat>(head->sampleFormat);
    if (!video_)
        api_.av_channel_layout_default(&codec_->ch_layout, head->channels);
    if (head->extraBytes != 0) {
        // FFmpeg's readers may run past the end of the data, so zeroed padding follows it, while
        // extradata_size counts the real bytes alone. The memory must come from FFmpeg's allocator
        // because avcodec_free_context frees it.
        codec_->extradata = static_cast<uint8_t*>(api_.av_mallocz(head->extraBytes + AV_INPUT_BUFFER_PADDING_SIZE));
        if (codec_->extradata == nullptr) {
            closeCodec();
            return E_OUTOFMEMORY;
        }
        std::memcpy(codec_->extradata, reinterpret_cast<const uint8_t*>(head + 1), head->extraBytes);
        codec_->extradata_size = static_cast<int>(head->extraBytes);
    }
    ComRef<IGraphHost> host = graphHost();
    const uint64_t cap = host ? host.get()->MaxFrameBytes() : 0;
    // The bitstream can state another size than the format block checkInput saw, so the codec gets
    // the limit too, at 4 bytes a pixel: a cap of 33,554,432 bytes allows 8,388,608 pixels.
    codec_->max_pixels = static_cast<int64_t>(std::min<uint64_t>(cap / 4, INT32_MAX));
    if (api_.avcodec_open2(codec_, decoder, nullptr) < 0) {
        closeCodec();
        return VFW_E_INVALIDMEDIATYPE;
    }
    width_ = head->width;
    height_ = head->height;
    sampleRate_ = static_cast<uint32_t>(head->sampleRate);
    // A 12-channel stream is offered as 8 channels; the resampler mixes it down.
    channels_ = static_cast<uint16_t>(std::min<int32_t>(head->channels, kMaxChannels));
    return S_OK;
}

// Also works on a filter that was never opened or only partly, as these calls accept null.
// sws_freeContext takes the pointer by value, so scaler_ is cleared by hand; the others clear
// theirs.
void MediaDecoderFilter::closeCodec()
{
    api_.avcodec_free_context(&codec_);
    api_.av_frame_free(&frame_);
    api_.sws_freeContext(scaler_);
    scaler_ = nullptr;
    api_.swr_free(&resampler_);
}

void MediaDecoderFilter::onStateChange(FILTER_STATE from, FILTER_STATE to)
{
    // The streaming thread may still be in a frame: the codec is flushed by the next packet.
    if (from == State_Stopped && to != State_Stopped)
        flushPending_ = true;
}

HRESULT MediaDecoderFilter::onReceive(PinBase&, IMediaSample* sample)
{
    // Held through delivery downstream as well, so a call made from there on this thread must not
    // come back to a method that takes this lock.
    std::lock_guard<std::mutex> hold(decodeLock_);
    if (codec_ == nullptr)
        return VFW_E_NOT_CONNECTED;
    // Must come before the packet is sent: it drops frames left from the previous run, and a codec
    // drained at end of stream takes no packets until it is flushed.
    if (std::exchange(flushPending_, false))
        api_.avcodec_flush_buffers(codec_);
    uint8_t* bytes = nullptr;
    sample->GetPointer(&bytes);
    const int32_t length = sample->GetActualDataLength();
    // The codec needs padding behind the data and may keep the packet after this call, so the
    // sample's bytes are copied. The free below accepts null, which lets one branch serve both
    // failures.
    AVPacket* packet = api_.av_packet_alloc();
    if (packet == nullptr || api_.av_new_packet(packet, length) < 0) {
        api_.av_packet_free(&packet);
        return E_OUTOFMEMORY;
    }
    if (length > 0)
        std::memcpy(packet->data, bytes, static_cast<size_t>(length));
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    // Set after av_new_packet, which resets these fields. A sample without a time leaves pts at
    // AV_NOPTS_VALUE.
    if (SUCCEEDED(sample->GetTime(&start, &end))) {
        packet->pts = start;
        packet->duration = end - start;
    }
    // A sample that is no sync point answers S_FALSE, which is also a success code, so SUCCEEDED
    // would mark every packet as a key frame.
    if (sample->IsSyncPoint() == S_OK)
        packet->flags |= AV_PKT_FLAG_KEY;
    const HRESULT hr = decode(packet);
    api_.av_packet_free(&packet);
    return hr;
}

HRESULT MediaDecoderFilter::onEndOfStream(PinBase&)
{
    {
        // Frames the codec still holds for reordering go out before the end-of-stream mark, and
        // the lock is released before that mark is passed on.
        std::lock_guard<std::mutex> hold(decodeLock_);
        if (codec_ != nullptr)
            decode(nullptr);
    }
    return output_.deliverEndOfStream();
}

HRESULT MediaDecoderFilter::decode(AVPacket* packet)
{
    // A packet the codec cannot take is skipped; the stream goes on.
    if (api_.avcodec_send_packet(codec_, packet) < 0 && packet != nullptr)
        return S_OK;
    for (;;) {
        // One packet may give no frame or several. A negative result covers both needing more
        // input and being fully drained, so it ends the loop without an error.
        const int got = api_.avcodec_receive_frame(codec_, frame_);
        if (got < 0)
            return S_OK;
        const HRESULT hr = video_ ? deliverVideo(*frame_) : deliverAudio(*frame_);
        api_.av_frame_unref(frame_);
        if (hr != S_OK && output_.isConnected())
            return hr;
    }
}

HRESULT MediaDecoderFilter::deliverVideo(AVFrame& frame)
{
    if (!output_.isConnected())
        return S_OK;
    // Frames that change size mid-stream are dropped: the connection holds one size.
    if (frame.width != width_ || frame.height != height_)
        return S_OK;
    const GUID& subtype = output_.connectionType().get().subtype;
    const AVPixelFormat target = pixelFormatOf(subtype);
    // Returns the same context while the sizes and formats stay equal and replaces it otherwise,
    // so a changed frame format or output subtype needs no other handling.
    scaler_ = api_.sws_getCachedContext(scaler_, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                   width_, height_, target, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr)
        return S_OK;
    ComRef<MediaSample> sample = MediaSample::create(MediaType::frameBytes(subtype, width_, height_));
    if (!sample)
        return E_OUTOFMEMORY;
    // Each plane of the sample: where its first row goes, the step between rows, bytes per row, rows.
    struct Plane {
        uint8_t* first;
        ptrdiff_t step;
        size_t rowBytes;
        int rows;
    };
    uint8_t* base = sample.get()->bytes().data();
    Plane layout[3] = {};
    int count = 1;
    if (subtype == MEDIASUBTYPE_YV12) {
        // Y, then V, then U planes; the converter's order is Y, U, V.
        const size_t luma = static_cast<size_t>(width_) * height_;
        // Odd sizes round up. A 5 x 3 frame has 15 luma bytes and two chroma planes of 3 x 2, so V
        // starts at 15 and U at 21.
        const size_t halfWidth = static_cast<size_t>((width_ + 1) / 2);
        const int halfHeight = (height_ + 1) / 2;
        const size_t chroma = halfWidth * halfHeight;
        const auto step = static_cast<ptrdiff_t>(halfWidth);
        layout[0] = {base, width_, static_cast<size_t>(width_), height_};
        layout[1] = {base + luma + chroma, step, halfWidth, halfHeight};
        layout[2] = {base + luma, step, halfWidth, halfHeight};
        count = 3;
    } else if (subtype == MEDIASUBTYPE_YUY2) {
        // Two pixels share 4 bytes, so a row 5 pixels wide takes 12.
        const size_t rowBytes = static_cast<size_t>((width_ + 1) / 2) * 4;
        layout[0] = {base, static_cast<ptrdiff_t>(rowBytes), rowBytes, height_};
    } else {
        // Bottom-up rows: start at the last row and step backwards.
        const auto pitch = static_cast<size_t>(MediaType::frameBytes(subtype, width_, 1));
        // With a pitch of 16 and 3 rows, the rows go to offsets 32, 16 and 0. The pitch is
        // unsigned, so it is cast before it is negated.
        layout[0] = {base + pitch * (height_ - 1), -static_cast<ptrdiff_t>(pitch), pitch, height_};
    }
    // The converter's vector stores run past a row's end: it writes into padded rows, copied out after.
    size_t offsets[3] = {};
    int strides[4] = {};
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        // Rounds up to a multiple of 64: 100 becomes 128, but 1920 stays 1920. The 64 bytes added
        // after each plane therefore take the overrun of its last row.
        strides[i] = static_cast<int>((layout[i].rowBytes + 63) & ~size_t(63));
        offsets[i] = total;
        total += static_cast<size_t>(strides[i]) * layout[i].rows + 64;
    }
    // Resizing can move the storage, so the plane pointers are made from the offsets afterwards.
    converted_.resize(total);
    uint8_t* planes[4] = {};
    for (int i = 0; i < count; ++i)
        planes[i] = converted_.data() + offsets[i];
    api_.sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides);
    for (int i = 0; i < count; ++i) {
        for (int y = 0; y < layout[i].rows; ++y)
            std::memcpy(layout[i].first + layout[i].step * y, planes[i] + static_cast<size_t>(strides[i]) * y,
                        layout[i].rowBytes);
    }
    const int64_t pts = frame.best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
        sample.get()->hasTime = true;
        sample.get()->start = pts;
        // At least one unit long, so a frame at 500 with no known duration ends at 501 rather than
        // where it starts.
        sample.get()->end = pts + std::max<int64_t>(frame.pkt_duration, 1);
    }
    return output_.deliver(sample.get());
}

HRESULT MediaDecoderFilter::deliverAudio(AVFrame& frame)
{
    if (!output_.isConnected() || frame.nb_samples <= 0)
        return S_OK;
    // A stream may change its layout mid-way: converting with the old one reads planes the frame lacks.
    if (resampler_ != nullptr && (frame.ch_layout.nb_channels != resamplerChannels_ ||
                                  frame.format != resamplerFormat_ || frame.sample_rate != resamplerRate_))
        api_.swr_free(&resampler_);
    // The resampler carries samples over between frames, so it is kept while the input stays the
    // same. Its output side is fixed to the connected rate and channel count.
    if (resampler_ == nullptr) {
        resamplerChannels_ = frame.ch_layout.nb_channels;
        resamplerFormat_ = frame.format;
        resamplerRate_ = frame.sample_rate;
        AVChannelLayout layout{};
        api_.av_channel_layout_default(&layout, channels_);
        const int made = api_.swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_S16, static_cast<int>(sampleRate_),
                                             &frame.ch_layout, static_cast<AVSampleFormat>(frame.format),
                                             frame.sample_rate, 0, nullptr);
        api_.av_channel_layout_uninit(&layout);
        // A failure drops this frame but not the stream; resampler_ is null again, so the next
        // frame makes a new attempt.
        if (made < 0 || api_.swr_init(resampler_) < 0) {
            api_.swr_free(&resampler_);
            return S_OK;
        }
    }
    // An upper bound that includes samples the resampler still holds, so the sample may be larger
    // than what gets written.
    const int capacity = api_.swr_get_out_samples(resampler_, frame.nb_samples);
    if (capacity <= 0)
        return S_OK;
    ComRef<MediaSample> sample = MediaSample::create(static_cast<size_t>(capacity) * channels_ * 2);
    if (!sample)
        return E_OUTOFMEMORY;
    uint8_t* out = sample.get()->bytes().data();
    // Interleaved output needs a single plane pointer. The input uses extended_data because planar
    // sound with more than 8 channels does not fit in the frame's data array.
    const int converted = api_.swr_convert(resampler_, &out, capacity, const_cast<const uint8_t**>(frame.extended_data),
                                      frame.nb_samples);
    if (converted <= 0)
        return S_OK;
    // Cuts the length to what was written: 1000 stereo samples are 4000 bytes, even if there was
    // room for 1024.
    sample.get()->actualLength = static_cast<size_t>(converted) * channels_ * 2;
    const int64_t pts = frame.best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
        sample.get()->hasTime = true;
        sample.get()->start = pts;
        // The end follows from the converted count: 1024 samples at 48000 Hz last 213,333 units.
        sample.get()->end = pts + api_.av_rescale(converted, kUnitsPerSecond, sampleRate_);
    }
    return output_.deliver(sample.get());
}
