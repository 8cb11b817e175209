#pragma once
// The container source: reads a movie through libavformat from a stream the graph's host opened (none of
// the library's own protocols, no nested opens), offers one output pin per video and audio stream with
// compressed packets, and pushes them from its streaming thread while the graph runs or is paused.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/FilterBase.h"

struct AVFormatContext;
struct AVIOContext;
struct FFmpegApi;

class MediaSourceFilter final : public FilterBase, public IFileSourceFilter, public FixedRateSeeking {
public:
    // clsid: the id the filter answers with (the layer registers it under several).
    static HRESULT create(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override { return FilterBase::AddRef(); }
    uint32_t Release() override { return FilterBase::Release(); }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    HRESULT Load(const wchar_t* fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(wchar_t** fileName, AM_MEDIA_TYPE* type) override;

    HRESULT GetCapabilities(uint32_t* capabilities) override;
    HRESULT CheckCapabilities(uint32_t* capabilities) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetCurrentPosition(int64_t* position) override;
    HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) override;

    std::vector<MediaType> outputTypes(PinBase& pin) override;

private:
    MediaSourceFilter(const CLSID& clsid, const FFmpegApi& api);
    ~MediaSourceFilter() override;

    void startStreaming();
    void stopStreaming();
    void stream();
    void close();

    const FFmpegApi& api_;
    ComRef<IStream> input_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    std::wstring fileName_;
    struct Output {
        int streamIndex;
        PinBase* pin;
        MediaType type;
    };
    std::vector<Output> outputs_;
    int64_t duration_ = 0;
    int64_t startPosition_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// The bytes a MediaPacketFormat with its codec bytes takes.
uint32_t mediaPacketFormatBytes(const MediaPacketFormat& format);
