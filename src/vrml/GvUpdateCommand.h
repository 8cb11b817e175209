#pragma once

// A pending change of a scene: applied when the browser's time reaches "at", and written as an MPEG-4
// scene-update command. The script engine's Browser object makes them and appends them to the scene's
// "updates" list; runUpdates applies them once per frame.

#include <cstdint>
#include <memory>

#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTimeFields.h"

class AStream;
class GTraversal;

class GvUpdateCommand : public GvNode {
    RT_DECLARE_TYPE(GvUpdateCommand);
    GV_DECLARE_FIELD_TABLE();

    // Command kinds.
    static constexpr int32_t kInsertAt = 0;
    static constexpr int32_t kAppendOrInsertAt = 1;
    static constexpr int32_t kInsertNode = 2;
    static constexpr int32_t kDeleteNode = 3;
    static constexpr int32_t kDeleteElement = 4;
    static constexpr int32_t kDeleteRoute = 5;
    static constexpr int32_t kReplaceNode = 6;
    static constexpr int32_t kSetField = 7;
    static constexpr int32_t kReplaceElement = 8;
    static constexpr int32_t kReplaceRoute = 9;
    static constexpr int32_t kReplaceScene = 10;
    static constexpr int32_t kAppendTo = 11;
    static constexpr int32_t kSetFieldToo = 12;
    static constexpr int32_t kInterpolate = 13;
    // Position at the end of the list (the LAST forms).
    static constexpr int32_t kPositionLast = 2;

    // A command of the given kind due at time; position LAST, no target, no value, duration 1.
    explicit GvUpdateCommand(int32_t kind = kInsertAt, double time = 0.0);
    // Deletes the owned value, start and end fields.
    ~GvUpdateCommand() override;

    // Takes value (the old one is deleted) and sets the target entry index and entry.
    void setTarget(int32_t index, GvFieldEntry* entry, GvField* value);
    // The range of an interpolating command; the command owns both.
    void setRange(GvField* start, GvField* end, double duration);

    // 0 for unknown kinds, 2 while an interpolation runs, otherwise 1 (done).
    int32_t apply(double time);

    // The MPEG-4 scene-command text; nothing for kinds the writer does not know. False when nothing
    // was written.
    // A node written in full (INSERT, REPLACE ROUTE, an SFNode value) goes through nodeWriter, the scene
    // writer of the stream; without one it is written by name.
    bool writeCommand(AStream& stream, GTraversal* nodeWriter);

    GvSFTime at;
    int32_t command = kInsertAt;
    int32_t position = kPositionLast;
    GvSFInt32 index;
    GvSFNode node;
    int16_t targetIndex = -1;
    GvFieldEntry* targetEntry = nullptr;
    std::unique_ptr<GvField> value;
    std::unique_ptr<GvField> startValue;
    std::unique_ptr<GvField> endValue;
    double duration = 1.0;

private:
    bool deliver();
    void settleName(GvNode* target);
    void writeFullNode(AStream& stream, GvNode* target, GTraversal* nodeWriter);
    void writeNodeName(AStream& stream, GvNode* target);
    void writeTargetField(AStream& stream, bool withIndex);
    void writeValue(AStream& stream, GTraversal* nodeWriter);
};

// Applies the due commands of an "updates" list in order; a command that is done (result 1 or less)
// leaves the list, marked changed without firing. Answers the number of commands applied.
int32_t runUpdates(GvMFNode& updates, double time);
