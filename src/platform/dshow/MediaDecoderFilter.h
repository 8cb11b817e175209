#pragma once
// The decoder: takes the container source's packets and gives YV12, YUY2, RGB32 or RGB24 video frames or
// 16-bit PCM sound, decoding on the thread that delivers the packets (one per clip).

#include <mutex>
#include <vector>

#include "platform/dshow/FilterBase.h"

struct AVCodecContext;
struct FFmpegApi;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

class MediaDecoderFilter final : public FilterBase {
public:
    static HRESULT create(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);

    HRESULT checkInput(PinBase& pin, const AM_MEDIA_TYPE& type) override;
    std::vector<MediaType> outputTypes(PinBase& pin) override;
    HRESULT onConnected(PinBase& pin) override;
    void onDisconnected(PinBase& pin) override;
    HRESULT onReceive(PinBase& pin, IMediaSample* sample) override;
    HRESULT onEndOfStream(PinBase& pin) override;

private:
    MediaDecoderFilter(const CLSID& clsid, const FFmpegApi& api);
    ~MediaDecoderFilter() override;
    void onStateChange(FILTER_STATE from, FILTER_STATE to) override;

    HRESULT openCodec(const AM_MEDIA_TYPE& type);
    void closeCodec();
    // Sends packet (null to drain) and passes every frame on; the first failure of the filter behind.
    HRESULT decode(AVPacket* packet);
    HRESULT deliverVideo(AVFrame& frame);
    HRESULT deliverAudio(AVFrame& frame);

    const FFmpegApi& api_;
    PinBase& input_;
    PinBase& output_;
    std::mutex decodeLock_;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::vector<uint8_t> converted_;  // padded rows the scaler writes before they reach a sample
    SwrContext* resampler_ = nullptr;
    // What the resampler was made for: a frame of another layout, format or rate makes it anew.
    int resamplerChannels_ = 0;
    int resamplerFormat_ = -1;
    int resamplerRate_ = 0;
    bool video_ = false;
    bool flushPending_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t sampleRate_ = 0;
    uint16_t channels_ = 0;
};
