/*
 * Registers the node type and, in the constructor, the table that makes its fields reachable by
 * name: of the members listed only programs is the class's own, while language, isSelected,
 * isValid, metadata and activateHandler are inherited.
 */
#include "nodes/shaders/GvProgramShader.h"

RT_DEFINE_TYPE(GvProgramShader, GvX3DShaderNode)
GV_DEFINE_FIELD_TABLE(GvProgramShader)

GvProgramShader::GvProgramShader()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"language", language, GvFieldEntry::kExposedField);
    table.addField(L"programs", programs, GvFieldEntry::kExposedField);
    table.addEventIn(L"activate", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvProgramShader::activateHandler));
    table.addField(L"isSelected", isSelected, GvFieldEntry::kEventOut);
    table.addField(L"isValid", isValid, GvFieldEntry::kEventOut);
}
