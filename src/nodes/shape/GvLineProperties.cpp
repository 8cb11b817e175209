#include "nodes/shape/GvLineProperties.h"

#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvLineProperties, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvLineProperties)

GvLineProperties::GvLineProperties()
{
    applied.setValue(true);
    linetype.setValue(1);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"applied", applied, GvFieldEntry::kExposedField);
    table.addField(L"linetype", linetype, GvFieldEntry::kExposedField);
    table.addField(L"linewidthScaleFactor", linewidthScaleFactor, GvFieldEntry::kExposedField);
}

int32_t GvLineProperties::lineType() const
{
    return applied.getValue() != 0 ? linetype.getValue() : 0;
}

float GvLineProperties::lineWidth() const
{
    return applied.getValue() != 0 ? linewidthScaleFactor.getValue() + 1.0f : 1.0f;
}

int32_t GvLineProperties::apply(GglRenderTraversal& traversal)
{
    if (GRenderState* state = traversal.renderState) {
        const float width = lineWidth();
        state->setLineStipple(lineType(), static_cast<int32_t>(width));
        // The style call carries whole widths only.
        if (state->lineWidth != width)
            state->setLineWidth(width);
    }
    traversal.currentLineProperties = this;
    traversal.linePropertiesApplied = true;
    return 0;
}
