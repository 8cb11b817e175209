// The statement layer of the classic reader: node values (DEF, USE, NULL, a type and its body), ROUTE,
// META, PROFILE and COMPONENT, and the dispatch of PROTO, EXTERNPROTO, IMPORT and EXPORT.

#include "vrml/GvStatements.h"

#include <algorithm>
#include <vector>

#include "vrml/GvExternProto.h"
#include "vrml/GvField.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvKeywords.h"
#include "vrml/GvMetadataObject.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

// The rest of a string after its opening quote; false at the end of the input.
bool skipStringRest(GvTextParser& parser)
{
    wchar_t c = 0;
    while (parser.getChar(c)) {
        if (c == L'"')
            return true;
        // An escaped character is never the closing quote.
        if (c == L'\\' && !parser.getChar(c))
            return false;
        if (c == L'\n' || c == L'\r')
            ++parser.line;
    }
    return false;
}

// Skips to the closer that matches the opener just read: brackets and braces nest, strings and comments
// are tokens. The open levels are kept in a list rather than on the stack. False at the end of the input
// or at a closer of the other kind, which is given back.
bool skipNested(GvTextParser& parser, wchar_t closer)
{
    std::vector<wchar_t> expected{closer};
    wchar_t c = 0;
    while (parser.nextChar(c)) {
        if (c == L'"') {
            if (!skipStringRest(parser))
                return false;
        } else if (c == L'{' || c == L'[') {
            expected.push_back(c == L'{' ? L'}' : L']');
        } else if (c == L'}' || c == L']') {
            if (c != expected.back()) {
                parser.ungetChar(c);
                return false;
            }
            expected.pop_back();
            if (expected.empty())
                return true;
        }
    }
    return false;
}

bool startsNumber(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || c == L'-' || c == L'+' || c == L'.';
}

// Characters of a number token: digits, signs, the point, exponents, hexadecimal digits and names such
// as inf.
bool inNumber(wchar_t c)
{
    return startsNumber(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// A run of numbers, the first character of the first one read.
void skipNumbers(GvTextParser& parser)
{
    wchar_t c = 0;
    do {
        while (parser.getChar(c) && inNumber(c)) {
        }
        parser.ungetChar(c);
    } while (parser.nextChar(c) && startsNumber(c));
    parser.ungetChar(c);
}

// Counts one level of nesting for the life of a read; reports and refuses one level too many.
class NestingGuard {
public:
    NestingGuard(GvParser& parser, const wchar_t* what) : parser_(parser)
    {
        entered_ = parser_.nestingDepth < kGvMaxNestingDepth;
        if (entered_)
            ++parser_.nestingDepth;
        else
            reportSyntaxError(&parser_, kGvLevelSyntax, L"(%s) nodes nested deeper than %d levels", what,
                              kGvMaxNestingDepth);
    }
    ~NestingGuard()
    {
        if (entered_)
            --parser_.nestingDepth;
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

    bool entered() const { return entered_; }

private:
    GvParser& parser_;
    bool entered_;
};

GvReadOutcome outcomeOf(bool read)
{
    return read ? GvReadOutcome::kRead : GvReadOutcome::kFailed;
}

bool readProtoStatement(GvTextParser& parser)
{
    NestingGuard nesting(parser, L"PROTO");
    if (!nesting.entered())
        return false;
    return readProto(parser) != nullptr;
}

bool readExternProtoStatement(GvTextParser& parser)
{
    return readExternProto(parser) != nullptr;
}

}  // namespace

bool GvStatementSink::addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex)
{
    return ::addRoute(source, sourceIndex, target, targetIndex, false);
}

GvStatementRecord::GvStatementRecord() = default;
GvStatementRecord::~GvStatementRecord() = default;

bool GvStatementRecord::addMeta(const GString& key, const GString& value)
{
    GvNode* set = metadata.getValue();
    if (!gvIsMetadataOfClass(set, L"GvMetadataSet")) {
        set = gvNewMetadataNode(L"MetadataSet");
        if (set == nullptr)
            return false;
        metadata.setValue(set, true);
    }
    return gvAddMetadataString(*set, key.text(), value.text());
}


GvField* GvParser::createField(GAtom typeName)
{
    if (fieldFactory != nullptr)
        return fieldFactory->create(typeName);
    return GvField::createByTypeName(typeName);
}

bool GvParser::defineNode(GAtom name, GvNode* node)
{
    node->setName(name);
    if (node->hasName() && nameSpace != nullptr)
        nameSpace->defineName(name, node, true);
    return true;
}

GvNode* GvParser::createProtoInstance(GAtom protoName)
{
    GvProto* proto = nameSpace != nullptr ? rtCast<GvProto>(nameSpace->findProto(protoName, true)) : nullptr;
    return proto != nullptr ? proto->instantiate() : nullptr;
}

void GvParser::warnOfStatus(GAtom typeName, RTClassStatus status)
{
    if (status == RTClassStatus::kDrawn)
        return;
    if (std::ranges::find(warnedClasses_, typeName.text()) != warnedClasses_.end())
        return;
    // One entry per class that is not drawn, so the list stays short.
    warnedClasses_.push_back(typeName.text());
    const wchar_t* what = status == RTClassStatus::kNotHeard     ? L"its sound reaches no page"
                          : status == RTClassStatus::kNotStepped ? L"its bodies are not stepped here"
                                                                 : L"draws nothing here";
    if (line >= 0)
        reportSyntaxWarning(this, L"%s at line %d: read; %s", typeName.text(), int(line), what);
    else
        reportSyntaxWarning(this, L"%s: read; %s", typeName.text(), what);
}

GvNode* GvParser::createNode(GAtom typeName)
{
    GvNode* node = createProtoInstance(typeName);
    GvNodeFactory* maker = nullptr;
    if (node == nullptr && nodeFactory != nullptr && (node = nodeFactory->create(typeName)) != nullptr)
        maker = nodeFactory;
    if (node == nullptr) {
        GvNodeFactory* extended = extendedNodeFactory.load();
        if (extended != nullptr && extended != nodeFactory && (node = extended->create(typeName)) != nullptr)
            maker = extended;
    }
    if (maker != nullptr)
        warnOfStatus(typeName, maker->statusOf(typeName));
    if (node != nullptr) {
        // Nodes count against the world's memory as its values do; a scene (an Inline) with the name
        // space it makes.
        int64_t bytes = static_cast<int64_t>(node->getType().info().instanceSize);
        if (rtCast<GvScene>(node) != nullptr)
            bytes += static_cast<int64_t>(GvNameSpace::rtTypeInfo.instanceSize);
        if (!chargeMemory(bytes)) {
            GvNodeHandle drop(node);
            return nullptr;
        }
        if (statementSink != nullptr && statementSink->browser() != nullptr)
            node->setBrowser(statementSink->browser());
        return node;
    }
    if (wideStartsWith(typeName.text(), L"Geo"))
        reportSyntaxError(this, kGvLevelUnknownNode,
                          L"GEO node '%s' not supported in this version, Please install QWTelvoraGeo",
                          typeName.text());
    else
        reportSyntaxError(this, kGvLevelUnknownNode, L"Unknown node class '%s'", typeName.text());
    return nullptr;
}


void GvTextParser::holdFailedNode(GvNode* node)
{
    if (node != nullptr)
        node->addReference();
    GvNode* old = failedNode_;
    failedNode_ = node;
    if (old == nullptr)
        return;
    old->releaseReference();
}

bool GvTextParser::isStatementKeyword(GAtom keyword)
{
    const GvKeywords& k = gvKeywords();
    return keyword == k.atomPROTO || keyword == k.atomEXTERNPROTO || keyword == k.atomROUTE;
}

GvReadOutcome GvTextParser::readStatement(GAtom keyword)
{
    const GvKeywords& k = gvKeywords();
    if (keyword == k.atomPROTO)
        return outcomeOf(readProtoStatement(*this));
    if (keyword == k.atomEXTERNPROTO)
        return outcomeOf(readExternProtoStatement(*this));
    if (keyword == k.atomROUTE)
        return readRoute();
    if (keyword == k.atomEXPORT)
        return outcomeOf(readExport(*this));
    if (keyword == k.atomIMPORT)
        return outcomeOf(readImport(*this));
    return GvReadOutcome::kFailed;
}

int32_t GvTextParser::readBodyStatement(GAtom keyword)
{
    if (!isStatementKeyword(keyword))
        return -1;
    return readStatement(keyword) != GvReadOutcome::kFailed ? 1 : 0;
}

GvReadOutcome GvTextParser::readNodeOrStatements(GvNode*& node)
{
    const GvKeywords& k = gvKeywords();
    node = nullptr;
    for (;;) {
        GAtom word;
        if (!readIdentifier(word))
            return GvReadOutcome::kFailed;
        if (word == k.atomNULL)
            return GvReadOutcome::kRead;
        if (word == k.atomUSE) {
            GAtom name;
            if (!readReferenceName(name))
                return GvReadOutcome::kFailed;
            node = findReference(name);
            return node != nullptr ? GvReadOutcome::kRead : GvReadOutcome::kSkipped;
        }
        if (word == k.atomPROTO || word == k.atomEXTERNPROTO || word == k.atomROUTE || word == k.atomMETA ||
            word == k.atomEXPORT || word == k.atomIMPORT) {
            const GvReadOutcome read = word == k.atomMETA ? outcomeOf(readMeta()) : readStatement(word);
            if (read == GvReadOutcome::kFailed)
                return read;
            continue;
        }
        return readNode(word, node);
    }
}

GvReadOutcome GvTextParser::readStatements()
{
    const GvKeywords& k = gvKeywords();
    GvReadOutcome outcome = GvReadOutcome::kRead;
    for (;;) {
        GAtom word;
        if (!readIdentifier(word))
            return atEnd() && ok == 0 ? GvReadOutcome::kFailed : outcome;
        if (word == k.atomPROTO || word == k.atomEXTERNPROTO || word == k.atomROUTE || word == k.atomEXPORT ||
            word == k.atomIMPORT) {
            const GvReadOutcome read = readStatement(word);
            if (read == GvReadOutcome::kFailed)
                return read;
            if (read == GvReadOutcome::kSkipped)
                outcome = read;
            continue;
        }
        pushText(word.text());
        return outcome;
    }
}

GvReadOutcome GvTextParser::skippedBody()
{
    // Past the memory limit every later node would be refused as well: the read ends instead.
    return skipBody() && !memoryRefused() ? GvReadOutcome::kSkipped : GvReadOutcome::kFailed;
}

GvReadOutcome GvTextParser::readNode(GAtom word, GvNode*& node)
{
    node = nullptr;
    GAtom defName;
    GAtom typeName = word;
    if (word == gvKeywords().atomDEF) {
        if (!readName(defName) || !readIdentifier(typeName)) {
            reportSyntaxError(this, kGvLevelPrematureEnd, L"Premature end of file or bad character after %s",
                              L"DEF");
            return GvReadOutcome::kFailed;
        }
        if (!defName.text()[0]) {
            reportSyntaxError(this, kGvLevelSyntax, L"No valid name given after %s", L"DEF");
            return GvReadOutcome::kFailed;
        }
        if (!typeName.text()[0]) {
            reportSyntaxError(this, kGvLevelSyntax, L"Invalid definition of %s", defName.text());
            return GvReadOutcome::kFailed;
        }
    }

    wchar_t c = 0;
    if (!nextChar(c)) {
        reportSyntaxError(this, kGvLevelPrematureEnd, L"(%s) Expected '%c'; got EOF", typeName.text(), L'{');
        return GvReadOutcome::kFailed;
    }
    if (c != L'{') {
        reportSyntaxError(this, kGvLevelSyntax, L"(%s) Expected '%c'; got '%c', non standard field ? ",
                          typeName.text(), L'{', c);
        return GvReadOutcome::kFailed;
    }

    // A node too deep is refused before it is made, and its body skipped like any failed body.
    NestingGuard nesting(*this, typeName.text());
    if (nesting.entered())
        node = createNode(typeName);
    if (node == nullptr)
        return skippedBody();
    made_.emplace_back(node);
    // An instance's expansion may copy loops of its body.
    if (rtCast<GvProtoInstance>(node) != nullptr)
        mayHoldLoops_ = true;
    if (defName.text()[0])
        defineNode(defName, node);
    node->holdWhileFiring();
    // Only a named node can be used inside its own body.
    const bool named = defName.text()[0] != 0 && namedBeingRead_.insert(node).second;
    const bool bodyRead = node->readBody(*this);
    if (named)
        namedBeingRead_.erase(node);
    if (bodyRead && node->hasFlag(GvNode::kWantsAfterRead))
        node->afterRead();
    node->releaseAfterFiring();
    if (!bodyRead)
        return skippedBody();

    if (!nextChar(c)) {
        reportSyntaxError(this, kGvLevelPrematureEnd, L"(%s) Expected '%c'; got EOF", typeName.text(), L'}');
        return GvReadOutcome::kFailed;
    }
    if (c == L'}')
        return GvReadOutcome::kRead;
    reportSyntaxError(this, kGvLevelSyntax, L"(%s) Expected '%c'; got '%c', ignoring extra data", typeName.text(),
                      L'}', c);
    ungetChar(c);
    return skipBody() ? GvReadOutcome::kRead : GvReadOutcome::kFailed;
}

bool GvTextParser::skipBody()
{
    int32_t depth = 1;
    wchar_t c = 0;
    while (nextChar(c)) {
        if (c == L'"' && !skipStringRest(*this))
            return false;
        if (c == L'{')
            ++depth;
        else if (c == L'}' && --depth == 0)
            return true;
    }
    return false;
}

bool GvTextParser::skipValue()
{
    wchar_t c = 0;
    if (!nextChar(c))
        return false;
    if (c == L'"')
        return skipStringRest(*this);
    if (c == L'[')
        return skipNested(*this, L']');
    if (startsNumber(c)) {
        skipNumbers(*this);
        return true;
    }
    ungetChar(c);
    GAtom word;
    if (!readIdentifier(word))
        return false;
    const GvKeywords& k = gvKeywords();
    if (word == k.atomTRUE || word == k.atomFALSE || word == k.atomNULL)
        return true;
    GAtom name;
    if (word == k.atomUSE)
        return readName(name) && name.text()[0];
    if (word == k.atomDEF && (!readName(name) || !name.text()[0] || !readIdentifier(word)))
        return false;
    // A node: its type name and body.
    if (!nextChar(c) || c != L'{') {
        ungetChar(c);
        return false;
    }
    return skipNested(*this, L'}');
}

bool GvTextParser::readReferenceName(GAtom& name)
{
    if (readName(name) && name.text()[0])
        return true;
    reportSyntaxError(this, kGvLevelPrematureEnd, L"Premature end of file after USE");
    return false;
}

GvNode* GvTextParser::findReference(GAtom name)
{
    GvNode* node = nameSpace != nullptr ? nameSpace->findNode(name) : nullptr;
    if (node == nullptr)
        reportSyntaxError(this, kGvLevelUnknownNode, L"Unknown node reference \"%s\"", name.text());
    else if (namedBeingRead_.contains(node))
        mayHoldLoops_ = true;
    return node;
}

GvNode* GvTextParser::readNodeReference()
{
    GAtom name;
    return readReferenceName(name) ? findReference(name) : nullptr;
}

GvReadOutcome GvTextParser::readRoute()
{
    // Unknown names are reported as they are met, and the statement is read to its end all the same.
    GAtom sourceName;
    if (!readReferenceName(sourceName))
        return GvReadOutcome::kFailed;
    const GvNodeHandle source(findReference(sourceName));
    wchar_t c = 0;
    if (!nextChar(c) || c != L'.') {
        ungetChar(c);
        reportSyntaxError(this, kGvLevelSyntax, L"Couldn't read ROUTE source event, '.' expected .\n");
        return GvReadOutcome::kFailed;
    }
    GAtom sourceEvent;
    if (!readIdentifier(sourceEvent)) {
        reportSyntaxError(this, kGvLevelSyntax, L"Couldn't read ROUTE source event, event name expected.\n");
        return GvReadOutcome::kFailed;
    }
    GAtom to;
    if (!readIdentifier(to) || !(to == gvKeywords().atomTO)) {
        reportSyntaxError(this, kGvLevelSyntax, L"Error reading ROUTE, \"TO\" expected.\n");
        return GvReadOutcome::kFailed;
    }
    GAtom targetName;
    if (!readReferenceName(targetName))
        return GvReadOutcome::kFailed;
    const GvNodeHandle target(findReference(targetName));
    if (!nextChar(c) || c != L'.') {
        ungetChar(c);
        reportSyntaxError(this, kGvLevelSyntax, L"Couldn't read ROUTE target event, '.' expected .\n");
        return GvReadOutcome::kFailed;
    }
    GAtom targetEvent;
    if (!readIdentifier(targetEvent)) {
        reportSyntaxError(this, kGvLevelSyntax, L"Couldn't read ROUTE target event, event name expected.\n");
        return GvReadOutcome::kFailed;
    }
    if (!source || !target)
        return GvReadOutcome::kSkipped;
    if (gvKeepImportRoute(source.get(), sourceEvent, target.get(), targetEvent))
        return GvReadOutcome::kRead;
    // A node that only this statement holds is gone with it: a route to it would lead nowhere.
    if (source->refCount() < 2 || target->refCount() < 2)
        return GvReadOutcome::kRead;
    if (GvParser::addRoute(this, source.get(), sourceEvent.text(), target.get(), targetEvent.text()))
        return GvReadOutcome::kRead;
    // An unknown event (reported by addRoute), a type mismatch or a route made before.
    reportSyntaxError(this, kGvLevelDuplicateRoute, L"Warning could not add ROUTE, duplicate route ?\n");
    return GvReadOutcome::kSkipped;
}

namespace {

// Whether a string may follow: the string reader would report its own message (which would hide the
// statement's) at the end of the input or before a closing bracket.
bool stringFollows(GvTextParser& parser)
{
    wchar_t c = 0;
    if (!parser.nextChar(c))
        return false;
    parser.ungetChar(c);
    return c != L'}' && c != L']';
}

}  // namespace

bool GvTextParser::readMeta()
{
    GString key;
    if (!stringFollows(*this) || !readString(key)) {
        reportSyntaxError(this, kGvLevelSyntax, L"Couldn't read META metakey,string expected.\n");
        return false;
    }
    GString value;
    if (!stringFollows(*this) || !readString(value)) {
        reportSyntaxError(this, kGvLevelSyntax, L"Couldn't read META metakey metavalue,string expected.\n");
        return false;
    }
    return statementSink == nullptr || statementSink->addMeta(key, value);
}

bool GvTextParser::readProfile()
{
    GAtom word;
    if (!readIdentifier(word) || !(word == gvKeywords().atomPROFILE)) {
        reportSyntaxError(this, kGvLevelSyntax, L"PROFILE expected");
        if (word.text()[0])
            pushText(word.text());
        return false;
    }
    return readComponents();
}

bool GvTextParser::readComponents()
{
    GAtom profile;
    if (!readIdentifier(profile)) {
        reportSyntaxError(this, kGvLevelSyntax, L"Couldn't read PROFILE profileNameId,name expected.\n");
        return false;
    }
    if (statementSink != nullptr)
        statementSink->setProfile(profile);
    for (;;) {
        GAtom word;
        if (!readIdentifier(word))
            return true;
        if (!(word == gvKeywords().atomCOMPONENT)) {
            pushText(word.text());
            return true;
        }
        GAtom component;
        if (!readIdentifier(component)) {
            reportSyntaxError(this, kGvLevelSyntax,
                              L"Couldn't read COMPONENT componentNameId:componentSupportLevel.\n");
            return false;
        }
        if (statementSink != nullptr)
            statementSink->addComponent(component);
        if (wideStartsWith(component.text(), L"Geospatial"))
            reportSyntaxError(this, kGvLevelUnsupportedComponent, L"COMPONENT %s not supported", component.text());
    }
}
