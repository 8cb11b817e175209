#pragma once

// An ImageTexture that picks one of its url entries by the viewer's distance: by the range list, or, without
// one, by the distance as a share of the camera's far distance. With MipMapFromURL the entries are the
// levels of one texture, loaded one level per completed load; without it a finer entry, once loaded, is
// kept for good. On OpenGL every level replaces the texture whole.

#include <cstdint>

#include "nodes/texturing/GvImageTexture.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GvImageTextureMipmapLOD : public GvImageTexture {
    RT_DECLARE_TYPE(GvImageTextureMipmapLOD);
    GV_DECLARE_FIELD_TABLE();

    // How the loaded entry is applied.
    static constexpr int32_t kLevelReplace = 0;
    static constexpr int32_t kLevelAddFiner = 1;
    static constexpr int32_t kLevelDropFinest = 2;

    GvImageTextureMipmapLOD();
    ~GvImageTextureMipmapLOD() override;

    // The level the distance asks for (moved one level at a time with MipMapFromURL), then the load machine.
    int32_t selectLevel(GTraversal& traversal);
    // The level of the range list for eye distance e: 0 beyond the first value, the last entry below the last.
    static int32_t levelForDistance(const GvMFFloat& range, float e, int32_t entries);

    int32_t load(GTraversal& traversal) override;
    int32_t apply(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    bool triesOtherEntries() const override { return false; }
    // A loaded entry adds a finer level to the texture, or drops its finest, where the back end keeps a mip
    // chain; elsewhere it replaces the texture.
    int32_t setFromImageFile(GTraversal& traversal, GImageFile& file) override;
    int32_t loadFromFile(GTraversal& traversal, const wchar_t* localFile, const wchar_t* url, int32_t fileType,
                         int32_t flag, GImageBuffer* buffer) override;

    int32_t currentLevel() const { return currentLevel_; }
    int32_t targetLevel() const { return targetLevel_; }
    int32_t levelMode() const { return levelMode_; }

    GvSFVec3f center;
    GvMFFloat range;
    GvSFBool mipMapFromUrl;
    GvSFVec2f maxSize;
    GvSFInt32 setLodIn;
    GvSFVec2f size;
    GvSFFloat aspect;

protected:
    bool isOutput(const GvField* field) const override
    {
        return field == &size || field == &aspect || GvImageTexture::isOutput(field);
    }

private:
    // The level wanted from where the viewer stands.
    int32_t wantedLevel(GTraversal& traversal) const;
    // The level change of levelMode_ on the device texture: 1 made, -1 for a whole new texture instead.
    int32_t changeLevels(GTraversal& traversal, GImageBuffer* image);
    // Runs the load machine and notes the level a completed load made.
    int32_t runMachine(GTraversal& traversal);

    int32_t currentLevel_ = -1;
    int32_t targetLevel_ = 0;
    int32_t levelMode_ = kLevelReplace;
};
