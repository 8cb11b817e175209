// DSPlayer: capture devices registered with the movie layer, found by the device text and the user's
// capture settings, added to the graph with a fitting stream format and rendered.
#include "media/movie/DSPlayer.h"

#include "io/GReporter.h"
#include "io/GTrace.h"
#include "media/movie/CaptureSettings.h"
#include "media/movie/DirectShowUtils.h"
#include "platform/com/ComCreate.h"
#include "platform/com/IDispatch.h"
#include "platform/dshow/CaptureDevices.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

// Identifies the call in failure lines.
constexpr int32_t kSetFormatCall = 7;
constexpr int32_t kLoadFilterStateCall = 5;

// Asks the audio capture pin (or its filter) for buffers of 1,024 blocks of the format it now has.
void suggestAudioBuffers(IPin* pin, IBaseFilter* filter)
{
    // The pin is asked first, the filter only when the pin lacks the interface; setCaptureFormat
    // searches in the same order, so both normally reach the same configuration object.
    ComRef<IAMStreamConfig> config = comQuery<IAMStreamConfig>(pin, IID_IAMStreamConfig);
    if (!config)
        config = comQuery<IAMStreamConfig>(filter, IID_IAMStreamConfig);
    ComRef<IAMBufferNegotiation> negotiation = comQuery<IAMBufferNegotiation>(pin, IID_IAMBufferNegotiation);
    if (!negotiation)
        negotiation = comQuery<IAMBufferNegotiation>(filter, IID_IAMBufferNegotiation);
    // GetFormat allocates the type for the caller, so the path that gets past the next check must
    // end in deleteMediaType.
    AM_MEDIA_TYPE* type = nullptr;
    if (!config || !negotiation || FAILED(config.get()->GetFormat(&type)) || type == nullptr)
        return;
    if (type->formattype == FORMAT_WaveFormatEx && type->cbFormat >= sizeof(WAVEFORMATEX)) {
        // The cast relies on the size check above, since the format block may be shorter than a
        // WAVEFORMATEX.
        const int32_t align = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nBlockAlign;
        // The fields are buffer count, buffer size, alignment and prefix; -1 leaves the count to
        // the pin. For 16-bit mono, align is 2 and each buffer holds 2,048 bytes.
        const ALLOCATOR_PROPERTIES properties{-1, align * 1024, align, 0};
        negotiation.get()->SuggestAllocatorProperties(&properties);
    }
    deleteMediaType(type);
}

}  // namespace

void DSPlayer::reportCallFailure(HRESULT hr, int32_t call)
{
    // S_FALSE is silent because setCaptureFormat returns it for a device without a stream
    // configuration, which is no failure.
    if (hr == S_OK || hr == S_FALSE)
        return;
    GString errorText;
    getDirectShowErrorText(hr, errorText);
    // The session's reporter, or the developer trace without one: no reporter is shared between sessions.
    const GString line = GString::fromFormat(1024, L"%s(%d):DError : %s (%d %x) %s  \n", L"plugin/DirectShow/DSPlayer",
                                             call, L"Call failed", static_cast<int>(hr), static_cast<unsigned>(hr),
                                             errorText.text());
    if (reporter != nullptr)
        reporter->error(line.text());
    else
        traceLog("%S", line.text());
}

HRESULT DSPlayer::findCaptureDevice(const GUID& category, const wchar_t* text, ComRef<IMoniker>& moniker,
                                    ComRef<IBaseFilter>& filter)
{
    return findCaptureDeviceByText(category, text, moniker, filter);
}

// Each dimension is fitted on its own. With a minimum of 160, a maximum of 640 and a granularity
// of 16, a wanted 330 walks 160, 176 and so on to 320 and yields 320; 100 yields 160 and 800
// yields 640. Without a granularity, any value below the maximum yields the minimum.
bool DSPlayer::fitCaptureSize(const VIDEO_STREAM_CONFIG_CAPS& caps, SIZE& size, int32_t width, int32_t height)
{
    const auto fit = [](int32_t minimum, int32_t maximum, int32_t granularity, int32_t wanted) {
        int32_t value = minimum;
        if (wanted < minimum)
            return value;
        if (wanted >= maximum)
            return maximum;
        if (granularity > 0) {
            // 64 bits keep the sum from overflowing when the maximum lies near the top of the
            // 32-bit range.
            int64_t step = minimum;
            while (step < wanted && step <= maximum) {
                value = static_cast<int32_t>(step);
                step += granularity;
            }
            // The loop stops before storing a step equal to the wanted value, so an exact hit is
            // taken here; otherwise 320 would come out as 304 in the example above.
            if (step == wanted)
                value = wanted;
        }
        return value;
    };
    size.cx = fit(caps.MinOutputSize.cx, caps.MaxOutputSize.cx, caps.OutputGranularityX, width);
    size.cy = fit(caps.MinOutputSize.cy, caps.MaxOutputSize.cy, caps.OutputGranularityY, height);
    // Tests the wanted values, not the fitted ones: 330 in a range of 160 to 640 counts as within
    // although the size was rounded down to 320.
    return width >= caps.MinOutputSize.cx && width <= caps.MaxOutputSize.cx && height >= caps.MinOutputSize.cy &&
           height <= caps.MaxOutputSize.cy;
}

bool DSPlayer::captureFormatBetter(const BITMAPINFOHEADER& candidate, const BITMAPINFOHEADER& current)
{
    // A negative height marks a top-down bitmap, so only the magnitude counts. Widening first
    // keeps the smallest 32-bit value from overflowing in abs.
    const int64_t candidateHeight = std::abs(static_cast<int64_t>(candidate.biHeight));
    const int64_t currentHeight = std::abs(static_cast<int64_t>(current.biHeight));
    // A gain in one dimension is enough, even when the other shrinks: 800x400 beats 640x480.
    if (candidate.biWidth > current.biWidth || candidateHeight > currentHeight)
        return true;
    if (candidate.biWidth < current.biWidth && candidateHeight < currentHeight)
        return false;
    // Reached when neither dimension is larger and at least one is equal; the colour depth then
    // decides, so 24 bits beat 16 at the same size.
    return candidate.biBitCount > current.biBitCount;
}

HRESULT DSPlayer::setCaptureFormat(IPin* pin, IBaseFilter* filter, bool audio, const CaptureSettings& settings)
{
    ComRef<IAMStreamConfig> config = comQuery<IAMStreamConfig>(pin, IID_IAMStreamConfig);
    if (!config)
        config = comQuery<IAMStreamConfig>(filter, IID_IAMStreamConfig);
    // A device without stream configuration keeps its own format, and the build goes on.
    if (!config)
        return S_FALSE;
    AM_MEDIA_TYPE* current = nullptr;
    HRESULT hr = config.get()->GetFormat(&current);
    if (FAILED(hr) || current == nullptr)
        return hr;
    if (audio) {
        if (current->formattype == FORMAT_WaveFormatEx && current->cbFormat >= sizeof(WAVEFORMATEX)) {
            // Overwrites the block that GetFormat returned, in place: PCM, mono, 22,050 samples of
            // 2 bytes, hence 44,100 bytes a second.
            auto* wave = reinterpret_cast<WAVEFORMATEX*>(current->pbFormat);
            *wave = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
            if (SUCCEEDED(hr = config.get()->SetFormat(current))) {
                deleteMediaType(current);
                return hr;
            }
        }
        hr = config.get()->SetFormat(current);
        deleteMediaType(current);
        return hr;
    }
    int32_t wantedWidth = 0;
    int32_t wantedHeight = 0;
    int32_t fps = 0;
    const int read = videoFormat.isEmpty() ? 0 : std::swscanf(videoFormat.text(), L"%dx%d %dFPS", &wantedWidth,
                                                              &wantedHeight, &fps);
    // Two numbers suffice, so "640x480" counts as well as "640x480 30FPS"; text without two
    // positive numbers asks for no size.
    const bool sizeWanted = read >= 2 && wantedWidth > 0 && wantedHeight > 0;
    // A size asked for in videoFormat outranks the stored format, which then only narrows the
    // capability walk below to its subtype.
    if (settings.hasStoredFormat && !sizeWanted) {
        // The stored format as the configuration tool saved it; the object and format fields are ours.
        AM_MEDIA_TYPE stored = settings.storedType;
        hr = config.get()->SetFormat(&stored);
        deleteMediaType(current);
        return hr;
    }
    int32_t count = 0;
    int32_t recordSize = 0;
    AM_MEDIA_TYPE* chosen = nullptr;
    // GetStreamCaps writes a record of the size reported here into caps, so any other size would
    // not match the structure. The walk is then skipped and the current format is set again.
    if (SUCCEEDED(config.get()->GetNumberOfCapabilities(&count, &recordSize)) &&
        recordSize == static_cast<int32_t>(sizeof(VIDEO_STREAM_CONFIG_CAPS))) {
        for (int32_t i = 0; i < count; ++i) {
            VIDEO_STREAM_CONFIG_CAPS caps{};
            AM_MEDIA_TYPE* type = nullptr;
            if (FAILED(config.get()->GetStreamCaps(i, &type, reinterpret_cast<uint8_t*>(&caps))) || type == nullptr)
                continue;
            // A type with a format block under 88 bytes is treated as having no bitmap header and
            // is dropped below. The sizes written through header change type itself, which is what
            // SetFormat later receives.
            BITMAPINFOHEADER* header =
                const_cast<BITMAPINFOHEADER*>(type->cbFormat >= 88 ? getVideoBitmapHeader(type) : nullptr);
            if (type->majortype != MEDIATYPE_Video || header == nullptr || type->majortype != current->majortype ||
                type->formattype != current->formattype) {
                deleteMediaType(type);
                continue;
            }
            bool within = false;
            // With a stored format, only capabilities of its subtype are fitted to the wanted
            // size. The others are entered at their largest size and serve as a fallback if no
            // capability fits.
            if (sizeWanted && (!settings.hasStoredFormat || type->subtype == settings.storedType.subtype)) {
                SIZE fitted{};
                within = fitCaptureSize(caps, fitted, wantedWidth, wantedHeight);
                header->biWidth = fitted.cx;
                header->biHeight = fitted.cy;
            } else {
                header->biWidth = caps.MaxOutputSize.cx;
                header->biHeight = caps.MaxOutputSize.cy;
            }
            // Bits per pixel are rounded up to whole bytes: 640x480 at 24 bits gives 640 * 480 * 3
            // = 921,600.
            header->biSizeImage = static_cast<uint32_t>(header->biWidth) *
                                  static_cast<uint32_t>(std::abs(header->biHeight)) * ((header->biBitCount + 7) / 8);
            // A capability that holds the wanted size replaces even a larger fallback found
            // earlier. Of chosen and type exactly one survives each pass and the other is freed,
            // so one type at most is left for the end.
            if (within || chosen == nullptr || captureFormatBetter(*header, *getVideoBitmapHeader(chosen))) {
                deleteMediaType(chosen);
                chosen = type;
            } else {
                deleteMediaType(type);
            }
            // A capability that holds the wanted size is taken and the walk stops.
            if (within)
                break;
        }
    }
    hr = config.get()->SetFormat(chosen != nullptr ? chosen : current);
    deleteMediaType(chosen);
    deleteMediaType(current);
    return hr;
}

// Finds the device, adds its filter to the graph, sets its format, then connects or renders its
// first free output. The format and buffer steps must come before the connection, which settles
// both.
HRESULT DSPlayer::buildCaptureGraph(const wchar_t* prefix, const wchar_t* deviceText, ComRef<IMoniker>& monikerSlot,
                                    ComRef<IBaseFilter>& filterSlot, ComRef<IPin>& pinSlot, IBaseFilter* renderer)
{
    if (prefix == nullptr || deviceText == nullptr)
        return E_POINTER;
    try {
        // An existing graph is reused, which lets openAVCapture put audio and video into the same
        // one.
        HRESULT hr = graphBuilder ? S_OK : createGraph();
        if (FAILED(hr))
            return hr;
        const bool audio = std::wcscmp(prefix, L"audiocapture:") == 0;
        const CaptureSettings settings =
            readCaptureSettings(browserSettings, deviceText, std::wcscmp(prefix, L"videocaptureright:") == 0);
        ComRef<IMoniker> moniker;
        ComRef<IBaseFilter> filter;
        // Starting from a failure makes the lookups below a chain: each runs only while none
        // before it has succeeded.
        hr = E_FAIL;
        if (audio) {
            const GUID& category = CLSID_AudioInputDeviceCategory;
            if (!settings.audioMoniker.empty())
                hr = findCaptureDevice(category, settings.audioMoniker.c_str(), moniker, filter);
            // "None" switches audio off: S_FALSE is no failure, so no further lookup runs, but the
            // check for S_OK below still ends the build and the caller gets S_FALSE.
            if (FAILED(hr) && settings.audio == L"None")
                hr = S_FALSE;
            else if (FAILED(hr) && !settings.audio.empty())
                hr = findCaptureDevice(category, settings.audio.c_str(), moniker, filter);
            if (FAILED(hr) && settings.audio.empty() && settings.audioMoniker.empty())
                hr = findCaptureDevice(category, deviceText, moniker, filter);
        } else {
            const GUID& category = CLSID_VideoInputDeviceCategory;
            if (!settings.videoMoniker.empty())
                hr = findCaptureDevice(category, settings.videoMoniker.c_str(), moniker, filter);
            // The caller's text is tried only when no settings key exists; a key that names no
            // usable device ends in failure rather than in a different camera.
            if (FAILED(hr) && !settings.video.empty())
                hr = findCaptureDevice(category, settings.video.c_str(), moniker, filter);
            else if (FAILED(hr) && !settings.keyExists)
                hr = findCaptureDevice(category, deviceText, moniker, filter);
        }
        if (hr != S_OK || !filter) {
            reportWarning(reporter, L"Couldn't find capture device %s hr=0x%x", deviceText, static_cast<unsigned>(hr));
            return hr;
        }
        if (audio) {
            audioCaptureFilter = filter;
            // The result is not needed: without audioGrabberFilter the audio pin is rendered
            // further down like a video pin.
            addAudioSampleGrabber();
        }
        const GString name = GString::constructConcatTexts(L"Capture:", prefix);
        if (FAILED(hr = graphBuilder.get()->AddFilter(filter.get(), name.text())))
            return hr;
        // The caller's slots are filled once the graph holds the filter, and they stay filled when
        // a later step fails.
        monikerSlot = moniker;
        filterSlot = filter;
        IPin* out = nullptr;
        if (findUnconnectedPin(filter.get(), PINDIR_OUTPUT, &out) != S_OK || out == nullptr)
            return VFW_E_NOT_FOUND;
        pinSlot.assign(out);
        // pinSlot holds its own reference, so the one handed out by findUnconnectedPin is given
        // back.
        out->Release();
        // The saved filter state is loaded before the format is set, so the format has the last
        // word. A failure of either is reported and the build continues.
        if (!audio && !settings.videoFilterData.empty())
            reportCallFailure(loadFilterState(filter.get(), settings.videoFilterData.data(),
                                              static_cast<uint32_t>(settings.videoFilterData.size())),
                              kLoadFilterStateCall);
        reportCallFailure(setCaptureFormat(pinSlot.get(), filter.get(), audio, settings), kSetFormatCall);
        if (!audio)
            inspectAnalogVideo(filter.get(), 2, true, reporter);
        if (audio && audioGrabberFilter) {
            // Must follow setCaptureFormat, because the buffer size is computed from the block
            // size of the format then in force.
            suggestAudioBuffers(pinSlot.get(), filter.get());
            IPin* in = nullptr;
            hr = findUnconnectedPin(audioGrabberFilter.get(), PINDIR_INPUT, &in);
            hr = hr == S_OK ? graphBuilder.get()->Connect(pinSlot.get(), in) : VFW_E_NOT_FOUND;
            if (in != nullptr)
                in->Release();
            // Records whether captured audio really reaches the grabber; the video path leaves it
            // untouched.
            audioGrabberConnected = SUCCEEDED(hr);
        } else {
            return renderCaptureOutput(graphBuilder.get(), pinSlot.get(), renderer, reporter);
        }
        if (FAILED(hr)) {
            reportWarning(reporter, L"Couldn't render capture stream.The device may already be in use. hr=0x%x",
                          static_cast<unsigned>(hr));
            return hr;
        }
        // Any other success code from Connect is returned as plain S_OK.
        return S_OK;
    } catch (...) {
        // The build ends here; the caller sees that it failed.
        return E_UNEXPECTED;
    }
}

HRESULT DSPlayer::openAVCapture(const wchar_t* deviceText, IBaseFilter* renderer)
{
    // The audio result is dropped on purpose: a missing or busy microphone must not keep the video
    // from opening, so only the video build decides what the caller sees.
    buildCaptureGraph(L"audiocapture:", deviceText, audioCaptureMoniker, audioCaptureFilter, audioCapturePin, nullptr);
    return buildCaptureGraph(L"videocapture:", deviceText, leftVideoMoniker, leftVideoFilter, leftVideoPin, renderer);
}
