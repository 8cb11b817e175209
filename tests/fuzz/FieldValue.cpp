// One field value as a route, a script or an attribute hands it over: the first line names the field
// type, the rest is the value text. Node values need a scene around them and are left to the world reader.
#include "FuzzSupport.h"

#include "base/GString.h"
#include "io/GMemoryStreams.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvField.h"
#include "vrml/GvTextParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

int fuzzFieldValue(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const uint8_t* lineEnd = std::find(data, end, uint8_t{'\n'});
    const GString typeName = stringFromUtf8(std::string(data, lineEnd));
    const std::unique_ptr<GvField> field(GvField::createByTypeName(typeName.text()));
    if (field == nullptr || field->getTypeId() == GvFieldTypeId::SFNode || field->getTypeId() == GvFieldTypeId::MFNode)
        return 0;

    const uint8_t* value = lineEnd == end ? end : lineEnd + 1;
    fuzzsupport::QuietReporter reporter;
    GStreamOnByteArray stream(value, static_cast<uint32_t>(end - value));
    GvByteReader reader(&stream);
    GvTextParser parser;
    parser.setInputReader(&reader);
    parser.headerRead = 1;
    parser.vrml2 = 1;
    parser.reporter = &reporter;
    parser.sourceName = L"fuzz";
    field->readValue(parser);
    return 0;
}
