#include "nodes/shaders/GvVertexShader.h"

#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvVertexShader, GvSingleStageShader)

GvFieldTable* GvVertexShader::fieldTable = nullptr;
int32_t GvVertexShader::firstInstance = 1;
void GvVertexShader::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }
// The table a node answers with is its own interface: the class's fields, then the declared ones.
GvFieldTable* GvVertexShader::getFieldTable() const { return interfaceOr(fieldTable); }

GvVertexShader::GvVertexShader() : GvSingleStageShader(Stage::Vertex)
{
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        registerStageFields(table);
    }
    makeStageInterface(*fieldTable);
}
