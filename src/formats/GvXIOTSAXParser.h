#pragma once

// The reader of binary X3D. The binary layer decodes the document and hands each element to this reader,
// which drives the XML reader's element machine with it (element kinds, stack, node creation, PROTO and
// field rules, nesting limit); numbers an X3D algorithm encoded go into list fields as numbers, other
// values as text. The caller sets the reporter, scene and factories on the reader base (GvParser).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/GvXMLSAXParser.h"
#include "platform/xiot/X3DLoader.h"

class GvScene;
struct IStream;

class GvXIOTSAXParser : public GvXMLSAXParser, private xiot::X3DNodeHandler {
public:
    GvXIOTSAXParser() = default;
    ~GvXIOTSAXParser() override = default;

    // Binary X3D from the stream into the target scene: 0 when read, -1 when the document is broken or the
    // world's memory limit stopped it.
    int32_t parseFile(IStream* stream, GvScene* target);
    // The same from bytes in memory.
    int32_t parseBytes(const uint8_t* data, size_t size, GvScene* target);

private:
    void startX3DDocument() override;
    void endX3DDocument() override;
    bool startAnyElement(std::string_view name, const xiot::X3DAttributes& attributes) override;
    bool endAnyElement(std::string_view name) override;
    bool characterData(std::string_view text, bool cdata) override;
    // Ends the CDATA section that chunks of the algorithm "cdata" opened.
    void endCdata();
    GvTypedSet setFieldFromTypedAttribute(GvNode* node, const wchar_t* name, int32_t index) override;

    // The values the world's budget still has room for.
    size_t valuesInBudget();

    ::GvXmlContentHandler* content_ = nullptr;  // not owned; set while a document is read
    const xiot::X3DAttributes* attributes_ = nullptr;  // the element being started
    std::vector<std::string> texts_;
    std::vector<const char*> pairs_;
    bool inCdata_ = false;
};
