#include "vrml/GvExternProto.h"

#include <new>
#include <unordered_set>
#include <utility>

#include "base/GCriticalSection.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "vrml/GTraversal.h"
#include "vrml/GvWWWInlineElement.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvDamperNames.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvParser.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"
#include "vrml/GvStatements.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvExternProto, GvProto)

GvFieldTable* GvExternProto::fieldTable = nullptr;
int32_t GvExternProto::firstInstance = 1;

namespace {

constexpr const wchar_t* kRequesterType = L"EXTERNPROTO";
// Background requests of prototypes come before textures and sounds of the same frame.
constexpr float kLoadPriority = 1.0f;

GCriticalSection& prefixLock()
{
    static GCriticalSection lock;
    return lock;
}

std::vector<GvNativeUrnPrefix>& prefixList()
{
    static std::vector<GvNativeUrnPrefix> prefixes = defaultNativeUrnPrefixes();
    return prefixes;
}

// Sets the flag for the life of a call; false when it was set already (the call re-entered).
class ReentryGuard {
public:
    explicit ReentryGuard(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~ReentryGuard()
    {
        if (entered_)
            flag_ = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    bool entered() const { return entered_; }

private:
    bool& flag_;
    bool entered_;
};

// True when following the loaded PROTOs of EXTERNPROTO declarations from proto reaches target: holding proto
// would close a reference loop (declarations naming each other with "#").
bool chainReaches(GvNode* proto, const GvExternProto* target)
{
    std::unordered_set<const GvNode*> seen;
    for (auto* declaration = rtCast<GvExternProto>(proto); declaration != nullptr;
         declaration = rtCast<GvExternProto>(declaration->heldProto())) {
        if (declaration == target)
            return true;
        if (!seen.insert(declaration).second)
            return false;
    }
    return false;
}

// True when an instance of target is reached from proto: its body, interface defaults, the PROTOs of the
// instances met and what their declarations loaded. Holding proto would close a reference loop, and every
// expansion of target would hold another instance of target.
bool instanceLeadsBack(GvNode* proto, const GvExternProto* target)
{
    std::unordered_set<const GvNode*> seen{proto};
    std::vector<GvNode*> pending{proto};
    std::vector<const GvField*> seenFields;
    bool found = false;
    while (!pending.empty() && !found) {
        GvNode* node = pending.back();
        pending.pop_back();
        gvForEachHeldNode(*node, seenFields, [&](GvNode* held) {
            found = found || held == target;
            if (seen.insert(held).second)
                pending.push_back(held);
        });
    }
    return found;
}

}  // namespace

std::vector<GvNativeUrnPrefix> defaultNativeUrnPrefixes()
{
    return {
        {GString(L"urn:inet:quellwerk.de:node:"), false},
        {GString(L"urn:inet:quellwerk.com:node:"), false},
        {GString(L"urn:inet:vorsa.quellwerk.de:node:"), false},
        {GString(L"urn:inet:vorsa.org:node:"), false},
        {GString(L"urn:inet:followerkit.org:node:"), true},
    };
}

std::vector<GvNativeUrnPrefix> nativeUrnPrefixes()
{
    GCriticalSectionLock hold(prefixLock());
    return prefixList();
}

void setNativeUrnPrefixes(std::vector<GvNativeUrnPrefix> prefixes)
{
    GCriticalSectionLock hold(prefixLock());
    prefixList() = std::move(prefixes);
}

void GvExternProto::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }

GvExternProto::GvExternProto()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    url.setContainer(this);
}

GvExternProto::~GvExternProto() = default;

GvBrowserServices* GvExternProto::stepBrowser(const GTraversal* traversal) const
{
    if (traversal != nullptr && traversal->browser != nullptr)
        return traversal->browser;
    return getBrowser();
}

GvProto* GvExternProto::resolve(GTraversal* traversal)
{
    ReentryGuard guard(resolving_);
    if (!guard.entered())
        return nullptr;
    if (state_ != kStateDone && traversal != nullptr &&
        traversal->currentElement(GvWWWInlineElement::stackIndex()) != nullptr &&
        traversal->loadLevel[kLoadPrototypes] > 1) {
        // Step while the steps make progress: a synchronous open and its parse finish in one visit, and a
        // load that waits, or a declaration that gave up, does not hold the traversal.
        const int32_t limit = 4 * (url.getCount() + 2);
        for (int32_t i = 0; i < limit && state_ != kStateDone; ++i) {
            const int32_t before = state_;
            const int32_t beforeIndex = urlIndex_;
            loadStep(traversal);
            const bool waiting = state_ == kStateQueued || state_ == kStateLoading || state_ == kStateLoadingToo;
            if (waiting || (state_ == before && urlIndex_ == beforeIndex))
                break;
        }
    }
    auto* loaded = static_cast<GvProto*>(loadedProto_.get());
    return loaded != nullptr && loaded != this ? loaded->resolve(traversal) : nullptr;
}

GvProto* GvExternProto::loadedProto()
{
    ReentryGuard guard(resolving_);
    auto* loaded = static_cast<GvProto*>(loadedProto_.get());
    if (!guard.entered() || loaded == nullptr || loaded == this)
        return nullptr;
    return loaded->loadedProto();
}

GvNode* GvExternProto::typeNode()
{
    ReentryGuard guard(resolving_);
    auto* loaded = static_cast<GvProto*>(loadedProto_.get());
    if (!guard.entered() || loaded == nullptr || loaded == this)
        return nullptr;
    return loaded->typeNode();
}

GvNode* GvExternProto::instantiate()
{
    if (GvNode* native = nativeNodeForUrn())
        return native;
    return new GvProtoInstance(this);
}

GvNode* GvExternProto::nativeNodeForUrn() const
{
    GvNodeFactory* factory = extendedNodeFactory.load();
    if (factory == nullptr)
        return nullptr;
    const std::vector<GvNativeUrnPrefix> prefixes = nativeUrnPrefixes();
    for (int32_t i = 0; i < url.getCount(); ++i) {
        const GString& text = url[i];
        if (!wideStartsWith(text.text(), L"urn:"))
            continue;
        for (const GvNativeUrnPrefix& prefix : prefixes) {
            if (prefix.prefix.isEmpty() || !wideStartsWith(text.text(), prefix.prefix.text()))
                continue;
            const GString rest = text.mid(prefix.prefix.length());
            if (rest.isEmpty())
                break;
            const GAtom typeName(rest.text());
            if (prefix.dampersOnly && !isDamperTypeName(typeName))
                break;
            if (GvNode* node = factory->create(typeName)) {
                node->setBrowser(getBrowser());
                return node;
            }
            break;
        }
    }
    return nullptr;
}

void GvExternProto::setLoaded(GvProto* proto)
{
    if (proto != nullptr && !chainReaches(proto, this) && instanceLeadsBack(proto, this)) {
        GReporter* reporter = getBrowser() != nullptr ? getBrowser()->getReporter() : nullptr;
        reportError(reporter,
                    L"EXTERNPROTO %s of line %d in %s: PROTO %s of line %d in %s holds an instance of it, so it would "
                    L"expand into itself: not used",
                    getProtoName().text(), sourceLine(), sourceUrl().text(), proto->getProtoName().text(),
                    proto->sourceLine(), proto->sourceUrl().text());
        proto = nullptr;
    }
    loadedProto_.set(proto != nullptr && !chainReaches(proto, this) ? proto : nullptr);
}

void GvExternProto::finish(int32_t state)
{
    fileRef_.release();
    state_ = state;
}

void GvExternProto::joinPending(GvBrowserServices* browser)
{
    if (browser != nullptr)
        browser->addPendingExternProto(this);
}

void GvExternProto::leavePending(GvBrowserServices* browser)
{
    if (browser != nullptr)
        browser->removePendingExternProto(this);
}

int32_t GvExternProto::readState()
{
    // Loading states are refreshed without blocking; the states set here stay as they are.
    if (fileRef_.file() != nullptr && state_ != kStateDone && state_ != kStateGivenUp)
        state_ = fileRef_.getLoadState();
    return state_;
}

GvProto* GvExternProto::findLoadedProto(GvBrowserServices* browser, const wchar_t* worldUrl) const
{
    if (browser == nullptr)
        return nullptr;
    auto* found = rtCast<GvProto>(browser->findProto(worldUrl, protoName_.text()));
    return found != this ? found : nullptr;
}

int32_t GvExternProto::openCurrentUrl(GTraversal* traversal, GvBrowserServices* browser)
{
    const GString current = url[urlIndex_];
    if (!baseUrlTaken_) {
        const GBaseUrl* current = traversal != nullptr ? traversal->currentBaseUrl()
                                                       : (browser != nullptr ? &browser->getWorldBaseUrl() : nullptr);
        const GBaseUrl traversalBase = current != nullptr ? *current : GBaseUrl();
        baseUrl_ = !declaringBaseUrl.isEmpty() && !traversalBase.archive ? GBaseUrl(declaringBaseUrl.text())
                                                                          : traversalBase;
        baseUrlTaken_ = true;
    }
    const GString referrer = traversal != nullptr ? traversal->currentWorldUrl(nullptr)
                                                  : (browser != nullptr ? browser->getWorldUrl() : GString());
    GReporter* reporter = browser != nullptr ? browser->getReporter() : nullptr;
    GFile* templateFile = browser != nullptr ? browser->getWorldFile() : nullptr;
    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    GString fragment;
    const int32_t result = fileRef_.openAsync(baseUrl_, current.text(), referrer.text(), kRequesterType,
                                              kFileReportErrors, urlIndex_, reporter, templateFile, &fragment,
                                              manager);
    protoName_ = fragment;
    return result;
}

int32_t GvExternProto::afterOpen(int32_t result, GTraversal* traversal, GvBrowserServices* browser, bool& done)
{
    if (declaringBaseUrl.isEmpty())
        declaringBaseUrl = fileRef_.getBaseUrl();
    if (result != kStateNotStarted)
        return result;

    const GString fileUrl = fileRef_.getUrl();
    if (GvProto* found = findLoadedProto(browser, fileUrl.text())) {
        setLoaded(found);
        finish(kStateDone);
        leavePending(browser);
        done = true;
        return -1;
    }

    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    int32_t state;
    if (manager != nullptr) {
        {
            // Node reference counts are not atomic and a worker reads into the scene without a hold of its
            // own: this hold ends before the load is requested, so from then on only the file holds the scene,
            // and the file gives it back on this thread with the result (GSceneFile::resultTaken).
            GvNodeHandle scene(new GvScene);
            auto& world = static_cast<GvScene&>(*scene);
            world.setBrowser(browser);
            world.baseUrl.setValue(fileRef_.getBaseUrl());
            world.worldUrl.setValue(fileUrl);
            if (auto* file = rtCast<GSceneFile>(fileRef_.file()))
                file->setScene(&world, true);
        }
        state = manager->requestLoad(fileRef_, kLoadPriority);
    } else {
        const GString base = !declaringBaseUrl.isEmpty()
                                 ? declaringBaseUrl
                                 : (traversal != nullptr ? traversal->currentUrlText() : baseUrl_.effectiveBase());
        const GString referrer = traversal != nullptr ? traversal->currentWorldUrl(nullptr)
                                                      : (browser != nullptr ? browser->getWorldUrl() : GString());
        GReporter* reporter = browser != nullptr ? browser->getReporter() : nullptr;
        GFile* templateFile = browser != nullptr ? browser->getWorldFile() : nullptr;
        state = fileRef_.open(base.text(), url[urlIndex_].text(), referrer.text(), kRequesterType, kFileReportErrors,
                              urlIndex_, reporter, templateFile);
    }
    if (browser != nullptr)
        browser->countLoadStarted();
    joinPending(browser);
    if (state == kStateFailed || state == kStateUnreadable || state == kStateNotStarted) {
        // A failed open falls back on the next step; one held back (too many loads pending) is tried again.
        state_ = state;
        done = false;
        return -1;
    }
    return state;
}

bool GvExternProto::completeLoaded(GvBrowserServices* browser)
{
    const GString fileUrl = fileRef_.getUrl();
    if (GvProto* found = findLoadedProto(browser, fileUrl.text())) {
        setLoaded(found);
        finish(kStateDone);
        leavePending(browser);
        return true;
    }

    GReporter* reporter = browser != nullptr ? browser->getReporter() : nullptr;
    auto* file = rtCast<GSceneFile>(fileRef_.file());
    GvNodeHandle scene;
    int32_t result;
    if (file != nullptr && file->isParsed() && file->getScene() != nullptr) {
        scene.set(file->getScene());
        result = file->readResult();
        auto& world = static_cast<GvScene&>(*scene);
        world.worldUrl.setValue(fileUrl);
        world.baseUrl.setValue(fileRef_.getBaseUrl());
    } else {
        scene.set(new GvScene);
        auto& world = static_cast<GvScene&>(*scene);
        world.setBrowser(browser);
        world.worldUrl.setValue(fileUrl);
        world.baseUrl.setValue(fileRef_.getBaseUrl());
        const GString typeName = fileRef_.getTypeName();
        result = readSceneFile(typeName.text(), fileRef_.getFileType(), file, reporter, &world, 0);
    }

    if (result < 0) {
        fileRef_.deleteLocalFile();
        finish(kStateUnreadable);
        if (browser != nullptr)
            browser->countLoadFailed();
    } else {
        auto* world = static_cast<GvScene*>(scene.get());
        GvProto* found = nullptr;
        if (browser != nullptr) {
            browser->addProtoWorld(world);
            found = findLoadedProto(browser, fileUrl.text());
            browser->countLoadFinished();
        } else {
            // Without a browser there is no list of loaded worlds; the PROTO is taken from this file alone.
            const GAtomEntry* name = atomFindName(world->nameTable().get(), protoName_.text());
            found = rtCast<GvProto>(protoName_.isEmpty() ? world->findProto(GAtom())
                                    : name != nullptr ? world->getNameSpace()->findProto(GAtom(name), false)
                                                      : nullptr);
            if (found == this)
                found = nullptr;
        }
        if (found == nullptr)
            reportError(reporter, L"EXTERNPROTO:Can't find proto '%s' in '%s'\n", protoName_.text(), fileUrl.text());
        setLoaded(found);
        finish(kStateDone);
    }
    leavePending(browser);
    return true;
}

bool GvExternProto::loadStep(GTraversal* traversal)
{
    GvBrowserServices* browser = stepBrowser(traversal);
    int32_t state = readState();
    for (;;) {
        switch (state) {
        case kStateNotStarted: {
            if (url.getCount() == 0) {
                finish(kStateNoUrl);
                leavePending(browser);
                return false;
            }
            const GString current = url[urlIndex_];
            if (current.length() > 0 && current.text()[0] == L'#') {
                protoName_ = current.mid(1);
                if (browser != nullptr) {
                    auto* found = rtCast<GvProto>(browser->findProto(nullptr, protoName_.text()));
                    setLoaded(found);
                }
                finish(kStateDone);
                leavePending(browser);
                return false;
            }
            const int32_t result = openCurrentUrl(traversal, browser);
            if (result >= 1 && result <= kStateLoaded) {
                state_ = result;
                // A loaded file is parsed on the next step: one open or one parse per step.
                if (result == kStateLoaded)
                    return false;
                state = result;
                continue;
            }
            bool done = false;
            const int32_t next = afterOpen(result, traversal, browser, done);
            if (next < 0)
                return done;
            state_ = next;
            if (next == kStateLoaded)
                return false;
            state = next;
            continue;
        }
        case kStateFailed:
        case kStateUnreadable:
            if (urlIndex_ + 1 < url.getCount()) {
                ++urlIndex_;
                finish(kStateNotStarted);
                state = kStateNotStarted;
                continue;
            }
            finish(kStateGivenUp);
            leavePending(browser);
            return false;
        case kStateCancelled:
            finish(kStateGivenUp);
            leavePending(browser);
            return false;
        case kStateLoading:
        case kStateLoadingToo:
            if (traversal != nullptr)
                ++traversal->pendingLoads;
            return false;
        case kStateLoaded:
            return completeLoaded(browser);
        case kStateDone:
            return true;
        default:
            return false;
        }
    }
}

GvExternProto* readExternProto(GvTextParser& parser)
{
    // Held while read; the scope it is registered in keeps it afterwards.
    const GvNodeHandle hold =
        readProtoInterface(parser, true, []() -> GvProto* { return new (std::nothrow) GvExternProto; });
    auto* proto = static_cast<GvExternProto*>(hold.get());
    if (proto == nullptr)
        return nullptr;
    const GAtom name = proto->getProtoName();
    if (!proto->url.readFieldValue(parser, L"url"))
        return nullptr;

    if (parser.nameSpace != nullptr && !parser.nameSpace->addProto(name, proto))
        reportSyntaxError(&parser, kGvLevelSyntax, L"Warning: duplicate EXTERNPROTO in context %s", name.text());
    proto->setName(name);
    if (parser.scene != nullptr)
        proto->declaringBaseUrl = parser.scene->baseUrl.getValue();
    if (parser.protoBeingDefined == nullptr && parser.statementSink != nullptr)
        parser.statementSink->addProto(proto);
    return proto;
}
