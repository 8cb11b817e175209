#include "nodes/eventutilities/GvBooleanSequencer.h"

RT_DEFINE_TYPE(GvBooleanSequencer, GvSequencerNode)
GV_DEFINE_FIELD_TABLE(GvBooleanSequencer)

GvBooleanSequencer::GvBooleanSequencer()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 5, 3, 0);
    registerFields(table, keyValue, value);
}

void GvBooleanSequencer::evaluate(float fraction)
{
    const int32_t index = sequenceIndex(keyValue.getCount(), fraction);
    if (index < 0)
        return;
    const Evaluation running(*this);
    const bool selected = keyValue.storage()[index] != 0;
    // Sent also when it repeats the previous value.
    storeQuietly(value, [this, selected] { value.setValue(selected); });
    send(value);
}
