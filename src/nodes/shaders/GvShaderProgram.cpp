#include "nodes/shaders/GvShaderProgram.h"

#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvShaderProgram, GvShaderNode)

GvFieldTable* GvShaderProgram::fieldTable = nullptr;
int32_t GvShaderProgram::firstInstance = 1;
void GvShaderProgram::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }
// The node answers with its own interface: the class's fields, then the ones its body declares.
GvFieldTable* GvShaderProgram::getFieldTable() const { return interfaceOr(fieldTable); }

GvShaderProgram::GvShaderProgram()
{
    type.setValue(L"VERTEX");
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        addMetadataField(table, metadata);
        table.addField(L"type", type, GvFieldEntry::kExposedField);
        table.addField(L"url", url, GvFieldEntry::kExposedField);
    }
    makeInterface(*fieldTable);
}
