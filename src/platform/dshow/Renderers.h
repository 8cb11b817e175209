#pragma once
// The layer's renderers. Nothing is shown or heard on a server: the video renderer takes frames at the
// graph clock's pace and keeps the last one; the audio renderer plays sound at the clock's pace into a
// sound device of its own (mixed, not heard), at its volume and balance. Each tells the graph EC_COMPLETE
// when its stream ends while it runs.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/ComRef.h"
#include "platform/dshow/FilterBase.h"
#include "platform/dsound/DSound.h"

class RendererBase : public FilterBase {
public:
    HRESULT onReceive(PinBase& pin, IMediaSample* sample) override;
    HRESULT onEndOfStream(PinBase& pin) override;

    // Called, without the filter's lock, each time the input's stream ends while the filter is not stopped.
    void setEndHook(std::function<void()> hook);
    // Whether the input is connected and its stream has ended since the filter last stopped.
    bool inputEnded() const;
    bool inputConnected() const { return input_.isConnected(); }
    // A renderer without the clock takes each sample once it runs, as fast as the stream comes.
    void setClocked(bool clocked);

protected:
    RendererBase(const CLSID& clsid, const wchar_t* pinName);
    void onStateChange(FILTER_STATE from, FILTER_STATE to) override;
    // Called with the state lock held when a sample is due.
    virtual void present(IMediaSample* sample) = 0;
    // Called with the state lock held for the first sample that arrives while paused, so that a paused
    // graph shows its first frame; nothing by default.
    virtual void onReceiveFirstSample(IMediaSample*) {}
    // With the state lock held: waits while paused and, with the clock, until the sample's start time
    // comes; false when the filter stopped meanwhile.
    bool waitUntilDue(std::unique_lock<std::mutex>& hold, IMediaSample* sample);

    PinBase& input_;

private:
    bool endOfStream_ = false;
    bool firstShown_ = false;
    bool clocked_ = true;
    std::function<void()> endHook_;
};

class VideoRenderer final : public RendererBase, public IVMRFilterConfig9, public IBasicVideo, public IVideoWindow {
public:
    static HRESULT create(IUnknown* outer, REFIID iid, void** object);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override { return RendererBase::AddRef(); }
    uint32_t Release() override { return RendererBase::Release(); }

    HRESULT SetNumberOfStreams(uint32_t streams) override;
    HRESULT GetNumberOfStreams(uint32_t* streams) override;
    HRESULT SetRenderingMode(uint32_t mode) override;
    HRESULT GetVideoSize(int32_t* width, int32_t* height) override;
    HRESULT get_AvgTimePerFrame(double* seconds) override;
    HRESULT get_Visible(int32_t* visible) override;
    HRESULT put_Visible(int32_t visible) override;
    HRESULT put_Owner(OAHWND owner) override;

    HRESULT checkInput(PinBase& pin, const AM_MEDIA_TYPE& type) override;

    // Start times of the frames presented, at most kKeptTimes of them.
    std::vector<REFERENCE_TIME> presentedTimes() const;
    std::vector<uint8_t> lastFrame() const;
    static constexpr size_t kKeptTimes = 100000;

private:
    VideoRenderer();
    ~VideoRenderer() override = default;
    void present(IMediaSample* sample) override;

    uint32_t streams_ = 1;
    int32_t visible_ = -1;
    std::vector<REFERENCE_TIME> presented_;
    std::vector<uint8_t> lastFrame_;
};

class AudioRenderer final : public RendererBase, public IBasicAudio, public IAMDirectSound {
public:
    static HRESULT create(IUnknown* outer, REFIID iid, void** object);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override { return RendererBase::AddRef(); }
    uint32_t Release() override { return RendererBase::Release(); }

    HRESULT put_Volume(int32_t volume) override;
    HRESULT get_Volume(int32_t* volume) override;
    HRESULT put_Balance(int32_t balance) override;
    HRESULT get_Balance(int32_t* balance) override;

    HRESULT GetDirectSoundInterface(IDirectSound8** device) override;
    HRESULT GetSecondaryBufferInterface(IDirectSoundBuffer** buffer) override;

    HRESULT checkInput(PinBase& pin, const AM_MEDIA_TYPE& type) override;

private:
    AudioRenderer();
    ~AudioRenderer() override = default;
    void present(IMediaSample* sample) override;
    void onStateChange(FILTER_STATE from, FILTER_STATE to) override;
    // State lock held: the device and a looping buffer of a second of the input's format.
    bool openOutput();
    void applyLevels();

    int32_t volume_ = 0;
    int32_t balance_ = 0;
    ComRef<IDirectSound8> sound_;
    ComRef<IDirectSoundBuffer> output_;
    uint32_t outputBytes_ = 0;
    uint32_t writeAt_ = 0;
    bool started_ = false;
};
