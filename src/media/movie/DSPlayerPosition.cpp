#include "media/movie/DSPlayer.h"

#include "media/movie/DirectShowUtils.h"

namespace {

constexpr int32_t kSilent = -10000;

// value changes only when the read succeeds; E_NOTIMPL is answered without a message.
HRESULT readVolume(DSPlayer& player, int32_t& value)
{
    int32_t read = 0;
    const HRESULT hr = player.basicAudio.get()->get_Volume(&read);
    if (SUCCEEDED(hr))
        value = read;
    else if (hr != E_NOTIMPL)
        player.reportFailure(hr, L"Failed in pBA->get_Volume!  hr=0x%x\r\n", static_cast<unsigned>(hr));
    return hr;
}

HRESULT writeVolume(DSPlayer& player, int32_t value)
{
    const HRESULT hr = player.basicAudio.get()->put_Volume(value);
    if (FAILED(hr))
        player.reportFailure(hr, L"Failed in pBA->put_Volume!  hr=0x%x\r\n", static_cast<unsigned>(hr));
    return hr;
}

}  // namespace

void DSPlayer::errorText(HRESULT hr, GString& text)
{
    GString found;
    getDirectShowErrorText(hr, found);
    if (!found.isEmpty())
        text = found;
}

HRESULT DSPlayer::seekTo(int64_t position)
{
    if (!mediaSeeking)
        return E_NOINTERFACE;
    int64_t current = position;
    const HRESULT hr = mediaSeeking.get()->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                                       AM_SEEKING_NoPositioning);
    if (FAILED(hr))
        reportFailure(hr, L"Failed to seek of media!  hr=0x%x\r\n", static_cast<unsigned>(hr));
    return hr;
}

HRESULT DSPlayer::seekSeconds(double seconds)
{
    int64_t position = 0;
    if (!streamTimeOfSeconds(seconds, position))
        return E_INVALIDARG;
    return seekTo(position);
}

HRESULT DSPlayer::currentPosition(double* seconds)
{
    if (seconds == nullptr)
        return E_POINTER;
    if (!mediaSeeking)
        return E_NOINTERFACE;
    int64_t position = 0;
    const HRESULT hr = mediaSeeking.get()->GetCurrentPosition(&position);
    if (SUCCEEDED(hr))
        *seconds = static_cast<double>(position) / 10000000.0;
    return hr;
}

HRESULT DSPlayer::setVolume(int32_t hundredths)
{
    muted = false;
    volume = hundredths;
    return basicAudio ? writeVolume(*this, hundredths) : S_OK;
}

HRESULT DSPlayer::mute()
{
    muted = true;
    if (!graphBuilder || !basicAudio)
        return S_OK;
    const HRESULT hr = readVolume(*this, volume);
    return FAILED(hr) ? hr : writeVolume(*this, kSilent);
}

HRESULT DSPlayer::unmute()
{
    muted = false;
    if (!graphBuilder || !basicAudio)
        return S_OK;
    int32_t current = 0;
    const HRESULT hr = readVolume(*this, current);
    return FAILED(hr) ? hr : writeVolume(*this, volume);
}
