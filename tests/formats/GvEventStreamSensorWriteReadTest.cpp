// The event stream sensor through the readers and writers: fields declared in the classic and the XML
// encoding, the round trip through X3D XML and the classic form, and declarations refused elsewhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "formats/GioTraversal.h"
#include "nodes/networking/GvEventStreamSensor.h"
#include "SceneWriteRead.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

using testsupport::Level;
using testsupport::RecordingReporter;

// Two reads are compared through declarations, which turns each field the sensor declares into one
// line of text. Scenes from different encodings can then be compared as plain string lists, order
// included.
class StreamSensorWriteRead : public formatstest::SceneWriteRead {
protected:
    // Name, kind, type and value of every declared field of the sensor S.
    static std::vector<std::wstring> declarations(GvScene& scene)
    {
        std::vector<std::wstring> out;
        // Without a GvEventStreamSensor named S the list stays empty, so callers must check its
        // size before they compare two lists.
        auto* node = rtCast<GvEventStreamSensor>(scene.getNameSpace()->findNodeByText(L"S"));
        if (node == nullptr)
            return out;
        const GvFieldTable& table = *node->getFieldTable();
        // The fields built into the node come first in its table, so counting starts behind them.
        // The same index serves the table entry and the node's field.
        for (int32_t i = GvEventStreamSensor::kStandardFieldCount; i < table.getNumFields(); ++i) {
            const GvFieldEntry& entry = *table.getEntry(i);
            // An entry for which the node has no field object is still listed, with an empty
            // value.
            GString value;
            if (GvField* field = node->getField(i))
                field->toText(value);
            out.push_back(std::wstring(entry.name.text()) + L" " + std::to_wstring(entry.kind) + L" " +
                          GvFieldTable::fieldTypeName(entry) + L" " + value.text());
        }
        return out;
    }

};

// The two fields must match those of collab-move.wrl in name, order and value, because the lists
// are compared whole.
const char* const kSensorXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<X3D profile="Immersive" version="3.2"><Scene>
  <EventStreamSensor DEF="S" streamName="move">
    <field name="position" type="SFVec3f" accessType="inputOutput" value="0 0 0"/>
    <field name="label" type="SFString" accessType="inputOutput" value=""/>
  </EventStreamSensor>
</Scene></X3D>
)";

TEST_F(StreamSensorWriteRead, ClassicAndXmlDeclareTheSameFieldsAndBothRoundTrip)
{
    std::ifstream file(std::string(TELVORA_TEST_DATA) + "/networking/collab-move.wrl", std::ios::binary);
    std::stringstream classicText;
    classicText << file.rdbuf();
    GvScene& classic = read(classicText.str(), "collab-move.wrl");
    const std::vector<std::wstring> declared = declarations(classic);
    // Two failed lookups would give two equal empty lists, so the count is settled before any
    // comparison.
    ASSERT_EQ(declared.size(), 2u);
    EXPECT_EQ(declarations(read(kSensorXml, "a.x3d")), declared);

    // The classic scene is written after another read has run, so it has to outlive later calls of
    // read.
    const std::string xml = write(classic, L"format=X3D");
    EXPECT_EQ(declarations(read(xml, "b.x3d")), declared) << xml;
    const std::string vrml = write(classic, L"format=X3D-VRML");
    EXPECT_EQ(declarations(read(vrml, "b.wrl")), declared) << vrml;
}

TEST_F(StreamSensorWriteRead, AFieldDeclarationInATransformIsStillRefused)
{
    read(R"(<?xml version="1.0" encoding="UTF-8"?>
<X3D profile="Immersive" version="3.2"><Scene>
  <Transform><field name="x" type="SFFloat" accessType="inputOutput" value="1"/></Transform>
</Scene></X3D>
)",
         "t.x3d", false);
    // Exactly one message is expected for the one field element.
    EXPECT_EQ(log.count(L"Field declarations not allowed in a 'Transform' node"), 1u)
        << testing::PrintToString(log.records());
}

}  // namespace
