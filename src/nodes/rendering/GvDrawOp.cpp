/*
 * Applies a list of render settings to a render traversal. doRender walks op in pairs of id and
 * value and passes each pair to applyOperation, which picks the setter by id. One ArgReader is
 * shared by the whole run, so the floats an operation takes decide where the next one starts
 * reading. For example, op 41 0 42 1 with args 0 1 0 2 sets clip plane 0 to normal (0, 1, 0) and d
 * 2, then sets the clip plane mask to 1.
 */
#include "nodes/rendering/GvDrawOp.h"

#include "base/BBox.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvDrawOp, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvDrawOp)

namespace {

constexpr int32_t kClipPlane = 41;
constexpr int32_t kClipPlaneMask = 42;
constexpr int32_t kStereoDistance = 76;
constexpr int32_t kHighestId = 9999;

// The render-state attributes that take four floats.
bool takesFourFloats(int32_t id)
{
    switch (id) {
    case 64: case 69: case 70: case 71: case 72: case 73: case 74: case 88: case 94: case 96: case 97:
    case 103: case 104:
        return true;
    default:
        return false;
    }
}

// Ids handed to the traversal as one float (the other three components 0).
bool takesOneFloat(int32_t id)
{
    switch (id) {
    case GglRenderTraversal::kOptionEyeDistance: case GglRenderTraversal::kOptionEyeVertDistance:
    case 91: case 92: case 93:
        return true;
    default:
        return false;
    }
}

// The running position in args.
class ArgReader {
public:
    explicit ArgReader(const GvMFFloat& args) : args_(args) {}

    int32_t left() const { return args_.getCount() - next_; }
    // Past the end this returns the given default and does not advance, so short args are no
    // error.
    float take(float missing) { return next_ < args_.getCount() ? args_[next_++] : missing; }

private:
    const GvMFFloat& args_;
    int32_t next_ = 0;
};

void applyOperation(GglRenderTraversal& render, int32_t id, int32_t value, ArgReader& args)
{
    GRenderState* state = render.renderState;
    if (id == GglRenderTraversal::kOptionLodScale) {
        const float scale[4] = {args.take(1.0f), 0.0f, 0.0f, 0.0f};
        render.setRenderOptionValue(id, scale);
    } else if (id == kClipPlane) {
        // The four floats are taken even if the plane is not set afterwards, which keeps the later
        // operations in step.
        Plane plane;
        plane.normal.x = args.take(1.0f);
        plane.normal.y = args.take(0.0f);
        plane.normal.z = args.take(0.0f);
        plane.d = args.take(0.0f);
        // A plane number the render state does not have sets nothing.
        if (state != nullptr && value >= 0 && value < state->maxClipPlanes)
            state->setClipPlane(value, plane);
    } else if (id == kClipPlaneMask) {
        if (state != nullptr)
            state->setClipPlaneMask(static_cast<uint32_t>(value));
    } else if (takesFourFloats(id)) {
        // With fewer than four floats left nothing is taken: if three remain, id 64 is dropped and
        // a following id 91 reads the first of them.
        if (args.left() < 4)
            return;
        // A braced list is evaluated from left to right, so the floats keep their order from args.
        const float values[4] = {args.take(0.0f), args.take(0.0f), args.take(0.0f), args.take(0.0f)};
        if (state != nullptr)
            state->setAttributeValue(id, values);
    } else if (takesOneFloat(id)) {
        const float values[4] = {args.take(0.0f), 0.0f, 0.0f, 0.0f};
        render.setRenderOptionValue(id, values);
    } else if (id == kStereoDistance) {
        const float values[4] = {args.take(0.0f), args.take(0.0f), 0.0f, 0.0f};
        render.setRenderOptionValue(id, values);
    } else if (id == GglRenderTraversal::kOptionFarDistance || id == GglRenderTraversal::kOptionFarDistanceScale) {
        // Unlike the one-float options, a missing argument here changes nothing, as a default of 0
        // would set the far distance to 0.
        if (args.left() < 1)
            return;
        const float factor = args.take(0.0f);
        // The scale works on the current distance, so it builds up: 1000 with factor 0.5 gives
        // 500, and a second time 250.
        if (id == GglRenderTraversal::kOptionFarDistance)
            render.setFarDistance(factor);
        else
            render.setFarDistance(static_cast<float>(render.getFarDistance() * factor));
    } else {
        // Ids not handled above use the integer from op and take no floats.
        render.setRenderOption(id, value);
    }
}

}  // namespace

GvDrawOp::GvDrawOp()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"op", op, GvFieldEntry::kExposedField);
    table.addField(L"args", args, GvFieldEntry::kExposedField);
}

int32_t GvDrawOp::doRender(GTraversal& traversal)
{
    // Other kinds of traversal pass the node without effect.
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr)
        return 1;
    ArgReader reader(args);
    const int32_t n = op.getCount();
    int32_t j = 0;
    while (j < n) {
        const int32_t id = op[j++];
        // An id at the end without a partner gets the value 0.
        const int32_t value = j < n ? op[j++] : 0;
        // The unsigned comparison rejects negative ids too, since -1 becomes 4294967295. The pair
        // is used up, but no floats are taken for it.
        if (static_cast<uint32_t>(id) > static_cast<uint32_t>(kHighestId))
            continue;
        // Saving has to come before applying, or the old setting would already be overwritten.
        if (render->saveRenderOps)
            render->saveRenderOption(id);
        applyOperation(*render, id, value, reader);
    }
    return 1;
}
