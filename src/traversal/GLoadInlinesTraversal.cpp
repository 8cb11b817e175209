#include "traversal/GLoadInlinesTraversal.h"

#include "io/GFile.h"
#include "traversal/GvLoadableInline.h"
#include "vrml/GvNode.h"
#include "vrml/GvScene.h"

RT_DEFINE_TYPE(GLoadInlinesTraversal, GGeometryTraversal)

namespace {

bool stillFetching(int32_t fileState)
{
    return fileState == kLoadStateQueued || fileState == kLoadStateRequested;
}

class InlineLock {
public:
    explicit InlineLock(GvLoadableInline& node) : node_(node) { node_.lockInline(); }
    ~InlineLock() { node_.unlockInline(); }
    InlineLock(const InlineLock&) = delete;
    InlineLock& operator=(const InlineLock&) = delete;

private:
    GvLoadableInline& node_;
};

}  // namespace

int32_t GLoadInlinesTraversal::visit(GNode& node)
{
    return node.doEvents(*this);
}

void GLoadInlinesTraversal::initStacks()
{
    registerWWWElements();
    createStacks();
}

int32_t GLoadInlinesTraversal::loadInline(GvLoadableInline& inlineNode)
{
    if (inlineNode.inlineBusy())
        return -1;
    const InlineLock hold(inlineNode);
    if (copyBaseUrls != 0 && !inlineNode.hasInlineBaseUrl()) {
        if (const GBaseUrl* base = currentBaseUrl())
            inlineNode.adoptBaseUrl(*base);
    }
    if (inlineNode.contentLoadState() != GvLoadableInline::kContentLoaded) {
        if (inlineLevel > maxInlineLevel || loadLevel[kLoadInlines] < 2)
            return -2;
        if (registerNodes)
            inlineNode.registerInline(*this);
        const int32_t fileState = inlineNode.startInlineLoad(*this);
        if (inlineNode.contentLoadState() != GvLoadableInline::kContentLoaded) {
            if (stopAtPending != 0 && stillFetching(fileState)) {
                loadLevel[kLoadInlines] = 0;
                return -10;
            }
            return -2;
        }
    }
    return inlineNode.visitInlineContent(*this);
}

void GLoadInlinesTraversal::setLoadLevels(uint32_t families, int32_t level)
{
    for (int32_t family = 0; family < kLoadFamilyCount; ++family) {
        if ((families & loadFamilyBit(static_cast<GLoadFamily>(family))) != 0)
            loadLevel[family] = level;
    }
}

int32_t GLoadInlinesTraversal::run(GvNode& root)
{
    initStacks();
    return root.traverse(*this);
}

void GLoadInlinesTraversal::loadNestedInlines(GvScene& inlineScene)
{
    GLoadInlinesTraversal loader;
    loader.browser = inlineScene.getBrowser();
    loader.loadLevel[kLoadInlines] = 2;
    loader.loadLevel[kLoadPrototypes] = 2;
    loader.initStacks();
    for (int32_t i = 0; i < inlineScene.children.getCount(); ++i) {
        if (GvNode* node = inlineScene.children.get1Value(i))
            node->traverse(loader);
    }
}
