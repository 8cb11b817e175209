/*
 * Holds one timed scene change as a node, carries it out when due and writes it as a text command.
 * runUpdates walks a list of such nodes and calls apply on those whose time has come; apply passes
 * the stored value to the target's field through deliver, blending it first for an interpolation.
 * setTarget, and setRange for an interpolation, must have filled the command before that. Writing
 * is a separate path: writeCommand picks the keywords for the kind and leaves names, fields and
 * values to the other write methods.
 */
#include "vrml/GvUpdateCommand.h"

#include "vrml/AStream.h"
#include "vrml/GvRouteConnection.h"

RT_DEFINE_TYPE(GvUpdateCommand, GvNode)
GV_DEFINE_FIELD_TABLE(GvUpdateCommand)


GvUpdateCommand::GvUpdateCommand(int32_t kind, double time) : command(kind)
{
    // Stored before the node becomes the container, so the new node hears nothing of it.
    at.setValue(time);
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"at", at, GvFieldEntry::kExposedField);
        table.addField(L"node", node, GvFieldEntry::kExposedField);
    }
    // The index is no table field, but it belongs to the node all the same.
    index.setContainer(this);
    // The due time is a setting, not a default.
    at.setDefault(false);
}

GvUpdateCommand::~GvUpdateCommand() = default;

// Takes ownership of newValue and drops the value held before. Delivery goes by the index while
// the written text takes its name from entry, so both must describe the same field.
void GvUpdateCommand::setTarget(int32_t entryIndex, GvFieldEntry* entry, GvField* newValue)
{
    value.reset(newValue);
    targetIndex = static_cast<int16_t>(entryIndex);
    targetEntry = entry;
}

// Takes ownership of both ends. An interpolation also needs a value from setTarget, since apply
// writes each blend into that object.
void GvUpdateCommand::setRange(GvField* start, GvField* end, double seconds)
{
    startValue.reset(start);
    endValue.reset(end);
    duration = seconds;
}

// Sends the held value to the target as an event. False means that the target or value is missing,
// the types differ or the send itself failed.
bool GvUpdateCommand::deliver()
{
    GvNode* target = node.getValue();
    if (value == nullptr || target == nullptr)
        return false;
    // Assigning a value of another field class would read it as the wrong type.
    const GvField* field = target->getField(targetIndex);
    // An index without a field passes this check and is left to sendEventIn.
    if (field != nullptr && field->getType() != value->getType())
        return false;
    return sendEventIn(value.get(), target, targetIndex);
}

// The result tells runUpdates what to do with the command: 0 for an unknown kind and 1 for a
// finished one both remove it, 2 keeps it for the next run. A failed delivery still counts as
// finished.
int32_t GvUpdateCommand::apply(double time)
{
    if (command < 0 || command > kInterpolate)
        return 0;
    if (command == kSetField || command == kSetFieldToo) {
        deliver();
        return 1;
    }
    if (command != kInterpolate)
        return 1;

    // With a start at 10 and a duration of 4, time 11 gives 0.25 and the command stays; time 15
    // gives 1.25, which is cut to 1 so that the last delivery is exactly the end value.
    double fraction = (time - at.getValue()) / duration;
    const bool running = fraction < 1.0;
    if (!running)
        fraction = 1.0;
    // The three values are copies of one field type; a missing one leaves nothing to blend.
    if (value != nullptr && startValue != nullptr && endValue != nullptr &&
        startValue->getType() == value->getType() && endValue->getType() == value->getType()) {
        value->interpolate(startValue.get(), endValue.get(), static_cast<float>(fraction));
        deliver();
    }
    return running ? 2 : 1;
}

// Writing can therefore change the scene: a shared, unnamed node whose type name is Shape is
// called _Shape from then on. A node with a single reference stays unnamed.
void GvUpdateCommand::settleName(GvNode* target)
{
    // A shared node without a DEF name could not be referred to; it is given one made from its type.
    if (target != nullptr && !target->hasName() && target->refCount() > 1) {
        GString name;
        name.format(L"_%s", target->typeName());
        target->setName(name.text());
    }
}

void GvUpdateCommand::writeNodeName(AStream& stream, GvNode* target)
{
    settleName(target);
    if (target != nullptr && target->hasName())
        stream.writeWord(target->getName().text());
}

void GvUpdateCommand::writeTargetField(AStream& stream, bool withIndex)
{
    GvNode* target = node.getValue();
    settleName(target);
    // node.field[index] is one word: no blanks inside.
    GString word;
    if (target != nullptr)
        word = target->getName().text();
    if (targetEntry != nullptr) {
        word.append(L".");
        word.append(targetEntry->name.text());
    }
    if (withIndex) {
        GString bracket;
        bracket.format(L"[%d]", index.getValue());
        word.append(bracket.text());
    }
    stream.writeWord(word.text());
}

void GvUpdateCommand::writeValue(AStream& stream, GTraversal* nodeWriter)
{
    if (value == nullptr)
        return;
    // A node value is written by traversing it, and an empty one writes nothing. Without a node
    // writer it goes through the field's own writeValue below.
    if (value->getTypeId() == GvFieldTypeId::SFNode && nodeWriter != nullptr) {
        if (GvNode* written = static_cast<GvSFNode*>(value.get())->getValue())
            written->traverse(*nodeWriter);
        return;
    }
    // The value is one more item after the keywords and names.
    stream.beginItem();
    value->writeValue(stream);
}

// Writes one command and ends its line. False comes back with nothing written when the stream is
// reading, or the kind is unknown or an interpolation, which has no text form here.
bool GvUpdateCommand::writeCommand(AStream& stream, GTraversal* nodeWriter)
{
    if (!stream.isWriting() || command < 0 || command >= kInterpolate)
        return false;
    const bool last = position == kPositionLast;
    GvNode* target = node.getValue();
    switch (command) {
    case kInsertAt:
        stream.writeWord(L"INSERT");
        stream.writeWord(L"AT");
        writeTargetField(stream, true);
        writeValue(stream, nodeWriter);
        break;
    // One kind has two spellings: the last position gives APPEND TO T.children, any other INSERT
    // AT T.children[3].
    case kAppendOrInsertAt:
        if (last) {
            stream.writeWord(L"APPEND");
            stream.writeWord(L"TO");
            writeTargetField(stream, false);
        } else {
            stream.writeWord(L"INSERT");
            stream.writeWord(L"AT");
            writeTargetField(stream, true);
        }
        writeValue(stream, nodeWriter);
        break;
    case kInsertNode:
        stream.writeWord(L"INSERT");
        writeFullNode(stream, target, nodeWriter);
        break;
    case kDeleteNode:
        stream.writeWord(L"DELETE");
        writeNodeName(stream, target);
        break;
    case kDeleteElement:
        stream.writeWord(L"DELETE");
        if (last)
            stream.writeWord(L"LAST");
        writeTargetField(stream, !last);
        writeValue(stream, nodeWriter);
        break;
    case kDeleteRoute:
        stream.writeWord(L"DELETE");
        stream.writeWord(L"ROUTE");
        writeNodeName(stream, target);
        break;
    case kReplaceNode:
        stream.writeWord(L"REPLACE");
        writeNodeName(stream, target);
        stream.writeWord(L"BY");
        writeValue(stream, nodeWriter);
        break;
    case kSetField:
    case kSetFieldToo:
        stream.writeWord(L"REPLACE");
        writeTargetField(stream, false);
        stream.writeWord(L"BY");
        writeValue(stream, nodeWriter);
        break;
    case kReplaceElement:
        stream.writeWord(L"REPLACE");
        if (last)
            stream.writeWord(L"LAST");
        writeTargetField(stream, !last);
        stream.writeWord(L"BY");
        writeValue(stream, nodeWriter);
        break;
    case kReplaceRoute:
        stream.writeWord(L"REPLACE");
        stream.writeWord(L"ROUTE");
        writeNodeName(stream, target);
        stream.writeWord(L"BY");
        writeFullNode(stream, target, nodeWriter);
        break;
    case kReplaceScene:
        stream.writeWord(L"REPLACE");
        stream.writeWord(L"SCENE");
        stream.writeWord(L"BY");
        writeValue(stream, nodeWriter);
        break;
    case kAppendTo:
        stream.writeWord(L"APPEND");
        stream.writeWord(L"TO");
        writeTargetField(stream, false);
        writeValue(stream, nodeWriter);
        break;
    default:
        return false;
    }
    stream.newLine();
    return true;
}

void GvUpdateCommand::writeFullNode(AStream& stream, GvNode* target, GTraversal* nodeWriter)
{
    // Without a node writer only the name can be written, so the text then refers to the node
    // instead of containing it.
    if (nodeWriter == nullptr)
        writeNodeName(stream, target);
    else if (target != nullptr)
        target->traverse(*nodeWriter);
}

// Applies each command due at time and returns how many apply calls were made, running
// interpolations included. Entries that are not update commands or are not yet due stay in the
// list.
int32_t runUpdates(GvMFNode& updates, double time)
{
    int32_t applied = 0;
    int32_t i = 0;
    while (i < updates.getCount()) {
        auto* command = rtCast<GvUpdateCommand>(updates.get1Value(i));
        if (command == nullptr || command->at.getValue() > time) {
            ++i;
            continue;
        }
        // Delivering can run scripts that change the list; the command stays alive and is found again.
        GvNodeHandle hold(command);
        const int32_t result = command->apply(time);
        ++applied;
        // The old index may be stale after apply, so both removal and the next step go by the
        // command's present place. If A in A, B, C finishes at 0, B moves to 0 and is looked at
        // next.
        const int32_t now = updates.indexOf(command);
        if (now < 0) {
            ++i;
        } else if (result <= 1) {
            // The walk goes on with the command that moved into its place.
            updates.removeAt(now);
            i = now;
        } else {
            i = now + 1;
        }
    }
    return applied;
}
