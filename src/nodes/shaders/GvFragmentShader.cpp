#include "nodes/shaders/GvFragmentShader.h"

#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvFragmentShader, GvSingleStageShader)

GvFieldTable* GvFragmentShader::fieldTable = nullptr;
int32_t GvFragmentShader::firstInstance = 1;
void GvFragmentShader::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }
// The table a node answers with is its own interface: the class's fields, then the declared ones.
GvFieldTable* GvFragmentShader::getFieldTable() const { return interfaceOr(fieldTable); }

GvFragmentShader::GvFragmentShader() : GvSingleStageShader(Stage::Fragment)
{
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        registerStageFields(table);
    }
    makeStageInterface(*fieldTable);
}
