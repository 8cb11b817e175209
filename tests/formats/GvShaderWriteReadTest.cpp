// Shader nodes through the readers and writers: fields declared in the classic and the XML encoding,
// IS connections of declared fields in a PROTO body, the round trip through X3D XML, and inline source in
// X3DOM pages.

#include <gtest/gtest.h>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "formats/GioTraversal.h"
#include "nodes/shaders/GvFragmentShader.h"
#include "SceneWriteRead.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"
#include "vrml/GvVectorFields.h"

namespace {

using testsupport::Level;
using testsupport::RecordingReporter;

// Compares shaders by a text form of what they declare, so two nodes from different scenes and
// encodings can be checked with one vector comparison.
class ShaderWriteRead : public formatstest::SceneWriteRead {
protected:
    // The cast answers null when the name belongs to a node of another type, so callers assert on
    // the result before they use it.
    static GvFragmentShader* shader(GvScene& scene, const wchar_t* name)
    {
        return rtCast<GvFragmentShader>(scene.getNameSpace()->findNodeByText(name));
    }

    // Name, kind and value text of every declared entry.
    static std::vector<std::wstring> declarations(GvFragmentShader& node)
    {
        std::vector<std::wstring> out;
        const GvFieldTable& table = *node.getFieldTable();
        // Starting at firstUserField leaves built-in fields such as url out, so the list holds
        // just what the document declared, in table order.
        for (int32_t i = node.firstUserField(); i < table.getNumFields(); ++i) {
            const GvFieldEntry& entry = *table.getEntry(i);
            GString value;
            // An entry without a field keeps an empty value text but is still listed, so names,
            // kinds and order are compared for event entries too.
            if (GvField* field = node.getField(i))
                field->toText(value);
            out.push_back(std::wstring(entry.name.text()) + L" " + std::to_wstring(entry.kind) + L" " +
                          GvFieldTable::fieldTypeName(entry) + L" " + value.text());
        }
        return out;
    }

};

// Covers three kinds of declaration: field, exposedField and eventIn. Names, order and values must
// stay in step with kXml, because the test compares the two lists entry by entry.
const char* const kClassic = R"(#VRML V2.0 utf8
Shape {
  appearance Appearance {
    shaders DEF F FragmentShader {
      field SFColor c 0 1 0
      exposedField SFFloat k 2
      eventIn SFFloat pulse
      url "glsl:uniform vec3 c;void main(){gl_FragColor=vec4(c,1.0);}"
    }
  }
  geometry Box { }
}
)";

// The url attribute stands in single quotes so that the double quotes of its string value can stay
// inside. initializeOnly, inputOutput and inputOnly answer to field, exposedField and eventIn;
// pulse has no value because an input event has no initial one.
const char* const kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<X3D profile="Immersive" version="3.2"><Scene>
<Shape><Appearance>
  <FragmentShader DEF="F" url='"glsl:uniform vec3 c;void main(){gl_FragColor=vec4(c,1.0);}"'>
    <field name="c" type="SFColor" accessType="initializeOnly" value="0 1 0"/>
    <field name="k" type="SFFloat" accessType="inputOutput" value="2"/>
    <field name="pulse" type="SFFloat" accessType="inputOnly"/>
  </FragmentShader>
</Appearance><Box/></Shape>
</Scene></X3D>
)";

TEST_F(ShaderWriteRead, ClassicAndXmlDeclareTheSameFieldsAndXmlRoundTrips)
{
    // Both scenes are written out after later calls to read, so the references it returns have to
    // stay valid through the whole test.
    GvScene& classicScene = read(kClassic, "a.wrl");
    GvScene& xmlScene = read(kXml, "a.x3d");
    GvFragmentShader* classic = shader(classicScene, L"F");
    GvFragmentShader* xml = shader(xmlScene, L"F");
    ASSERT_NE(classic, nullptr);
    ASSERT_NE(xml, nullptr);
    const std::vector<std::wstring> declared = declarations(*classic);
    // Without this count, two empty lists would compare equal and the test would pass with nothing
    // declared.
    ASSERT_EQ(declared.size(), 3u);
    EXPECT_EQ(declarations(*xml), declared);
    // The source contains a comma, as in vec4(c,1.0), and still has to arrive as one string rather
    // than being split.
    EXPECT_EQ(xml->url.getCount(), 1);

    // The node is compared with the list taken from the classic scene, so a loss in either the
    // first read or the write shows up here.
    const std::string written = write(xmlScene, L"format=X3D");
    GvFragmentShader* again = shader(read(written, "b.x3d"), L"F");
    ASSERT_NE(again, nullptr) << written;
    EXPECT_EQ(declarations(*again), declared) << written;

    // The classic scene makes the same trip through the classic encoding; the .wrl name goes with
    // that format as .x3d does with the XML one.
    const std::string vrml = write(classicScene, L"format=X3D-VRML");
    GvFragmentShader* classicAgain = shader(read(vrml, "b.wrl"), L"F");
    ASSERT_NE(classicAgain, nullptr) << vrml;
    EXPECT_EQ(declarations(*classicAgain), declared) << vrml;
}

TEST_F(ShaderWriteRead, DeclaredFieldsConnectByIsInsidePrototypes)
{
    GvScene& scene = read(R"(<?xml version="1.0" encoding="UTF-8"?>
<X3D profile="Immersive" version="3.2"><Scene>
<ProtoDeclare name="Tinted">
  <ProtoInterface><field name="tint" type="SFColor" accessType="inputOutput" value="1 0 0"/></ProtoInterface>
  <ProtoBody><Shape><Appearance>
    <FragmentShader url='"glsl:void main(){}"'>
      <field name="c" type="SFColor" accessType="inputOutput"/>
      <IS><connect nodeField="c" protoField="tint"/></IS>
    </FragmentShader>
  </Appearance><Box/></Shape></ProtoBody>
</ProtoDeclare>
<ProtoInstance DEF="T" name="Tinted"><fieldValue name="tint" value="0 0 1"/></ProtoInstance>
</Scene></X3D>
)",
                         "proto.x3d");
    // A connection to an unknown field or of mismatched types would be expected to show as an
    // error, so the log is checked before the output.
    EXPECT_TRUE(log.texts(Level::Error).empty()) << testing::PrintToString(log.records());
    const std::string written = write(scene, L"format=X3D");
    // The searched text stops after protoField, so the match does not depend on how the writer
    // closes the element.
    EXPECT_NE(written.find("<connect nodeField=\"c\" protoField=\"tint\""), std::string::npos) << written;
}

TEST_F(ShaderWriteRead, X3domPagesCarryInlineSourceEscapedAsText)
{
    GvScene& scene = read(R"(#VRML V2.0 utf8
Shape { appearance Appearance { shaders DEF F FragmentShader {
  field SFColor c 0 1 0
  url "glsl:a < b && c" } } geometry Box { } }
)",
                          "page.wrl");
    const std::string page = write(scene, L"format=X3DOM");
    const size_t begin = page.find("<FragmentShader");
    const size_t end = page.find("</FragmentShader>");
    ASSERT_NE(begin, std::string::npos) << page;
    ASSERT_NE(end, std::string::npos) << page;
    // The closing tag is added to the length so the cut piece is a complete element that can be
    // parsed by itself.
    const std::string element = page.substr(begin, end + std::string("</FragmentShader>").size() - begin);
    // The source must move into the element's text, not appear there and in a url attribute as
    // well.
    EXPECT_EQ(element.find("url="), std::string::npos) << element;

    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document;
    // A raw < or && in the text is not well-formed XML and makes the parser throw, so a successful
    // parse shows that the writer escaped them. The AutoPtr takes over the document that the
    // parser returns.
    ASSERT_NO_THROW(document = parser.parseString(element)) << element;
    // innerText gives the text with its entities resolved, so it is compared with the source as
    // the author of the page typed it.
    const std::string text = document->documentElement()->innerText();
    EXPECT_NE(text.find("a < b && c"), std::string::npos) << element;
}

}  // namespace
