#include "core/GPlayer.h"

CDX9ImageReader* GPlayer::getImageDecoder(bool levelOfDetail)
{
    return imageDecoder != nullptr && (levelOfDetail || decodeAllTexturesInBackground) ? imageDecoder : nullptr;
}

bool GPlayer::mayCreateTexture() const
{
    return frameLoadCounters[4] < loadLimits[2];
}

void GPlayer::countTextureCreated(bool failed)
{
    ++texturesLoaded;
    ++frameLoadCounters[4];
    if (failed)
        ++texturesFailed;
}

bool GPlayer::firstMissingImageReport(const wchar_t* name)
{
    return reportedMissingImages.insert(name != nullptr ? name : L"").second;
}
