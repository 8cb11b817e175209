#include "nodes/eventutilities/GvIntegerSequencer.h"

RT_DEFINE_TYPE(GvIntegerSequencer, GvSequencerNode)
GV_DEFINE_FIELD_TABLE(GvIntegerSequencer)

GvIntegerSequencer::GvIntegerSequencer()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 5, 3, 0);
    registerFields(table, keyValue, value);
}

void GvIntegerSequencer::evaluate(float fraction)
{
    const int32_t index = sequenceIndex(keyValue.getCount(), fraction);
    if (index < 0)
        return;
    const Evaluation running(*this);
    value.setValue(keyValue.storage()[index]);
}
