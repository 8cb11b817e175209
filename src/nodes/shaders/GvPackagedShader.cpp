#include "nodes/shaders/GvPackagedShader.h"

#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvPackagedShader, GvX3DShaderNode)

GvFieldTable* GvPackagedShader::fieldTable = nullptr;
int32_t GvPackagedShader::firstInstance = 1;
void GvPackagedShader::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }
// The node answers with its own interface: the class's fields, then the ones its body declares.
GvFieldTable* GvPackagedShader::getFieldTable() const { return interfaceOr(fieldTable); }

GvPackagedShader::GvPackagedShader()
{
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        addMetadataField(table, metadata);
        table.addField(L"language", language, GvFieldEntry::kExposedField);
        table.addField(L"url", url, GvFieldEntry::kExposedField);
        table.addEventIn(L"activate", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                         static_cast<GvEventHandler>(&GvPackagedShader::activateHandler));
        table.addField(L"isSelected", isSelected, GvFieldEntry::kEventOut);
        table.addField(L"isValid", isValid, GvFieldEntry::kEventOut);
        table.addField(L"technique", technique, GvFieldEntry::kExposedField);
        table.addField(L"debug", debug, GvFieldEntry::kExposedField);
    }
    makeInterface(*fieldTable);
}

int32_t GvPackagedShader::apply(GglRenderTraversal& traversal)
{
    if (!isCompiled()) {
        const int32_t loaded = loadSource(traversal);
        if (loaded < 1)
            return loaded;
    }
    GRenderState* state = traversal.renderState;
    return runsGlsl(state) ? 0 : -1;
}
