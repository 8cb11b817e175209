/*
 * Connects a loaded figure to this node's fields by looking up inputs and outputs by name and
 * type. contentArrived calls unwire() and then wire(), which picks the figure, fills the Target
 * members, builds nodes around the figure where inputs are missing, sends the current values and
 * adds routes for later changes. setGesture works from the gesture lookups of the last wire(). An
 * index of -1 marks a missing input or output, and avatarSend and avatarRoute skip it, so wire()
 * can pass lookups on untested.
 */
#include "nodes/grouping/GvAvatar.h"

#include <string_view>

#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvTimeFields.h"

RT_DEFINE_TYPE(GvAvatar, GvInline)
GV_DEFINE_FIELD_TABLE(GvAvatar)

namespace {

int32_t avatarInput(GvNode* node, const wchar_t* name, const RTTypeInfo& type)
{
    // A null node or one without a field table gives -1, the same mark that wire() tests for a
    // missing input.
    const GvFieldTable* table = node != nullptr ? node->getFieldTable() : nullptr;
    return table != nullptr ? table->findEventInOfType(name, type) : -1;
}

int32_t avatarOutput(GvNode* node, const wchar_t* name, const RTTypeInfo& type)
{
    const GvFieldTable* table = node != nullptr ? node->getFieldTable() : nullptr;
    return table != nullptr ? table->findEventOutOfType(name, type) : -1;
}

void avatarSend(GvNode* node, int32_t index, GvField& value)
{
    // Doing nothing for a missing node or index lets wire() nest a lookup directly in the call, as
    // it does for set_url.
    if (node != nullptr && index >= 0)
        sendEventIn(&value, node, index);
}

void avatarRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex)
{
    if (source != nullptr && target != nullptr && sourceIndex >= 0 && targetIndex >= 0)
        addRoute(source, sourceIndex, target, targetIndex, false);
}

}  // namespace

// wire() appends one index to events_.indexes for each name in this order. enterWorld must stay
// first because wire() sends the load time through indexes[0].
const wchar_t* const GvAvatar::kEventInputNames[GvAvatar::kEventInputCount] = {
    L"enterWorld", L"leaveWorld", L"beginMove", L"endMove", L"beginCollision", L"endCollision",
    L"beginFly", L"endFly", L"beginJump", L"endJump", L"beginClick",
};

bool GvAvatar::isFigureSetting(GvNode& node)
{
    // Where the node stands for another one, the effective node is judged; without one, the node
    // itself is.
    GvNode* effective = node.getEffectiveNode(false);
    const GvNode& looked = effective != nullptr ? *effective : node;
    if (looked.hasFlag(GvNode::kLight))
        return true;
    const auto* sorted = dynamic_cast<const GvSceneInfoNode*>(&looked);
    if (sorted == nullptr)
        return false;
    using Kind = GvSceneInfoNode::Kind;
    const Kind kind = sorted->sceneInfoKind();
    // Scene-info nodes of other kinds are not settings in this sense, so one of them can be chosen
    // as the figure.
    return kind == Kind::kWorldInfo || kind == Kind::kNavigationInfo || kind == Kind::kViewpoint ||
           kind == Kind::kCamera;
}

void GvAvatar::findNumberedGestures(const GvNode& figure, std::vector<int32_t>& out)
{
    out.clear();
    const GvFieldTable* table = figure.getFieldTable();
    if (table == nullptr)
        return;
    // One pass over the table: slot n takes the first entry named "set_gesture<n>", else the first named
    // "gesture<n>", as a lookup of "set_gesture<n>" would find them.
    const int32_t count = table->getNumFields();
    // One slot more than the table has entries, so that a gesture number indexes its slot
    // directly. Slot 0 stays unused, as numbers start at 1.
    std::vector<int32_t> prefixed(static_cast<size_t>(count) + 1, -1);
    std::vector<int32_t> bare(static_cast<size_t>(count) + 1, -1);
    constexpr std::wstring_view kSet = L"set_";
    constexpr std::wstring_view kGesture = L"gesture";
    for (int32_t i = 0; i < count; ++i) {
        const GvFieldEntry& entry = *table->getEntry(i);
        // A pure output cannot receive the time that setGesture sends, so it is passed over even
        // when its name fits.
        if (entry.type != &GvSFTime::rtTypeInfo || entry.kind == GvFieldEntry::kEventOut)
            continue;
        std::wstring_view name = entry.name.text();
        const bool isPrefixed = name.starts_with(kSet);
        if (isPrefixed)
            name.remove_prefix(kSet.size());
        if (!name.starts_with(kGesture))
            continue;
        name.remove_prefix(kGesture.size());
        // Refuses spellings that a lookup by number would never produce, such as "gesture0" or
        // "gesture01". The limit of nine digits keeps n far from overflow.
        if (name.empty() || name.size() > 9 || name.front() == L'0' ||
            name.find_first_not_of(L"0123456789") != std::wstring_view::npos)
            continue;
        int64_t n = 0;
        for (const wchar_t digit : name)
            n = n * 10 + (digit - L'0');
        // Each number needs an entry of its own, so an unbroken run from 1 cannot go beyond count.
        // The test also keeps n within both vectors.
        if (n > count)
            continue;
        int32_t& slot = (isPrefixed ? prefixed : bare)[static_cast<size_t>(n)];
        if (slot < 0)
            slot = i;
    }
    // Stops at the first gap: with "gesture1", "set_gesture2" and "gesture4", out receives two
    // indexes and the fourth gesture is left out. Gesture n therefore sits at out[n - 1], which
    // setGesture relies on.
    for (int32_t n = 1; n <= count; ++n) {
        const int32_t index = prefixed[static_cast<size_t>(n)] >= 0 ? prefixed[static_cast<size_t>(n)]
                                                                    : bare[static_cast<size_t>(n)];
        if (index < 0)
            break;
        out.push_back(index);
    }
}

GvAvatar::GvAvatar()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addInlineFields(table);
    table.addField(L"position", position, kExposed);
    table.addField(L"rotation", rotation, kExposed);
    table.addField(L"scale", scale, kExposed);
    table.addField(L"avatarSize", avatarSize, kExposed);
    table.addField(L"whichChoice", whichChoice, kExposed);
    table.addField(L"isOver", isOver, kExposed);
    table.addField(L"touchTime", touchTime, kExposed);
    table.addField(L"nickname", nickname, kExposed);
    // No field stores the number: it goes to setGesture, which picks the figure's input by its
    // value.
    table.addEventIn(L"set_gesture", GvSFInt32::rtTypeInfo, GvFieldTypeId::SFInt32,
                     static_cast<GvEventHandler>(&GvAvatar::setGesture));
    table.addField(L"chatGesture", chatGesture, kExposed);
    table.addField(L"isAvatar", isAvatar, kExposed);
    table.addField(L"isPilot", isPilot, kExposed);
    table.addField(L"avatarURL", avatarURL, kExposed);
    table.addField(L"properties", properties, kExposed);
    table.addField(L"avatarNode", avatarNode, kExposed);
}

GvAvatar::~GvAvatar() = default;

void GvAvatar::contentArrived()
{
    // The old wiring must go first. wire() appends to events_.indexes without clearing it, so a
    // second load would otherwise put its indexes behind the stale ones, and a load without a
    // figure would keep the old targets.
    unwire();
    wire();
}

void GvAvatar::contentDropped()
{
    unwire();
    if (avatarNode.getValue() != nullptr)
        avatarNode.setValue(nullptr);
    // Set after the value, so that the emptied field counts as unset rather than as a value given
    // by the world.
    avatarNode.setDefault(true);
}

void GvAvatar::unwire()
{
    // With the targets emptied, setGesture finds no node and returns 0 until the next wire().
    transform_ = Target{};
    switch_ = Target{};
    touch_ = Target{};
    events_ = Target{};
    gesture_ = Target{};
    numberedGestures_.clear();
}

int32_t GvAvatar::setGesture(GvField* value)
{
    auto* number = rtCast<GvSFInt32>(value);
    GvNode* target = gesture_.node.get();
    if (number == nullptr || target == nullptr)
        return 0;
    const int32_t i = number->getValue();
    // With three numbered inputs, 2 sends the current time to numberedGestures_[1], while 0, -1 or
    // 4 goes on as a plain number.
    if (i >= 1 && static_cast<size_t>(i) <= numberedGestures_.size()) {
        GvSFTime now;
        now.setValue(getTime());
        avatarSend(target, numberedGestures_[static_cast<size_t>(i) - 1], now);
    } else {
        // wire() fills the node and the indexes of gesture_ together, so indexes[0] exists once
        // the node has been found; it may be -1, which avatarSend ignores.
        avatarSend(target, gesture_.indexes[0], *number);
    }
    return 1;
}

void GvAvatar::wire()
{
    GvNode* figure = nullptr;
    // The first child that is neither null nor a setting becomes the figure; later children are
    // not looked at. If there is none, avatarNode becomes null and the wiring below is skipped.
    for (int32_t i = 0; i < children.getCount() && figure == nullptr; ++i) {
        GvNode* child = children.get1Value(i);
        if (child != nullptr && !isFigureSetting(*child))
            figure = child;
    }
    avatarNode.setValue(figure);
    if (figure != nullptr) {
        GvBrowserServices* browser = getBrowser();
        const RTTypeInfo& vector = GvSFVec3f::rtTypeInfo;
        // A figure may call its position input set_translation or set_position; the first name
        // wins when both are there.
        int32_t positionIn = avatarInput(figure, L"set_translation", vector);
        if (positionIn < 0)
            positionIn = avatarInput(figure, L"set_position", vector);
        transform_ = {GvNodeHandle(figure),
                      {positionIn, avatarInput(figure, L"set_rotation", GvSFRotation::rtTypeInfo),
                       avatarInput(figure, L"set_scale", vector)}};
        touch_ = {GvNodeHandle(figure),
                  {avatarOutput(figure, L"isOver", GvSFBool::rtTypeInfo),
                   avatarOutput(figure, L"touchTime", GvSFTime::rtTypeInfo)}};

        // Holds the outermost node built around the figure. While it is empty, the loaded children
        // stay as they are.
        GvNodeHandle shown;
        // A missing position or rotation input is enough to need the Transform; a missing scale
        // input alone is not, and scale is then simply not sent.
        if (transform_.indexes[0] < 0 || transform_.indexes[1] < 0) {
            auto* wrapper = new GvTransform;
            shown.set(wrapper);
            wrapper->setBrowser(browser);
            // The Transform takes in all the children, not only the figure, so lights and
            // viewpoints from the file move along with it.
            for (int32_t i = 0; i < children.getCount(); ++i)
                wrapper->children.append(children.get1Value(i));
            transform_ = {shown,
                          {avatarInput(wrapper, L"set_translation", vector),
                           avatarInput(wrapper, L"set_rotation", GvSFRotation::rtTypeInfo),
                           avatarInput(wrapper, L"set_scale", vector)}};
            // The sensor needs the Transform as its parent, so it is added only in this branch.
            // One missing output is enough: both are then taken from the sensor, so that isOver
            // and touchTime have the same source.
            if (touch_.indexes[0] < 0 || touch_.indexes[1] < 0) {
                auto* sensor = new GvTouchSensor;
                sensor->setBrowser(browser);
                wrapper->children.append(sensor);
                touch_ = {GvNodeHandle(sensor),
                          {avatarOutput(sensor, L"isOver", GvSFBool::rtTypeInfo),
                           avatarOutput(sensor, L"touchTime", GvSFTime::rtTypeInfo)}};
            }
        }

        switch_ = {GvNodeHandle(figure), {avatarInput(figure, L"set_whichChoice", GvSFInt32::rtTypeInfo)}};
        if (switch_.indexes[0] < 0) {
            auto* chooser = new GvSwitch;
            chooser->setBrowser(browser);
            // A VRML Switch starts at -1, which shows nothing; 0 selects the single choice added
            // next.
            chooser->whichChoice.setValue(0);
            chooser->choice.append(shown ? shown.get() : figure);
            // Moves on to the Switch only after choice has taken the Transform, so shown is again
            // the outermost node.
            shown.set(chooser);
            switch_ = {shown, {avatarInput(chooser, L"set_whichChoice", GvSFInt32::rtTypeInfo)}};
        }

        events_.node.set(figure);
        for (const wchar_t* name : kEventInputNames)
            events_.indexes.push_back(avatarInput(figure, name, GvSFTime::rtTypeInfo));
        events_.indexes.push_back(avatarOutput(figure, L"gesture_changed", GvSFInt32::rtTypeInfo));
        gesture_ = {GvNodeHandle(figure),
                    {avatarInput(figure, L"set_gesture", GvSFInt32::rtTypeInfo),
                     avatarInput(figure, L"set_chatGesture", GvMFString::rtTypeInfo),
                     avatarOutput(figure, L"avatarSize", GvMFFloat::rtTypeInfo)}};
        findNumberedGestures(*figure, numberedGestures_);

        // Either the figure or the Transform around it. Movement goes to this node, while texts,
        // gestures and event times go to the figure itself.
        GvNode* moved = transform_.node.get();
        if (transform_.indexes[0] >= 0) {
            if (shown) {
                // The swap has to wait until here, because the Transform above was filled from
                // these same children.
                children.removeAll();
                children.append(shown.get());
                // Still the file's content, not a value the world sets.
                children.setDefault(true);
            }
            // A route carries only later changes, so the values the fields hold now are sent once
            // by hand.
            avatarSend(figure, avatarInput(figure, L"set_url", GvSFString::rtTypeInfo), avatarURL);
            avatarSend(figure, avatarInput(figure, L"set_nickname", GvSFString::rtTypeInfo), nickname);
            avatarSend(figure, avatarInput(figure, L"set_isPilot", GvSFBool::rtTypeInfo), isPilot);
            avatarSend(moved, transform_.indexes[0], position);
            avatarSend(moved, transform_.indexes[1], rotation);
            // The default scale 0 0 0 would collapse the figure: only a scale given is sent.
            const Point3<float>& size = scale.getValue();
            if (size.x != 0.0f || size.y != 0.0f || size.z != 0.0f)
                avatarSend(moved, transform_.indexes[2], scale);
            avatarSend(figure, gesture_.indexes[1], chatGesture);
            // Tells the figure that it has entered the world, after its place and texts have been
            // sent.
            if (events_.indexes[0] >= 0) {
                GvSFTime now;
                now.setValue(getTime());
                avatarSend(figure, events_.indexes[0], now);
            }
        }

        // Five fields are routed out to the figure or the nodes around it, and the two touch
        // outputs are routed back. nickname, isPilot and avatarURL get no route here; they were
        // sent above.
        const GvFieldTable* own = getFieldTable();
        avatarRoute(this, own->indexOf(L"position"), moved, transform_.indexes[0]);
        avatarRoute(this, own->indexOf(L"rotation"), moved, transform_.indexes[1]);
        avatarRoute(this, own->indexOf(L"scale"), moved, transform_.indexes[2]);
        avatarRoute(this, own->indexOf(L"whichChoice"), switch_.node.get(), switch_.indexes[0]);
        avatarRoute(this, own->indexOf(L"chatGesture"), figure, gesture_.indexes[1]);
        avatarRoute(touch_.node.get(), touch_.indexes[0], this, own->indexOf(L"isOver"));
        avatarRoute(touch_.node.get(), touch_.indexes[1], this, own->indexOf(L"touchTime"));
    }
    // The figure file's names, prototypes and route list go; its routes stay in force.
    if (GvNameSpace* names = getNameSpace())
        names->clear();
    // Runs for a file without a figure too, as it stands outside the branch above.
    protos.removeAll();
    routes.removeAll();
}
