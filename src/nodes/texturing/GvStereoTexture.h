#pragma once

// The StereoTexture node: a different picture for each view of a stereo or multi-view rendering. It holds
// ordinary textures and a layout word; for the view being drawn it applies one of them and, for the
// side-by-side, over-under and tiled layouts, adds a texture matrix that cuts the view's part out of a
// texture holding all views.

#include <cstdint>

#include "base/Matrix.h"
#include "nodes/texturing/GvTexture.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

class GvStereoTexture : public GvTexture {
    RT_DECLARE_TYPE(GvStereoTexture);
    GV_DECLARE_FIELD_TABLE();

    // Layout codes of the type words.
    static constexpr int32_t kMono = 0;
    static constexpr int32_t kLeftRight = 1;
    static constexpr int32_t kRightLeft = 2;
    static constexpr int32_t kSplitHorizontal = 3;
    static constexpr int32_t kSplitHorizontalFlip = 4;
    static constexpr int32_t kSplitVertical = 5;
    static constexpr int32_t kSplitVerticalFlip = 6;
    static constexpr int32_t kTiled5 = 7;
    static constexpr int32_t kTiled8 = 8;
    static constexpr int32_t kTiled3x3 = 9;
    static constexpr int32_t kViews = 10;
    static constexpr int32_t kMultiStream = 11;
    static constexpr int32_t kRedCyan = 12;
    static constexpr int32_t kRedGreen = 13;
    static constexpr int32_t kRedBlue = 14;
    static constexpr int32_t kInterlaced = 15;

    GvStereoTexture();

    // The code of a layout word (exact comparison); any other word, the empty one too, is LEFT-RIGHT.
    static int32_t layoutCode(const GString& word);

    // The entry and the view value the layout chooses for view of views (the texture list holding count
    // entries); false for an empty list.
    bool chooseEntry(int32_t view, int32_t views, int32_t count, int32_t& entry, int32_t& viewValue) const;
    // The matrix that cuts the view's part out of the texture; false for layouts without one.
    bool viewMatrix(int32_t view, int32_t views, int32_t viewValue, Matrix& matrix) const;
    // The same for a layout code; mapped tells whether a view map covers every view.
    static bool layoutMatrix(int32_t layout, bool mapped, int32_t view, int32_t views, int32_t viewValue,
                             Matrix& matrix);

    // Takes the layout from type and loads the entries not applied yet.
    int32_t load(GTraversal& traversal) override;
    // Applies the entry of the traversal's view, with the view's texture matrix for the split and tiled
    // layouts.
    int32_t apply(GTraversal& traversal) override;
    GvTexture* resolve(GTraversal& traversal) override;
    // Textures join the list once; metadata goes to the metadata field.
    bool addChild(GvNode* child) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;

    int32_t layout() const { return layout_; }

    GvSFString type;
    GvMFInt32 viewMap;
    GvMFNode texture;

private:
    // The texture of entry i, null when there is none.
    GvTexture* entryTexture(int32_t i) const;

    int32_t layout_ = 0;
};
