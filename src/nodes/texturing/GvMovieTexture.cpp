#include "nodes/texturing/GvMovieTexture.h"

RT_DEFINE_TYPE(GvMovieTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvMovieTexture)

GvMovieTexture::GvMovieTexture()
{
    speed.setValue(1.0f);
    startTime.setValue(-1.0);
    stopTime.setValue(-1.0);
    mediaTime.setValue(-1.0);
    imageSize.setValue(-1.0f, -1.0f);
    imageAspect.setValue(1.0f);
    scaleImage.setValue(true);
    load.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kIn = GvFieldEntry::kEventIn;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"loop", loop, kExposed);
    table.addField(L"speed", speed, kExposed);
    table.addField(L"startTime", startTime, kExposed);
    table.addField(L"stopTime", stopTime, kExposed);
    table.addField(L"url", url, kExposed);
    table.addField(L"repeatS", repeatS, GvFieldEntry::kField);
    table.addField(L"repeatT", repeatT, GvFieldEntry::kField);
    table.addField(L"duration", duration, kOut);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"set_pause", setPause, kIn);
    table.addField(L"set_unload", setUnload, kIn);
    table.addField(L"set_seekTime", setSeekTime, kIn);
    table.addField(L"set_volume", setVolume, kIn);
    table.addField(L"set_showPropertyPage", setShowPropertyPage, kIn);
    table.addField(L"isLoaded", isLoaded, kOut);
    table.addField(L"isFlipped", isFlipped, kOut);
    table.addField(L"isEos", isEos, kOut);
    table.addField(L"mediaTime", mediaTime, kOut);
    table.addField(L"imageSize", imageSize, kOut);
    table.addField(L"imageAspect", imageAspect, kOut);
    table.addField(L"scaleImage", scaleImage, kExposed);
    table.addField(L"parameter", parameter, kExposed);
    table.addField(L"load", load, kExposed);
    table.addField(L"thumbEnabled", thumbEnabled, kExposed);
    table.addField(L"thumbSize", thumbSize, kExposed);
    table.addField(L"thumbTexture", thumbTexture, kExposed);
    table.addField(L"showThumb", showThumb, kExposed);
    table.addField(L"stream", stream, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
}

bool GvMovieTexture::isOutput(const GvField* field) const
{
    for (const GvField* output : {static_cast<const GvField*>(&duration), static_cast<const GvField*>(&isActive),
                                  static_cast<const GvField*>(&isLoaded), static_cast<const GvField*>(&isEos),
                                  static_cast<const GvField*>(&mediaTime), static_cast<const GvField*>(&imageSize),
                                  static_cast<const GvField*>(&imageAspect)}) {
        if (field == output)
            return true;
    }
    return GvTexture::isOutput(field);
}
