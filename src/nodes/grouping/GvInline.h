#pragma once

// The Inline node: a scene of its own whose children come from the file its url names. The first
// traversal that reaches it opens the file (falling through the url list, one retry of the whole list).
// A loader thread reads the file into a content scene that no world holds; a later walk on the browser's
// thread moves that content into the node and starts the Inlines nested in it. It answers -2
// (not ready) while loading, reports a list of missing files once, and can be unloaded: by load FALSE,
// set_unload TRUE, a new url, or the browser's memory and age policies (GvInlineRegistry).

#include <atomic>
#include <cstdint>

#include "io/GUrl.h"
#include "traversal/GvAgingInline.h"
#include "traversal/GvLoadableInline.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvInlineUrlSource.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"

class GReporter;
class GTraversal;
class GvInlineRegistry;

class GvInline : public GvScene, public GvInlineUrlSource, public GvLoadableInline, public GvAgingInline {
    RT_DECLARE_TYPE(GvInline);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 51;
    // File-reference states the loader uses besides the file's own.
    static constexpr int32_t kStateNoUrl = 1;
    static constexpr int32_t kStateUnreadable = 4;
    static constexpr int32_t kStateGivenUp = 5;
    static constexpr int32_t kStateRead = kContentLoaded;

    GvInline();
    ~GvInline() override;

    int32_t doEvents(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doSceneInfo(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    bool getBBox(BBox& box) override;

    // The loader: steps the file reference's state as far as it goes now. 1 once the content is read (or
    // nested Inlines still load), 0 otherwise.
    int32_t load(GTraversal& traversal);
    // Drops the content and the file; the next traversal that reaches the node loads it again. Whether
    // anything was unloaded.
    bool unload();
    int32_t setUnload(GvField* value);
    // Reads a file into target by its type: scene files are parsed, archives add nothing, images and
    // movies add a quad that shows them. The reader's result; -1 when the medium made no node.
    static int32_t readFile(const wchar_t* url, int32_t fileType, GSceneFile* file, GReporter* reporter,
                            GvScene& target, bool reportErrors);
    // Walks the freshly read children so that the Inlines nested in them start loading (browser's thread).
    void loadNested(GTraversal& caller);
    // For a content scene: the Inline it is read for; null once that Inline let go of it.
    GvInline* contentOwner() const { return contentOwner_.load(); }

    int32_t fileState() const { return state_; }
    // A loader thread is reading the node's next content.
    bool isBeingRead() const;
    bool isRegisteredInline() const { return registry_ != nullptr; }
    // The loader's view of the browser's register; set by registration, cleared when either goes.
    void attachRegistry(GvInlineRegistry* registry) { registry_ = registry; }
    // A declared box (bboxSize x >= 0) stands for the content until it is read.
    bool hasDeclaredBox() const;
    void setLastUseTime(double time) { lastUse_ = time; }

    // GvInlineUrlSource.
    GString inlineWorldUrl(int64_t& timestamp) const override;
    GString inlineBaseUrlText() const override;
    const GBaseUrl& inlineBaseUrl() const override { return contentBase_; }
    // GvLoadableInline.
    bool inlineBusy() const override { return isBeingRead(); }
    void lockInline() override { lock(); }
    void unlockInline() override { unlock(); }
    bool hasInlineBaseUrl() const override { return baseLocation_.isSet(); }
    void adoptBaseUrl(const GBaseUrl& base) override { baseLocation_ = base; }
    int32_t contentLoadState() const override { return state_; }
    void registerInline(GLoadInlinesTraversal& traversal) override;
    int32_t startInlineLoad(GLoadInlinesTraversal& traversal) override;
    int32_t visitInlineContent(GLoadInlinesTraversal& traversal) override;
    // GvAgingInline.
    int32_t inlineLoadState() const override { return state_; }
    double lastUseTime() const override { return lastUse_; }
    void unloadInline() override { unload(); }

    GvMFUrl url;
    // The "load" field.
    GvSFBool loadFlag;
    GvSFBool isStatic;
    GvSFBool canUnload;
    GvSFBool isLoaded;

protected:
    // The requester tag of the file loads.
    virtual const wchar_t* requesterType() const { return L"Inline"; }
    // Called once the content is read and isLoaded set.
    virtual void contentArrived() {}
    // Called as unloading starts, before the content goes.
    virtual void contentDropped() {}
    // The class table's fields (url, box, metadata, load, children and events, set_unload, isLoaded,
    // isStatic, canUnload), for this class and those that share its layout.
    void addInlineFields(GvFieldTableBuilder& table);
    // The loading gate of every walk: registers and loads when allowed; whether the content is read.
    bool passGate(GTraversal& traversal);
    // The children one Inline level deeper, with the node as the traversal's current Inline.
    int32_t traverseContent(GTraversal& traversal, bool withPath);

    GSceneFileRef fileRef_;
    int32_t state_ = 0;

private:
    // The loader's steps.
    int32_t openCurrent(GTraversal& traversal);
    int32_t nextUrl(GTraversal& traversal);
    int32_t readLoaded(GTraversal& traversal);
    void stopped();
    // The render walk reached the node: its last use and the register's kept mark.
    void markUsed(GTraversal& traversal);
    // The opened file's URL and base become the content's: the URLs inside it resolve against them.
    void takeFileLocation();
    void setIsLoaded(bool value);
    GvBrowserServices* browserOf(const GTraversal& traversal) const;
    // A new content scene for the file of the current URL, on this node's browser, names and budget.
    GvInline* makeContent();
    // Lets go of the content scene; a read still under way fills it for nobody.
    void dropContent();

    int32_t urlIndex_ = 0;
    // One more pass over the url list after its last entry failed; armed again by each unload.
    bool retry_ = true;
    // The file of the current URL arrived and its reader failed (and said why).
    bool readFailed_ = false;
    bool admitted_ = false;
    // The base of the file that names this Inline, and that of the Inline's own file.
    GBaseUrl baseLocation_;
    GBaseUrl contentBase_;
    double lastUse_ = 0.0;
    GvInlineRegistry* registry_ = nullptr;
    // What the read content holds besides its nodes, held while it stays.
    GvBudgetCharge readCharge_;
    // The scene the loader reads the current file into; on that scene, that it is one and the Inline it is
    // read for.
    GvNodeHandle content_;
    bool isContent_ = false;
    std::atomic<GvInline*> contentOwner_{nullptr};
};

// Installs the reading of Inline content into GSceneFile (GSceneFile::inlineLink).
void installInlineLink();
