#include "media/image/GGifAnimation.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "media/image/GFileCloser.h"
#include "media/image/GGifDecoder.h"

int32_t GGifAnimation::load(const wchar_t* path)
{
    std::unique_ptr<std::FILE, GFileCloser> file(openGifFile(path));
    if (!file)
        return -6;
    GGifDecoder decoder(file.get());
    return decoder.readAnimation(*this);
}

int32_t GGifAnimation::frameAt(float seconds) const
{
    // A time that is not finite has no whole milliseconds: the first frame.
    if (startTimes.empty() || !std::isfinite(seconds))
        return 0;
    const float ms = std::trunc(seconds * 1000.0f);
    const int32_t last = static_cast<int32_t>(startTimes.size()) - 1;
    if (!(ms > static_cast<float>(startTimes.front())))
        return 0;
    if (ms >= static_cast<float>(startTimes.back()) || last == 0)
        return last;
    const int32_t t = static_cast<int32_t>(ms);
    int32_t lo = 0;
    int32_t hi = last;
    while (lo + 1 < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (t < startTimes[static_cast<size_t>(mid)])
            hi = mid;
        else if (t == startTimes[static_cast<size_t>(mid)])
            return mid;
        else
            lo = mid;
    }
    return lo;
}

void GGifAnimation::clear()
{
    frames.clear();
    startTimes.clear();
    duration = 0.0f;
}
