#include "nodes/grouping/GvInline.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/BBox.h"
#include "io/GFileFailure.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvInlineRegistry.h"
#include "nodes/grouping/GvMediaNodeFactory.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGvSceneInfoTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvReader.h"
#include "vrml/GvTextureServices.h"
#include "vrml/GvWWWInlineElement.h"

RT_DEFINE_TYPE(GvInline, GvScene)
GV_DEFINE_FIELD_TABLE(GvInline)

namespace {

// Inline requests come after prototypes and before textures of the same frame.
constexpr float kInlineLoadPriority = 0.9f;
// What read content holds besides its nodes and values, as measured: the file's location in eight
// strings (the file records, worldUrl, baseUrl, the content's base) and the scene information's entry for
// the content (its path, about 2 KB).
constexpr int64_t kReadRecordBytes = 2048;
constexpr int64_t kLocationCopies = 8;

// One Inline level deeper with the node as the current Inline, for the length of a walk of its content.
class InlineLevel {
public:
    InlineLevel(GTraversal& traversal, GvInline& node) : traversal_(traversal)
    {
        ++traversal_.depth;
        ++traversal_.inlineLevel;
        if (auto* element = traversal_.allocateElement<GvWWWInlineElement>()) {
            element->node = &node;
            traversal_.pushAttribute(GvWWWInlineElement::stackIndex(), element);
        }
    }
    ~InlineLevel()
    {
        traversal_.popAttributes();
        --traversal_.inlineLevel;
    }
    InlineLevel(const InlineLevel&) = delete;
    InlineLevel& operator=(const InlineLevel&) = delete;

private:
    GTraversal& traversal_;
};

using InlineLock = std::lock_guard<GvInline>;

// The Inline's lock when it is free at once: a frame never waits for another holder.
class InlineTryLock {
public:
    explicit InlineTryLock(GvInline& node) : node_(node), held_(node.tryLock()) {}
    ~InlineTryLock()
    {
        if (held_)
            node_.unlock();
    }
    InlineTryLock(const InlineTryLock&) = delete;
    InlineTryLock& operator=(const InlineTryLock&) = delete;
    bool held() const { return held_; }

private:
    GvInline& node_;
    bool held_;
};

bool isImageType(int32_t type)
{
    return (type >= 27 && type <= 29) || (type >= 31 && type <= 35) || (type >= 38 && type <= 47);
}

bool isMovieType(int32_t type)
{
    return type == 37 || (type >= 49 && type <= 67) || type == 72 || type == 73 || type == 82;
}

bool isInlineScene(const GvScene& scene)
{
    return rtCast<GvInline>(const_cast<GvScene*>(&scene)) != nullptr;
}

int32_t readInlineScene(GvScene& scene, const wchar_t* fileName, int32_t fileType, GSceneFile* file,
                        GReporter* reporter, bool reportErrors)
{
    return GvInline::readFile(fileName, fileType, file, reporter, scene, reportErrors);
}

GvNode* inlineOwner(GvScene& scene)
{
    auto* content = rtCast<GvInline>(&scene);
    return content != nullptr ? content->contentOwner() : nullptr;
}

const GSceneFile::InlineLink kInlineLink{&isInlineScene, &readInlineScene, &inlineOwner};

}  // namespace

void installInlineLink()
{
    GSceneFile::inlineLink = &kInlineLink;
}

GvInline::GvInline()
{
    setFlag(kGrouping);
    loadFlag.setValue(true);
    loadFlag.setDefault(true);
    isLoaded.clearFlag(GvField::kStreamable);
    isLoaded.setFlag(GvField::kReserved);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1, 1, 1, 0);
    addInlineFields(table);
    table.completeCoding();
}

GvInline::~GvInline()
{
    dropContent();
    if (registry_ != nullptr)
        registry_->remove(this);
}

bool GvInline::isBeingRead() const
{
    const auto* content = static_cast<const GvInline*>(content_.get());
    return content != nullptr && content->readsInProgress.load() > 0;
}

GvInline* GvInline::makeContent()
{
    dropContent();
    auto* content = new GvInline;
    content_ = GvNodeHandle(content);
    content->isContent_ = true;
    content->contentOwner_ = this;
    content->setBrowser(getBrowser());
    content->setNameTable(nameTable());
    std::shared_ptr<GvMemoryBudget> budget = gvWorldBudget(getBrowser());
    content->setMemoryBudget(budget ? std::move(budget) : memoryBudget());
    content->worldUrl.setValue(worldUrl.getValue());
    content->baseUrl.setValue(baseUrl.getValue());
    content->sourceLabel = sourceLabel;
    return content;
}

void GvInline::dropContent()
{
    if (auto* content = static_cast<GvInline*>(content_.get()))
        content->contentOwner_ = nullptr;
    content_.set(nullptr);
}

void GvInline::addInlineFields(GvFieldTableBuilder& table)
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t none = -1;
    table.addFieldWithCodes(L"url", url, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, GvFieldEntry::kField, 0, none, none, none, none);
    table.addFieldWithCodes(L"bboxSize", bboxSize, GvFieldEntry::kField, 0, none, none, none, none);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none);
    table.addFieldWithCodes(L"load", loadFlag, kExposed, GvFieldEntry::kX3dField, none, none, none, none);
    table.addFieldWithCodes(L"children", children, kExposed, 0, none, none, none, none);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler));
    table.addEventIn(L"set_unload", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvInline::setUnload));
    table.addFieldWithCodes(L"isLoaded", isLoaded, GvFieldEntry::kEventOut, 0, none, none, none, none);
    table.addFieldWithCodes(L"isStatic", isStatic, GvFieldEntry::kField, 0, none, none, none, none);
    table.addFieldWithCodes(L"canUnload", canUnload, GvFieldEntry::kField, 0, none, none, none, none);
}

GvBrowserServices* GvInline::browserOf(const GTraversal& traversal) const
{
    return traversal.browser != nullptr ? traversal.browser : getBrowser();
}

bool GvInline::hasDeclaredBox() const
{
    return bboxSize.getValue().x >= 0.0f;
}

GString GvInline::inlineWorldUrl(int64_t& timestamp) const
{
    timestamp = 0;
    return worldUrl.getValue();
}

GString GvInline::inlineBaseUrlText() const
{
    return baseUrl.getValue().isEmpty() ? worldUrl.getValue() : baseUrl.getValue();
}

void GvInline::takeFileLocation()
{
    worldUrl.setValue(fileRef_.getUrl());
    baseUrl.setValue(fileRef_.getBaseUrl());
    contentBase_ = fileRef_.getBaseLocation();
}

void GvInline::setIsLoaded(bool value)
{
    isLoaded.setValue(value);
    isLoaded.setDefault(false);
    isLoaded.touch();
}

void GvInline::stopped()
{
    setIsLoaded(false);
    children.touch();
}

// Loading.

bool GvInline::passGate(GTraversal& traversal)
{
    if (state_ == kStateRead)
        return true;
    if (traversal.inlineLevel > traversal.maxInlineLevel || traversal.loadLevel[kLoadInlines] < 2)
        return false;
    if (registry_ == nullptr && traversal.registerNodes) {
        if (GvBrowserServices* browser = browserOf(traversal))
            browser->addInline(this);
    }
    if (loadFlag.getValue())
        load(traversal);
    return state_ == kStateRead;
}

int32_t GvInline::openCurrent(GTraversal& traversal)
{
    GvBrowserServices* browser = browserOf(traversal);
    // A world whose read ran out of memory reads no more Inline files: each would be refused in turn.
    if (std::shared_ptr<GvMemoryBudget> budget = gvWorldBudget(browser);
        budget && budget->reported(GvMemoryBudget::Refusal::kRead))
        return -1;
    if (!admitted_) {
        if (registry_ != nullptr && !registry_->admitLoad(this, traversal.getReporter()))
            return -1;
        admitted_ = true;
    }
    readFailed_ = false;
    if (!baseLocation_.isSet()) {
        if (const GBaseUrl* current = traversal.currentBaseUrl())
            baseLocation_ = *current;
    }
    const GString current = url[urlIndex_];
    const GString referrer = traversal.currentWorldUrl(nullptr);
    GReporter* reporter = traversal.getReporter();
    GFile* templateFile = browser != nullptr ? browser->getWorldFile() : nullptr;
    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    const uint32_t flags = traversal.loadFlags | kFileReportErrors;
    const int32_t opened = fileRef_.openAsync(baseLocation_, current.text(), referrer.text(), requesterType(), flags,
                                              urlIndex_, reporter, templateFile, nullptr, manager);
    // Messages about the file name it and the file that inlines it, whichever way it is read.
    sourceLabel = fileRef_.getUrl();
    if (!referrer.isEmpty() && !sourceLabel.isEmpty()) {
        sourceLabel.append(L" (inlined by ");
        sourceLabel.appendString(referrer);
        sourceLabel.append(L")");
    }
    if (opened != 0)
        return opened;
    takeFileLocation();
    if (manager != nullptr) {
        // The loader thread parses into a content scene of its own; the file holds it until the result is
        // taken, and the node takes the content on the browser's thread.
        if (auto* file = rtCast<GSceneFile>(fileRef_.file()))
            file->setScene(makeContent(), true);
        return manager->requestLoad(fileRef_, kInlineLoadPriority);
    }
    return fileRef_.open(baseLocation_.effectiveBase().text(), current.text(), referrer.text(), requesterType(), flags,
                         urlIndex_, reporter, templateFile);
}

int32_t GvInline::nextUrl(GTraversal& traversal)
{
    if (urlIndex_ + 1 < url.getCount()) {
        ++urlIndex_;
        fileRef_.release();
        return 0;
    }
    // One more pass over the whole list before giving up: a server that failed once may answer now. A file
    // that arrived and did not read reads no better the second time.
    if (retry_ && !readFailed_) {
        retry_ = false;
        urlIndex_ = 0;
        fileRef_.release();
        return 0;
    }
    // The reader has told why a file that arrived did not read.
    GReporter* reporter = traversal.getReporter();
    if (reporter != nullptr && !reporter->isMuted() && !readFailed_) {
        const GFileFailure failure = fileFailure(fileRef_, urlIndex_ < url.getCount() ? url[urlIndex_] : GString());
        // A data: URL's load has said in one line what was wrong with it.
        if (failure.refused || !wideStartsWith(failure.name.text(), L"data:"))
            reportFileNotFound(reporter, failure);
    }
    fileRef_.release();
    state_ = kStateGivenUp;
    stopped();
    return -1;
}

int32_t GvInline::readLoaded(GTraversal& traversal)
{
    GvBrowserServices* browser = browserOf(traversal);
    auto* file = rtCast<GSceneFile>(fileRef_.file());
    int32_t result = 0;
    {
        InlineLock hold(*this);
        auto* content = static_cast<GvInline*>(content_.get());
        if (file != nullptr && content != nullptr && file->isParsed() && file->getScene() == content) {
            result = file->readResult();
            file->setScene(nullptr, false);
            if (result >= 0) {
                takeContent(*content);
                setMemoryBudget(content->memoryBudget());
            }
        } else {
            clear(false);
            if (file != nullptr)
                file->setScene(nullptr, false);
            const GString typeName = fileRef_.getTypeName();
            result = readFile(typeName.text(), fileRef_.getFileType(), file, traversal.getReporter(), *this, true);
        }
        dropContent();
        takeFileLocation();
    }
    fileRef_.release();
    if (result < 0) {
        // A file that does not read is a failed URL, whatever its state says afterwards.
        readFailed_ = true;
        clear(false);
        if (browser != nullptr)
            browser->countLoadFailed();
        return kStateUnreadable;
    }
    const int64_t locationBytes = int64_t{worldUrl.getValue().length()} * int64_t{sizeof(wchar_t)} + 64;
    if (!readCharge_.take(*this, -1, kReadRecordBytes + kLocationCopies * locationBytes,
                          GvMemoryBudget::Refusal::kRead, L"its content", browser)) {
        clear(false);
        stopped();
        return kStateGivenUp;
    }
    state_ = kStateRead;
    if (browser != nullptr)
        browser->countInlineRead();
    // The world that holds this Inline, and the PROTO instances around it, take the nodes their IMPORTs
    // name from the content's EXPORTs.
    GvScene* importer = nullptr;
    if (auto* element = rtCast<GvWWWInlineElement>(traversal.currentElement(GvWWWInlineElement::stackIndex())))
        importer = rtCast<GvScene>(element->node);
    gvResolveImports(importer != this ? importer : nullptr, *this, *this);
    children.moveLightsAndSensorsToFront();
    loadNested(traversal);
    // The content is the file's, not a value the world sets: writers leave it out.
    children.setDefault(true);
    children.touch();
    setIsLoaded(true);
    contentArrived();
    return kStateRead;
}

int32_t GvInline::load(GTraversal& traversal)
{
    if (fileRef_.file() != nullptr && (state_ == kLoadStateQueued || state_ == kLoadStateRequested))
        state_ = fileRef_.getLoadState();
    // Each URL is opened and read at most once per call, so the loop ends.
    const int32_t steps = 3 * (url.getCount() + 2);
    for (int32_t step = 0; step < steps; ++step) {
        switch (state_) {
        case kLoadStateUrlSet: {
            if (url.getCount() == 0) {
                fileRef_.release();
                state_ = kStateNoUrl;
                stopped();
                return 0;
            }
            const int32_t opened = openCurrent(traversal);
            if (opened < 0) {
                state_ = kStateGivenUp;
                stopped();
                return 0;
            }
            state_ = opened;
            if (opened == 0)
                return 0;
            break;
        }
        case kLoadStateFailed:
        case kStateUnreadable:
            if (nextUrl(traversal) < 0)
                return 0;
            state_ = kLoadStateUrlSet;
            break;
        case kLoadStateCancelled:
            fileRef_.release();
            state_ = kStateGivenUp;
            stopped();
            return 0;
        case kLoadStateQueued:
        case kLoadStateRequested:
            ++traversal.pendingLoads;
            return 0;
        case kLoadStateLoaded:
            if (isBeingRead())
                return 0;
            state_ = readLoaded(traversal);
            break;
        case kStateRead:
            return 1;
        default:
            return 0;
        }
    }
    return state_ == kStateRead ? 1 : 0;
}

int32_t GvInline::readFile(const wchar_t* url, int32_t fileType, GSceneFile* file, GReporter* reporter,
                           GvScene& target, bool reportErrors)
{
    (void)reportErrors;
    if (fileType == fileTypeCode(GFileType::Zip))
        return 1;
    if (isImageType(fileType) || isMovieType(fileType)) {
        // A picture or a movie stands in the Inline as a quad that shows it.
        GString mediaUrl(url != nullptr ? url : L"");
        GString localFile = mediaUrl;
        if (file != nullptr) {
            file->lock();
            if (!file->url.isEmpty())
                mediaUrl = file->url;
            if (!file->localPath.isEmpty())
                localFile = file->localPath;
            file->unlock();
        }
        const uint32_t flags =
            GvMediaKind::kShape | GvMediaKind::kBitmap | (isMovieType(fileType) ? GvMediaKind::kMovie : 0u);
        std::vector<GvNodeHandle> textures;
        float size[2] = {1.0f, 1.0f};
        const GvNodeHandle node = createMediaNode(mediaUrl.text(), localFile.text(), fileType, flags, textures, size);
        return node.get() != nullptr && target.addChild(node.get()) ? 0 : -1;
    }
    // Every Inline level charges the browser's world: a world that inlines itself meets one limit. A content
    // scene, read on a loader thread, was given that budget when it was made.
    auto* content = rtCast<GvInline>(&target);
    if (content == nullptr || !content->isContent_) {
        if (std::shared_ptr<GvMemoryBudget> budget = gvWorldBudget(target.getBrowser()))
            target.setMemoryBudget(std::move(budget));
    }
    return readSceneFile(url, fileType, file, reporter, &target, 0);
}

void GvInline::loadNested(GTraversal& caller)
{
    GLoadInlinesTraversal loader;
    loader.browser = caller.browser != nullptr ? caller.browser : getBrowser();
    loader.loadLevel[kLoadPrototypes] = std::max(caller.loadLevel[kLoadPrototypes], 2);
    loader.registerNodes = caller.registerNodes;
    loader.loadLevel[kLoadInlines] = std::max(caller.loadLevel[kLoadInlines], 2);
    loader.inlineLevel = caller.inlineLevel;
    loader.maxInlineLevel = caller.maxInlineLevel;
    loader.initStacks();
    InlineLock hold(*this);
    const InlineLevel level(loader, *this);
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (GvNode* node = children.get1Value(i))
            node->traverse(loader);
    }
}

bool GvInline::unload()
{
    contentDropped();
    // A file shared with another request keeps loading for it; one that reads this node's content stops.
    if (auto* sceneFile = rtCast<GSceneFile>(fileRef_.file());
        sceneFile != nullptr && content_.get() != nullptr && sceneFile->getScene() == content_.get()) {
        sceneFile->setScene(nullptr, false);
        sceneFile->cancel();
    }
    dropContent();
    bool unloaded = false;
    {
        InlineLock hold(*this);
        fileRef_.release();
        const bool hadState = state_ != kLoadStateUrlSet;
        state_ = kLoadStateUrlSet;
        urlIndex_ = 0;
        retry_ = true;
        if (admitted_ && registry_ != nullptr)
            registry_->releaseLoad(this);
        admitted_ = false;
        readCharge_.release();
        if (children.getCount() > 0) {
            clear(false);
            children.touch();
            setIsLoaded(false);
            unloaded = true;
        }
        unloaded = unloaded || hadState;
    }
    if (unloaded && !isStatic.getValue()) {
        if (GvBrowserServices* browser = getBrowser()) {
            browser->sceneChanged();
            browser->setRedraw();
        }
    }
    return unloaded;
}

int32_t GvInline::setUnload(GvField* value)
{
    if (auto* flag = rtCast<GvSFBool>(value); flag != nullptr && flag->getValue())
        unload();
    return 0;
}

int32_t GvInline::fieldChanged(GvField* field)
{
    if (field == &url) {
        unload();
        baseLocation_ = GBaseUrl();
    } else if (field == &isLoaded) {
        return 0;
    } else if (field == &loadFlag && !loadFlag.getValue()) {
        unload();
    }
    if (GvBrowserServices* browser = getBrowser())
        browser->setRedraw();
    return GvScene::fieldChanged(field);
}

// Walks.

int32_t GvInline::traverseContent(GTraversal& traversal, bool withPath)
{
    if (state_ != kStateRead)
        return 0;
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    const InlineLevel level(traversal, *this);
    if (!withPath) {
        int32_t result = 0;
        for (int32_t i = 0; i < children.getCount(); ++i) {
            if (GvNode* node = children.get1Value(i))
                result = node->traverse(traversal);
        }
        return result;
    }
    GPathLinkScope path(traversal, this);
    return traverseLinkedNodes(traversal, path.link, children);
}

void GvInline::registerInline(GLoadInlinesTraversal& traversal)
{
    if (registry_ != nullptr)
        return;
    if (GvBrowserServices* browser = browserOf(traversal))
        browser->addInline(this);
}

int32_t GvInline::startInlineLoad(GLoadInlinesTraversal& traversal)
{
    if (loadFlag.getValue())
        load(traversal);
    return state_;
}

int32_t GvInline::visitInlineContent(GLoadInlinesTraversal& traversal)
{
    return traverseContent(traversal, false);
}

int32_t GvInline::doEvents(GTraversal& traversal)
{
    if (auto* loader = rtCast<GLoadInlinesTraversal>(&traversal))
        return loader->loadInline(*this);
    return doGeneric(traversal);
}

int32_t GvInline::doSceneInfo(GTraversal& traversal)
{
    if (auto* collecting = rtCast<GGvSceneInfoTraversal>(&traversal))
        collecting->info().addInline(this);
    if (GvBrowserServices* browser = browserOf(traversal); browser != nullptr && registry_ == nullptr)
        browser->addInline(this);
    if (isBeingRead())
        return -1;
    return doPath(traversal);
}

int32_t GvInline::doPath(GTraversal& traversal)
{
    const InlineTryLock hold(*this);
    if (isBeingRead() || !hold.held())
        return -1;
    if (!passGate(traversal))
        return -2;
    return traverseContent(traversal, true);
}

int32_t GvInline::doRaySelect(GTraversal& traversal)
{
    const InlineTryLock hold(*this);
    if (isBeingRead() || !hold.held())
        return -1;
    const bool declared = GvGroup::declaresExtent(*this);
    if (declared && !GvGroup::rayMayHitDeclaredBox(*this, traversal))
        return GvGroup::kCulled;
    if (state_ != kStateRead)
        return -2;
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    const InlineLevel level(traversal, *this);
    GPathLinkScope path(traversal, this);
    if (declared && GvGroup::picksDeclaredBoxes(traversal)) {
        // The declared box stands for the content.
        GvGroup::addDeclaredBoxHit(*this, traversal);
        return 1;
    }
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    if ((picker == nullptr || picker->pickMode == GRaySelectTraversal::kPickPointer) && traversal.noSensorPush == 0)
        pushSensors(traversal);
    return traverseLinkedNodes(traversal, path.link, children);
}

void GvInline::markUsed(GTraversal& traversal)
{
    if (GvBrowserServices* browser = browserOf(traversal))
        lastUse_ = browser->getTime();
    if (registry_ != nullptr)
        registry_->markKept(this);
}

int32_t GvInline::doRender(GTraversal& traversal)
{
    const InlineTryLock hold(*this);
    if (isBeingRead() || !hold.held()) {
        markUsed(traversal);
        return -2;
    }
    const GvGroup::CullingScope culling(traversal);
    if (GvGroup::declaresExtent(*this) && GvGroup::declaredBoxCulled(*this, traversal))
        return GvGroup::kCulled;
    markUsed(traversal);
    // Past the frame's limit of Inline reads the content waits for a later frame.
    GvBrowserServices* browser = browserOf(traversal);
    if (state_ != kStateRead && browser != nullptr && !browser->mayReadInline())
        return -2;
    if (!passGate(traversal))
        return -2;
    if (hasFlag(kReorderChildren)) {
        children.moveLightsAndSensorsToFront();
        clearFlag(kReorderChildren);
    }
    try {
        return traverseContent(traversal, false);
    } catch (const std::exception&) {
        // Content that throws while drawn is dropped rather than taking the frame down.
        unload();
        state_ = kStateUnreadable;
        return -2;
    }
}

int32_t GvInline::doBBox(GTraversal& traversal)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    if (boxes != nullptr && hasDeclaredBox() && (boxes->useDeclaredBoxes || state_ != kStateRead)) {
        boxes->addCenterSizeBox(bboxCenter.getValue(), bboxSize.getValue());
        return 1;
    }
    if (state_ != kStateRead)
        return -2;
    const InlineTryLock hold(*this);
    if (isBeingRead() || !hold.held())
        return -1;
    return traverseContent(traversal, false);
}

int32_t GvInline::doGeneric(GTraversal& traversal)
{
    const InlineTryLock hold(*this);
    if (isBeingRead() || !hold.held())
        return -1;
    if (!passGate(traversal))
        return -2;
    return traverseContent(traversal, false);
}

bool GvInline::getBBox(BBox& box)
{
    if (!hasDeclaredBox())
        return GvScene::getBBox(box);
    return GvBoundedObject::getBBox(box);
}
