#pragma once

// The ImageTexture node: a texture read from the first usable file of its url list. The load machine
// resolves each entry against the traversal's base, starts its load through an image file reference (in
// the background when the browser has a loader), moves on to the next entry when one fails, takes one
// more pass over the list, and reports the failure once when every entry failed. A file that arrived is
// made into a device texture within the browser's per-frame creation limit. Data URLs are decoded here
// without a fetch.

#include <optional>
#include <vector>

#include "media/image/GImageFileRef.h"
#include "nodes/texturing/GvTexture.h"
#include "traversal/GTextureOptions.h"
#include "vrml/GvMemoryBudget.h"

class GvImageTexture : public GvTexture {
    RT_DECLARE_TYPE(GvImageTexture);
    GV_DECLARE_FIELD_TABLE();

    // Class-table flag of ImageTexture and its level-of-detail kinds; nothing in this build reads it.
    static constexpr uint32_t kImageTextureClass = 0x02;

    // Load states as the node reads and writes them.
    static constexpr int32_t kStateNotStarted = 0;
    static constexpr int32_t kStateNothingToLoad = 1;
    static constexpr int32_t kStateFailed = 2;
    static constexpr int32_t kStateUnreadable = 4;
    static constexpr int32_t kStateAllFailed = 5;
    static constexpr int32_t kStateRefused = 6;
    static constexpr int32_t kStatePresent = 9;
    static constexpr int32_t kStateReady = 11;

    GvImageTexture();
    ~GvImageTexture() override;

    // -1 while the traversal's image load level is below 2 and no texture was made; otherwise the load
    // machine (1 when a texture exists or was made now).
    int32_t load(GTraversal& traversal) override;
    // Applies a valid texture; otherwise loads first and adds 0x20 after a successful load.
    int32_t apply(GTraversal& traversal) override;
    // Also while the file is missing, failed or refused.
    bool isFailed() override;
    // Whether the load machine may load in the background.
    virtual bool allowsBackgroundLoad() const { return true; }
    // Whether missing and unreadable files are reported.
    virtual bool reportsFailures() const { return true; }
    // set_unload without the redraw: device texture, file reference and isLoaded go.
    void unloadTexture();
    // The owner made the texture from a file of its own: the load machine has nothing left to load.
    void markReady();
    // Whether a failed entry moves on to the next one (else the same entry is tried once more, silently).
    virtual bool triesOtherEntries() const { return true; }
    // Loads url entry index next; the device texture stays until the new one is made.
    void loadEntry(int32_t index);

    // Runs the load machine while the image load level is above 1.
    int32_t doRender(GTraversal& traversal) override;
    // The preload machine of the loading traversal: starts the loads, makes no device texture; 1 when the
    // texture is made.
    int32_t doEvents(GTraversal& traversal) override;
    int32_t doAction(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    int32_t loadState() const { return state_; }
    // How often the node was applied without a texture; a composed cube map counts its faces here too.
    int32_t uses() const { return attempts_; }
    void countUse() { ++attempts_; }
    int32_t urlIndex() const { return urlIndex_; }
    // The texture options recorded when the current entry's load started; null without a record.
    const GTextureOptions* textureOptions() const { return textureOptions_ ? &*textureOptions_ : nullptr; }

    GvMFUrl url;
    GvSFBool setUnload;
    GvSFBool isLoaded;

protected:
    bool isOutput(const GvField* field) const override { return field == &isLoaded || GvTexture::isOutput(field); }
    // deviceImageCap of the services' render state.
    static uint64_t deviceImageCap(GvTextureServices* services);
    // The most bytes one image of this node may decode into; the services' deviceImageCap.
    virtual uint64_t decodeCap(GvTextureServices* services) const { return deviceImageCap(services); }
    // Charges the node's image (bytes, decoded from name) to the world's budget in place of what it held;
    // false, reported once, when it does not fit.
    bool chargePixels(GTraversal& traversal, int64_t bytes, const wchar_t* name);
    void releaseImageCharge();

private:
    // The load machine (Algorithms of the node); preload starts and follows loads without making textures.
    int32_t runLoadMachine(GTraversal& traversal, bool preload);
    // State 0: starts entry urlIndex_; answers the state to go on with.
    int32_t startEntry(GTraversal& traversal, bool preload);
    // The render state's texture options as the load of the current entry starts; none with a "subtexture"
    // word unless preloading. The file decodes with them, so a later change leaves this texture as it is.
    void recordTextureOptions(GTraversal& traversal, bool preload);
    // The device texture from the decoded file, else from its local copy and decoded image.
    int32_t createFromImageFile(GTraversal& traversal, GImageFile& file);
    // States 2 and 4: the next entry, the extra pass, or the report; answers the state to go on with.
    int32_t nextEntry(GTraversal& traversal);
    // State 9: the device texture from the file; answers the state to go on with, -1 to postpone.
    int32_t makeTexture(GTraversal& traversal);
    // Reports, once per image and with the world it is in, a header that claimed more pixels than its file
    // holds or than the device's largest texture; true for such an image.
    bool reportRefusedClaim(GTraversal& traversal, GReporter* reporter, GImageFile& file, const wchar_t* name);
    // The reference's state, or the node's own state once it holds one.
    int32_t currentState();
    // Back to the first entry with the extra pass available.
    void restart();
    // Whether entry index arrived and failed to decode: it is not fetched or decoded again until the url
    // changes.
    bool isUndecodable(int32_t index) const;
    void markUndecodable(int32_t index);
    void setLoaded(bool loaded);
    // Charges the decoded image to the world's budget, once per texture made; false, reported once, when
    // it does not fit.
    bool chargeImage(GTraversal& traversal, GImageFile& file);

    GImageFileRef fileRef_;
    std::optional<GTextureOptions> textureOptions_;
    std::shared_ptr<GvMemoryBudget> imageBudget_;
    int64_t imageCharge_ = 0;
    int32_t state_ = kStateNotStarted;
    int32_t urlIndex_ = 0;
    bool retry_ = true;
    int32_t attempts_ = 0;
    std::vector<bool> undecodable_;
};
