#include "vrml/GTraversal.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <Poco/ThreadPool.h>

#include "io/GFileRef.h"
#include "io/GResourceManager.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GMatrixStack.h"
#include "traversal/GglMatrixStack.h"
#include "vrml/GvInlineUrlSource.h"
#include "vrml/GvWWWAnchorElement.h"
#include "vrml/GvWWWInlineElement.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvScene.h"

namespace {

// Counts the applies of its kind's elements and their destruction, in counters that outlive the traversal.
struct Counters {
    std::vector<int32_t> applied;  // the tag of each element applied, in order
    int32_t destroyed = 0;
};

template <int Kind>
class CountedElement : public GStackableAttribute {
public:
    static RTTypeInfo rtTypeInfo;
    static RTType classType() { return RTType(rtTypeInfo); }
    RTType getType() const override { return classType(); }

    ~CountedElement() override
    {
        if (counters != nullptr)
            ++counters->destroyed;
    }
    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    void apply(GTraversal&) override
    {
        if (counters != nullptr)
            counters->applied.push_back(tag);
    }
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override
    {
        auto* element = takeFree<CountedElement>(freeList);
        element->counters = counters;
        element->tag = 0;
        return element;
    }

    Counters* counters = nullptr;
    int32_t tag = 0;

private:
    static inline GStackIndex index_;
};

const RTTypeInfo* const countedBases[] = {&GStackableAttribute::rtTypeInfo, nullptr};
template <int Kind>
RTTypeInfo CountedElement<Kind>::rtTypeInfo{L"CountedElement", L"CountedElement", 0, countedBases, nullptr,
                                            sizeof(CountedElement<Kind>), nullptr, RTTypeInfo::kCheckValue};

// Each test that needs a kind nobody registered before takes a Kind of its own.
template <int Kind>
void registerCounted(GTraversal& traversal, Counters& counters)
{
    auto base = std::make_unique<CountedElement<Kind>>();
    base->counters = &counters;
    base->tag = -1;
    traversal.registerAttribute(std::move(base));
}

template <int Kind>
CountedElement<Kind>* pushCounted(GTraversal& traversal, int32_t tag)
{
    auto* element = traversal.allocateElement<CountedElement<Kind>>();
    if (element == nullptr)
        return nullptr;
    element->tag = tag;
    traversal.pushAttribute(CountedElement<Kind>::stackIndex(), element);
    return element;
}

TEST(GTraversalTest, PopAttributesLeavesOnlyItsOwnLevel)
{
    Counters counters;
    GTraversal traversal;
    registerCounted<1>(traversal, counters);
    traversal.depth = 3;
    auto* outer = pushCounted<1>(traversal, 3);
    traversal.depth = 4;
    pushCounted<1>(traversal, 4);
    counters.applied.clear();

    traversal.popAttributes();
    EXPECT_EQ(traversal.depth, 3);
    EXPECT_EQ(traversal.currentElement(CountedElement<1>::stackIndex()), outer);
    EXPECT_EQ(counters.applied, std::vector<int32_t>{3});
    EXPECT_EQ(traversal.pushedTop(), outer);

    // Back at level 3 the outer element goes, and the base is applied again.
    traversal.popAttributes();
    EXPECT_EQ(traversal.depth, 2);
    EXPECT_EQ(counters.applied, (std::vector<int32_t>{3, -1}));
    EXPECT_EQ(traversal.pushedTop(), nullptr);

    // An empty chain only lowers the level.
    traversal.popAttributes();
    EXPECT_EQ(traversal.depth, 1);
    EXPECT_EQ(counters.applied.size(), 2u);
}

TEST(GTraversalTest, ElementsAreReusedFromTheFreeList)
{
    Counters counters;
    {
        GTraversal traversal;
        registerCounted<2>(traversal, counters);
        ++traversal.depth;
        auto* first = pushCounted<2>(traversal, 1);
        traversal.popAttributes();
        ++traversal.depth;
        EXPECT_EQ(pushCounted<2>(traversal, 2), first);
        auto* second = pushCounted<2>(traversal, 3);
        EXPECT_NE(second, first);
        traversal.popAttributes();
        EXPECT_EQ(counters.destroyed, 0);
    }
    // The base element and the two pooled ones.
    EXPECT_EQ(counters.destroyed, 3);
}

TEST(GTraversalTest, KindsNotRegisteredHereAreNotPushed)
{
    Counters counters;
    GTraversal other;
    registerCounted<3>(other, counters);
    GTraversal traversal;
    registerCounted<4>(traversal, counters);  // the table now reaches past kind 3
    EXPECT_EQ(traversal.allocateElement<CountedElement<3>>(), nullptr);

    // An element made elsewhere goes to this traversal's free list, unapplied, and is freed with it.
    auto* stray = new CountedElement<3>;
    stray->counters = &counters;
    counters.applied.clear();
    traversal.pushAttribute(CountedElement<3>::stackIndex(), stray);
    EXPECT_EQ(traversal.currentElement(CountedElement<3>::stackIndex()), nullptr);
    EXPECT_EQ(traversal.pushedTop(), nullptr);
    EXPECT_TRUE(counters.applied.empty());

    // A kind beyond the table has no free list: the element is destroyed at once.
    const int32_t destroyed = counters.destroyed;
    auto* beyond = new CountedElement<3>;
    beyond->counters = &counters;
    traversal.pushAttribute(1000, beyond);
    EXPECT_EQ(counters.destroyed, destroyed + 1);
}

TEST(GTraversalTest, DestructionPopsPushedElementsReapplyingTheOuterOnes)
{
    Counters counters;
    {
        GTraversal traversal;
        registerCounted<5>(traversal, counters);
        traversal.depth = 1;
        pushCounted<5>(traversal, 1);
        traversal.depth = 2;
        pushCounted<5>(traversal, 2);
        counters.applied.clear();
    }
    EXPECT_EQ(counters.applied, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(counters.destroyed, 3);
}

TEST(GTraversalTest, FirstRegisteredElementOfAKindWins)
{
    GTraversal traversal;
    auto matrix = std::make_unique<GMatrixStack>();
    GMatrixStack* kept = matrix.get();
    traversal.registerAttribute(std::move(matrix));
    // The render traversals' variant shares the kind, so it is refused (and destroyed, as ASan checks).
    traversal.registerAttribute(std::make_unique<GglMatrixStack>());
    EXPECT_EQ(GglMatrixStack().getStackIndex(), GMatrixStack::stackIndex());
    EXPECT_EQ(traversal.currentElement(GMatrixStack::stackIndex()), kept);
}

TEST(GTraversalTest, KindsGetIndexesInOrderOfFirstRegistration)
{
    EXPECT_EQ(CountedElement<6>::stackIndex(), 0);
    Counters counters;  // outlives the traversals, whose elements count into it
    GTraversal first;
    registerCounted<6>(first, counters);
    registerCounted<7>(first, counters);
    const int32_t six = CountedElement<6>::stackIndex();
    EXPECT_GT(six, 0);
    EXPECT_EQ(CountedElement<7>::stackIndex(), six + 1);
    // Another traversal sees the same indexes.
    GTraversal second;
    registerCounted<7>(second, counters);
    registerCounted<6>(second, counters);
    EXPECT_EQ(CountedElement<6>::stackIndex(), six);
    EXPECT_EQ(CountedElement<7>::stackIndex(), six + 1);
    EXPECT_NE(second.currentElement(six), nullptr);
}

TEST(GTraversalTest, AKindRegisteredFirstByManyThreadsAtOnceGetsOneIndex)
{
    constexpr int kThreads = 8;
    std::vector<int32_t> seen(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&seen, i] {
            Counters counters;
            GTraversal traversal;
            registerCounted<8>(traversal, counters);
            registerCounted<9>(traversal, counters);
            seen[static_cast<size_t>(i)] = CountedElement<8>::stackIndex();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int32_t index : seen)
        EXPECT_EQ(index, CountedElement<8>::stackIndex());
    EXPECT_NE(CountedElement<8>::stackIndex(), CountedElement<9>::stackIndex());
}

TEST(GTraversalTest, ResetRestoresThePerPassValues)
{
    GTraversal traversal;
    EXPECT_EQ(traversal.currentMaterial, GTraversal::reapplyMarker());
    EXPECT_EQ(traversal.primitiveTessellation, 32);
    EXPECT_EQ(traversal.maxDepth, 128);
    traversal.appearanceApplied = 1;
    traversal.currentMaterial = nullptr;
    traversal.currentShape = nullptr;
    traversal.materialFlags = 5;
    traversal.setFlag(true);
    traversal.solid = 0;
    traversal.reset();
    EXPECT_EQ(traversal.appearanceApplied, 0);
    EXPECT_EQ(traversal.currentMaterial, GTraversal::reapplyMarker());
    EXPECT_EQ(traversal.currentShape, GTraversal::reapplyMarker());
    EXPECT_EQ(traversal.materialFlags, 0u);
    EXPECT_FALSE(traversal.renderFlag);
    EXPECT_EQ(traversal.solid, 0);  // set at construction only
}

// An Inline as the base-URL element sees it.
class FakeInline : public GvNode, public GvInlineUrlSource {
    RT_DECLARE_TYPE(FakeInline);

    GString inlineWorldUrl(int64_t& timestamp) const override
    {
        timestamp = 4711;
        return GString(L"http://example.org/inline/world.wrl");
    }
    GString inlineBaseUrlText() const override { return GString(L"http://example.org/inline/"); }
    const GBaseUrl& inlineBaseUrl() const override { return base; }

    GBaseUrl base{L"http://example.org/inline/own/"};
};

RT_DEFINE_TYPE(FakeInline, GvNode)

class UrlResolution : public testing::Test {
protected:
    UrlResolution()
    {
        browser.worldUrl = L"http://example.org/main.wrl";
        browser.worldBaseUrl = GBaseUrl(L"http://example.org/");
        scene.worldUrl.setValue(L"http://example.org/scene/world.wrl");
        scene.baseUrl.setValue(L"http://example.org/scene/");
        traversal.registerWWWElements();
    }

    GvWWWInlineElement* push(GvNode* node, const wchar_t* base = nullptr)
    {
        ++traversal.depth;
        auto* element = traversal.allocateElement<GvWWWInlineElement>();
        element->node = node;
        element->baseUrl = base != nullptr ? GBaseUrl(base) : GBaseUrl();
        traversal.pushAttribute(GvWWWInlineElement::stackIndex(), element);
        return element;
    }

    RecordingBrowserServices browser;
    GvNodeHandle heldScene{new GvScene};
    GvScene& scene = static_cast<GvScene&>(*heldScene);
    FakeInline inlineNode;
    GTraversal traversal;
};

TEST_F(UrlResolution, InnermostElementDecidesElseTheBrowser)
{
    struct Case {
        const char* what;
        GvNode* node;
        const wchar_t* pushedBase;
        const wchar_t* worldUrl;
        int64_t timestamp;
        const wchar_t* urlText;
        const wchar_t* baseUrl;
    };
    const Case cases[] = {
        {"browser", nullptr, nullptr, L"http://example.org/main.wrl", 0, L"http://example.org/",
         L"http://example.org/"},
        {"scene", &scene, nullptr, L"http://example.org/scene/world.wrl", 0, L"http://example.org/scene/",
         L"http://example.org/scene/"},
        {"inline", &inlineNode, nullptr, L"http://example.org/inline/world.wrl", 4711, L"http://example.org/inline/",
         L"http://example.org/inline/own/"},
        {"layer", nullptr, L"http://example.org/layer/", L"http://example.org/main.wrl", 0, L"http://example.org/",
         L"http://example.org/layer/"},
    };
    traversal.browser = &browser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.node != nullptr || c.pushedBase != nullptr)
            push(c.node, c.pushedBase);
        int64_t stamp = 0;
        EXPECT_EQ(traversal.currentWorldUrl(&stamp), GString(c.worldUrl));
        EXPECT_EQ(stamp, c.timestamp);
        EXPECT_EQ(traversal.currentUrlText(), GString(c.urlText));
        const GBaseUrl* base = traversal.currentBaseUrl();
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->effectiveBase(), GString(c.baseUrl));
        if (c.node != nullptr || c.pushedBase != nullptr)
            traversal.popAttributes();
    }
}

TEST_F(UrlResolution, ASceneInsideAnInlineResolvesAgainstItselfAndTheInlineAgainAfterwards)
{
    traversal.browser = &browser;
    push(&inlineNode);
    push(&scene);
    EXPECT_EQ(traversal.currentBaseUrl()->effectiveBase(), GString(L"http://example.org/scene/"));
    traversal.popAttributes();
    EXPECT_EQ(traversal.currentBaseUrl(), &inlineNode.base);
}

TEST_F(UrlResolution, AnExternProtoResolvesAgainstItsFile)
{
    GvNodeHandle held(new GvExternProto);
    auto& declaration = static_cast<GvExternProto&>(*held);
    declaration.fileRef().openAsync(GBaseUrl(L"http://example.org/protos/"), L"lib.wrl", L"", L"EXTERNPROTO", 0,
                                    0, nullptr, nullptr, nullptr, nullptr);
    push(&declaration);
    EXPECT_EQ(traversal.currentUrlText(), GString(L"http://example.org/protos/"));
    EXPECT_EQ(traversal.currentBaseUrl()->effectiveBase(), GString(L"http://example.org/protos/"));
    // Not a world of its own: the world URL is the browser's, none here.
    EXPECT_EQ(traversal.currentWorldUrl(nullptr), GString());
    declaration.fileRef().release();
}

TEST_F(UrlResolution, WithoutBrowserOrElementNothingResolves)
{
    GTraversal bare;
    EXPECT_EQ(bare.currentBaseUrl(), nullptr);
    EXPECT_EQ(bare.currentWorldUrl(nullptr), GString());
    EXPECT_EQ(bare.currentUrlText(), GString());
    // With the kind registered but no browser, the base element's empty record.
    const GBaseUrl* base = traversal.currentBaseUrl();
    ASSERT_NE(base, nullptr);
    EXPECT_FALSE(base->isSet());

    // A reference loaded from there has no base to resolve against.
    GFileRef reference;
    GFileRef direct;
    bare.loadFileReference(reference, L"texture.png", L"ImageTexture", 0, 0, 0, nullptr);
    direct.openAsync(GBaseUrl(), L"texture.png", L"", L"ImageTexture", 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(reference.getUrl(), direct.getUrl());
    reference.release();
    direct.release();
}

TEST_F(UrlResolution, FileReferencesLoadRelativeToTheInnermostElement)
{
    traversal.browser = &browser;
    push(&inlineNode);
    GFileRef reference;
    traversal.loadFileReference(reference, L"texture.png", L"ImageTexture", 0, 0, 0, nullptr);
    EXPECT_EQ(reference.getUrl(), GString(L"http://example.org/inline/own/texture.png"));
    reference.release();
}

// The time a load passes on: the request's, else the enclosing Inline's (4711), and the reference's own
// when that is later.
TEST_F(UrlResolution, TheLaterTimestampOfTheReferenceAndTheInlineIsPassedOn)
{
    struct Case {
        int64_t requested;
        int64_t own;
        int64_t passed;
    };
    const Case cases[] = {{0, 0, 4711}, {0, 9000, 9000}, {0, 100, 4711}, {5000, 0, 5000}, {5000, 6000, 6000}};
    traversal.browser = &browser;
    push(&inlineNode);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " " << c.own);
        GFileRef reference;
        reference.setTimestamp(c.own);
        traversal.loadFileReference(reference, L"texture.png", L"ImageTexture", 0, c.requested, 0, nullptr);
        ASSERT_NE(reference.file(), nullptr);
        EXPECT_EQ(reference.file()->notOlderThan, c.passed);
        reference.release();
    }
}

// A file the manager keeps that tells when it goes.
class TrackedFile : public GFile {
public:
    explicit TrackedFile(bool& gone) : gone_(gone) {}

protected:
    ~TrackedFile() override { gone_ = true; }

private:
    bool& gone_;
};

// A reference that lets the manager purge while it makes its new file: the moment when it has let go of
// its old file and not yet attached the manager's.
class PurgingReference : public GFileRef {
public:
    explicit PurgingReference(GResourceManager& manager) : manager_(manager) {}
    GFile* createFile() override
    {
        purged = manager_.purgeUnused() || purged;
        return GFileRef::createFile();
    }
    bool purged = false;

private:
    GResourceManager& manager_;
};

// The open holds the browser's shared cache: a purge in the middle of it cannot drop the file the reference
// opens again, and runs once the open ends (a file nothing else holds goes then).
TEST_F(UrlResolution, AFileBeingOpenedSurvivesAPurge)
{
    Poco::ThreadPool pool(1, 1);
    GResourceManager* manager = new GResourceManager(pool);
    manager->addRef();
    browser.resourceManager = manager;
    traversal.browser = &browser;
    const wchar_t* url = L"http://example.org/lib/kept.wrl";
    bool gone = false;
    bool otherGone = false;
    {
        GFileHolder other(new TrackedFile(otherGone));
        other->setUrl(L"http://example.org/lib/other.wrl");
        manager->addLoaded(other.get());
    }
    {
        GFileHolder kept(new TrackedFile(gone));
        GFile* const keptFile = kept.get();
        kept->setUrl(url);
        manager->addLoaded(kept.get());
        PurgingReference reference(*manager);
        reference.setFile(kept.get());
        kept.reset();
        traversal.loadFileReference(reference, url, L"Inline", 0, 0, 0, nullptr);
        EXPECT_FALSE(reference.purged);
        EXPECT_TRUE(otherGone);
        EXPECT_FALSE(gone);
        EXPECT_EQ(manager->loadedFileCount(url), 1);
        EXPECT_EQ(reference.file(), keptFile);
        reference.release();
    }
    // Once nothing opens or holds it, a purge lets it go.
    EXPECT_TRUE(manager->purgeUnused());
    EXPECT_TRUE(gone);
    manager->shutdown();
    manager->release();
    browser.resourceManager = nullptr;
}

}  // namespace
