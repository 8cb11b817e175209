#include "vrml/GvFieldTable.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>
#include <vector>

#include "base/GString.h"
#include "vrml/GvField.h"
#include "vrml/GvKeywords.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"
#include "vrml/GvTextParser.h"
#include "vrml/PointerHashMap.h"


namespace {

constexpr wchar_t kSetPrefix[] = L"set_";
constexpr int32_t kSetPrefixLength = 4;
constexpr wchar_t kChangedSuffix[] = L"_changed";
constexpr size_t kChangedSuffixLength = 8;
constexpr size_t kEnumerationGrowth = 6;

bool sameText(const wchar_t* a, const wchar_t* b)
{
    return std::wcscmp(a, b) == 0;
}

bool startsWithSet(const wchar_t* name)
{
    return std::wcsncmp(name, kSetPrefix, kSetPrefixLength) == 0;
}

// Clean-up functions of the class tables. Nothing runs them; they go with the process.
std::vector<void (*)()>& cleanUpList()
{
    static std::vector<void (*)()> list;
    return list;
}

uint8_t bitsFor(int32_t count)
{
    uint8_t bits = 0;
    for (uint32_t n = count > 1 ? static_cast<uint32_t>(count - 1) : 0; n != 0; n >>= 1)
        ++bits;
    return bits;
}

bool matchesEventIn(const GvFieldEntry& entry, const wchar_t* name, bool fieldsToo)
{
    switch (entry.kind) {
    case GvFieldEntry::kField:
        return fieldsToo && sameText(entry.name.text(), name);
    case GvFieldEntry::kExposedField:
    case GvFieldEntry::kEventIn:
        return sameText(entry.name.text(), name);
    case GvFieldEntry::kHandlerEventIn:
        return sameText(entry.name.text(), name) ||
               (startsWithSet(entry.name.text()) && sameText(entry.name.text() + kSetPrefixLength, name));
    default:
        return false;
    }
}

bool matchesEventOut(const GvFieldEntry& entry, const wchar_t* name, bool fieldsToo)
{
    switch (entry.kind) {
    case GvFieldEntry::kField:
        return fieldsToo && sameText(entry.name.text(), name);
    case GvFieldEntry::kExposedField:
    case GvFieldEntry::kEventOut:
        return sameText(entry.name.text(), name);
    default:
        return false;
    }
}

// Whether any node held by a node-valued field is dynamic; self is the field's container, which answers
// through its flag instead of being asked again.
bool checkDynamicNodes(const GvField* field, const GvNode* self, bool skipSelfInSingle, PointerHashMap& visited)
{
    const GvNode::NodeFieldAccess* access = GvNode::nodeFieldAccessOf(field);
    if (access == nullptr)
        return false;
    const bool list = field->getTypeId() == GvFieldTypeId::MFNode;
    bool any = false;
    for (int32_t i = 0; i < access->count(*field); ++i) {
        GvNode* child = access->node(*field, i);
        if (child == nullptr)
            continue;
        if (child == self) {
            if (list || !skipSelfInSingle)
                any = child->isDynamic() || any;
            continue;
        }
        any = child->checkDynamic(visited) || any;
    }
    return any;
}

GvField* makeField(GvTextParser& parser, GAtom typeName)
{
    if (parser.fieldFactory != nullptr)
        return parser.fieldFactory->create(typeName);
    return GvField::createByTypeName(typeName);
}

const wchar_t* defNameOf(const GvNode* node)
{
    return node->getName().text();
}

// What follows an event name inside a PROTO definition: "IS" and the interface name.
bool readEventIs(GvTextParser& parser, GvNode* node, int32_t index, GAtom name)
{
    GAtom word;
    if (!parser.readIdentifier(word) || !(word == gvKeywords().atomIS)) {
        if (word.text()[0] != 0)
            parser.pushText(word.text());
        reportSyntaxError(&parser, kGvLevelField, L"%s::Can not read event field %s", node->typeName(), name.text());
        return false;
    }
    GAtom interfaceName;
    if (!parser.readIdentifier(interfaceName)) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read IS source field/event field \"%s\"", name.text());
        return false;
    }
    return connectIsFromTable(parser, *node, index, interfaceName);
}

}  // namespace

// Entries.

GvFieldEntry::GvFieldEntry() = default;
GvFieldEntry::~GvFieldEntry() = default;

void GvFieldEntry::copyFrom(const GvFieldEntry& other)
{
    name = other.name;
    offset = other.offset;
    type = other.type;
    kind = other.kind;
    typeId = other.typeId;
    defaultValue.reset();
    flags = other.flags;
    handler = other.handler;
    thisAdjustment = other.thisAdjustment;
    defCode = other.defCode;
    inCode = other.inCode;
    outCode = other.outCode;
    dynCode = other.dynCode;
    codingValue = other.codingValue;
    category1 = other.category1;
    category2 = other.category2;
    animationCategory = other.animationCategory;
    valid = other.valid;
    minimum = other.minimum;
    maximum = other.maximum;
}

int32_t GvFieldEntry::callHandler(GvNode* node, GvField* value) const
{
    if (handler == nullptr || node == nullptr)
        return 0;
    GvNode* target = reinterpret_cast<GvNode*>(reinterpret_cast<char*>(node) + thisAdjustment);
    return (target->*handler)(value);
}

// Tables.

GvFieldTable::GvFieldTable() = default;

GvFieldTable::GvFieldTable(int32_t tag, int32_t defs, int32_t ins, int32_t outs, int32_t dyns)
    : nodeTag(tag),
      defCount(static_cast<int16_t>(defs)),
      inCount(static_cast<int16_t>(ins)),
      outCount(static_cast<int16_t>(outs)),
      dynCount(static_cast<int16_t>(dyns))
{
    defMap.resize(static_cast<size_t>(defs > 0 ? defs : 0));
    inMap.resize(static_cast<size_t>(ins > 0 ? ins : 0));
    outMap.resize(static_cast<size_t>(outs > 0 ? outs : 0));
    dynMap.resize(static_cast<size_t>(dyns > 0 ? dyns : 0));
}

GvFieldTable::~GvFieldTable()
{
    destroy();
}

GCriticalSection& GvFieldTable::tableLock()
{
    static constinit GCriticalSection lock;
    return lock;
}

GvFieldEntry* GvFieldTable::append(std::unique_ptr<GvFieldEntry> entry)
{
    entries_.push_back(std::move(entry));
    return entries_.back().get();
}

GvFieldEntry* GvFieldTable::appendEntry(std::unique_ptr<GvFieldEntry> entry)
{
    return append(std::move(entry));
}

void GvFieldTable::appendCopies(const GvFieldTable& source, int32_t first)
{
    for (int32_t i = first; i < source.getNumFields(); ++i) {
        auto entry = std::make_unique<GvFieldEntry>();
        entry->copyFrom(*source.getEntry(i));
        append(std::move(entry));
    }
}

void GvFieldTable::enterCode(std::vector<int16_t>& map, int32_t code, int32_t index)
{
    if (code < 0)
        return;
    // A class that gives a code beyond the count it declared still gets a map slot.
    if (static_cast<size_t>(code) >= map.size())
        map.resize(static_cast<size_t>(code) + 1, -1);
    map[static_cast<size_t>(code)] = static_cast<int16_t>(index);
}

GvFieldEntry* GvFieldTable::addField(const GvNode* node, const wchar_t* name, const GvField& field, int32_t kind,
                                     GvField* defaultValue, uint32_t flags)
{
    std::unique_ptr<GvField> ownedDefault(defaultValue);
    auto entry = std::make_unique<GvFieldEntry>();
    entry->name = GAtom(name);
    entry->offset = static_cast<int32_t>(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(node));
    entry->type = &field.getType().info();
    entry->kind = kind;
    entry->typeId = field.getTypeId();
    entry->defaultValue = std::move(ownedDefault);
    entry->flags = flags;
    return append(std::move(entry));
}

GvFieldEntry* GvFieldTable::addFieldWithCodes(const GvNode* node, const wchar_t* name, const GvField& field,
                                              int32_t kind, uint32_t flags, int32_t def, int32_t in, int32_t out,
                                              int32_t dyn, int32_t category1, int32_t category2,
                                              int32_t animationCategory, int32_t codingValue, float minimum,
                                              float maximum, GvEventHandler handler, int32_t thisAdjustment)
{
    GvFieldEntry* entry = addField(node, name, field, kind, nullptr, flags);
    const int32_t index = getNumFields() - 1;
    entry->defCode = static_cast<int16_t>(def);
    entry->inCode = static_cast<int16_t>(in);
    entry->outCode = static_cast<int16_t>(out);
    entry->dynCode = static_cast<int16_t>(dyn);
    entry->category1 = static_cast<uint8_t>(category1);
    entry->category2 = static_cast<uint8_t>(category2);
    entry->animationCategory = static_cast<int8_t>(animationCategory);
    entry->codingValue = static_cast<int16_t>(codingValue);
    entry->minimum = minimum;
    entry->maximum = maximum;
    entry->handler = handler;
    entry->thisAdjustment = thisAdjustment;
    enterCode(defMap, def, index);
    enterCode(inMap, in, index);
    enterCode(outMap, out, index);
    enterCode(dynMap, dyn, index);
    return entry;
}

GvFieldEntry* GvFieldTable::addEventIn(const wchar_t* name, const RTTypeInfo& type, int32_t typeId, uint32_t flags,
                                       int32_t in, int32_t category1, int32_t category2, int32_t codingValue,
                                       GvEventHandler handler, int32_t thisAdjustment)
{
    auto entry = std::make_unique<GvFieldEntry>();
    entry->name = GAtom(name);
    entry->type = &type;
    entry->kind = GvFieldEntry::kHandlerEventIn;
    entry->typeId = typeId;
    entry->flags = flags;
    entry->inCode = static_cast<int16_t>(in);
    entry->category1 = static_cast<uint8_t>(category1);
    entry->category2 = static_cast<uint8_t>(category2);
    entry->codingValue = static_cast<int16_t>(codingValue);
    entry->handler = handler;
    entry->thisAdjustment = thisAdjustment;
    GvFieldEntry* added = append(std::move(entry));
    enterCode(inMap, in, getNumFields() - 1);
    return added;
}

void GvFieldTable::completeCoding()
{
    entryCount = static_cast<int16_t>(getNumFields());
    lastIndex = static_cast<int16_t>(getNumFields() - 1);
    computeCodingBits();
}

void GvFieldTable::computeCodingBits()
{
    defBits = bitsFor(defCount);
    inBits = bitsFor(inCount);
    outBits = bitsFor(outCount);
    dynBits = bitsFor(dynCount);
    entryBits = bitsFor(entryCount);
}

void GvFieldTable::recomputeCodes()
{
    int32_t defs = 0, ins = 0, outs = 0, dyns = 0;
    for (const auto& entry : entries_) {
        entry->defCode = entry->inCode = entry->outCode = entry->dynCode = -1;
        switch (entry->kind) {
        case GvFieldEntry::kField:
            entry->defCode = static_cast<int16_t>(defs++);
            break;
        case GvFieldEntry::kExposedField:
            entry->defCode = static_cast<int16_t>(defs++);
            entry->inCode = static_cast<int16_t>(ins++);
            entry->outCode = static_cast<int16_t>(outs++);
            break;
        case GvFieldEntry::kEventOut:
            entry->outCode = static_cast<int16_t>(outs++);
            break;
        case GvFieldEntry::kEventIn:
        case GvFieldEntry::kHandlerEventIn:
            entry->inCode = static_cast<int16_t>(ins++);
            break;
        default:
            break;
        }
        if (entry->animationCategory >= 0)
            entry->dynCode = static_cast<int16_t>(dyns++);
    }
    defCount = static_cast<int16_t>(defs);
    inCount = static_cast<int16_t>(ins);
    outCount = static_cast<int16_t>(outs);
    dynCount = static_cast<int16_t>(dyns);
    completeCoding();
    defMap.assign(static_cast<size_t>(defs), -1);
    inMap.assign(static_cast<size_t>(ins), -1);
    outMap.assign(static_cast<size_t>(outs), -1);
    dynMap.assign(static_cast<size_t>(dyns), -1);
    for (int32_t i = 0; i < getNumFields(); ++i) {
        const GvFieldEntry& entry = *entries_[static_cast<size_t>(i)];
        enterCode(defMap, entry.defCode, i);
        enterCode(inMap, entry.inCode, i);
        enterCode(outMap, entry.outCode, i);
        enterCode(dynMap, entry.dynCode, i);
    }
}

GAtom GvFieldTable::addEnumerationValue(const wchar_t* enumerationName, const wchar_t* label, int32_t value)
{
    const GAtom name(enumerationName);
    GvFieldEnumeration* enumeration = nullptr;
    for (auto& candidate : enumerations_) {
        if (candidate.name == name)
            enumeration = &candidate;
    }
    if (enumeration == nullptr) {
        enumerations_.emplace_back();
        enumeration = &enumerations_.back();
        enumeration->name = name;
    }
    if (enumeration->values.size() == enumeration->values.capacity()) {
        enumeration->values.reserve(enumeration->values.size() + kEnumerationGrowth);
        enumeration->labels.reserve(enumeration->values.size() + kEnumerationGrowth);
    }
    const wchar_t* begin = label != nullptr ? label : L"";
    while (*begin != 0 && std::iswspace(static_cast<wint_t>(*begin)))
        ++begin;
    size_t length = std::wcslen(begin);
    while (length > 0 && std::iswspace(static_cast<wint_t>(begin[length - 1])))
        --length;
    const GAtom trimmed(std::wstring(begin, length).c_str());
    enumeration->values.push_back(value);
    enumeration->labels.push_back(trimmed);
    return trimmed;
}

const GvFieldEnumeration* GvFieldTable::findEnumeration(GAtom name) const
{
    for (const auto& enumeration : enumerations_) {
        if (enumeration.name == name)
            return &enumeration;
    }
    return nullptr;
}

void GvFieldTable::destroy()
{
    entries_.clear();
    entries_.shrink_to_fit();
    enumerations_.clear();
    enumerations_.shrink_to_fit();
    defMap.clear();
    inMap.clear();
    outMap.clear();
    dynMap.clear();
}

// Lookups.

int32_t GvFieldTable::indexOf(const wchar_t* name) const
{
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < getNumFields(); ++i) {
        if (sameText(entries_[static_cast<size_t>(i)]->name.text(), name))
            return i;
    }
    return -1;
}

GvField* GvFieldTable::getFieldByName(const GvNode* node, const wchar_t* name) const
{
    const int32_t index = indexOf(name);
    return index >= 0 && node != nullptr ? node->getField(index) : nullptr;
}

int32_t GvFieldTable::findEventIn(const wchar_t* name, bool fieldsToo) const
{
    for (const wchar_t* rest = name; rest != nullptr;) {
        for (int32_t i = 0; i < getNumFields(); ++i) {
            if (matchesEventIn(*entries_[static_cast<size_t>(i)], rest, fieldsToo))
                return i;
        }
        rest = startsWithSet(rest) ? rest + kSetPrefixLength : nullptr;
    }
    return -1;
}

int32_t GvFieldTable::findEventInOfType(const wchar_t* name, const RTTypeInfo& type) const
{
    for (const wchar_t* rest = name; rest != nullptr;) {
        for (int32_t i = 0; i < getNumFields(); ++i) {
            const GvFieldEntry& entry = *entries_[static_cast<size_t>(i)];
            if (entry.type == &type && matchesEventIn(entry, rest, true))
                return i;
        }
        rest = startsWithSet(rest) ? rest + kSetPrefixLength : nullptr;
    }
    return -1;
}

namespace {

template <class Match>
int32_t findEventOutWith(const wchar_t* name, int32_t count, Match match)
{
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        if (match(i, name))
            return i;
    }
    const size_t length = std::wcslen(name);
    if (length < kChangedSuffixLength || !sameText(name + length - kChangedSuffixLength, kChangedSuffix))
        return -1;
    const std::wstring stem(name, length - kChangedSuffixLength);
    for (int32_t i = 0; i < count; ++i) {
        if (match(i, stem.c_str()))
            return i;
    }
    return -1;
}

}  // namespace

int32_t GvFieldTable::findEventOut(const wchar_t* name, bool fieldsToo) const
{
    return findEventOutWith(name, getNumFields(), [&](int32_t i, const wchar_t* text) {
        return matchesEventOut(*entries_[static_cast<size_t>(i)], text, fieldsToo);
    });
}

int32_t GvFieldTable::findEventOutOfType(const wchar_t* name, const RTTypeInfo& type) const
{
    return findEventOutWith(name, getNumFields(), [&](int32_t i, const wchar_t* text) {
        const GvFieldEntry& entry = *entries_[static_cast<size_t>(i)];
        return entry.type == &type && matchesEventOut(entry, text, false);
    });
}

GString GvFieldTable::eventInName(int32_t index) const
{
    const GvFieldEntry* entry = getEntry(index);
    if (entry == nullptr)
        return GString();
    if (entry->kind > GvFieldEntry::kExposedField)
        return GString(entry->name.text());
    return GString((std::wstring(kSetPrefix) + entry->name.text()).c_str());
}

GString GvFieldTable::eventOutName(int32_t index) const
{
    const GvFieldEntry* entry = getEntry(index);
    if (entry == nullptr)
        return GString();
    if (entry->kind > GvFieldEntry::kExposedField)
        return GString(entry->name.text());
    return GString((std::wstring(entry->name.text()) + kChangedSuffix).c_str());
}

bool GvFieldTable::acceptsEvents(const GvFieldEntry& entry)
{
    return entry.kind == GvFieldEntry::kExposedField || entry.kind == GvFieldEntry::kEventIn ||
           entry.kind == GvFieldEntry::kHandlerEventIn;
}

const wchar_t* GvFieldTable::fieldTypeName(const GvFieldEntry& entry)
{
    return entry.type != nullptr ? rtTypeName(*entry.type) : L"";
}

const wchar_t* GvFieldTable::kindName(int32_t kind, bool x3d)
{
    static const wchar_t* const x3dNames[] = {L"initializeOnly", L"inputOutput", L"inputOnly", L"outputOnly",
                                              L"inputOnly"};
    static const wchar_t* const vrmlNames[] = {L"field", L"exposedField", L"eventIn", L"eventOut", L"eventIn"};
    if (kind < 0 || kind > GvFieldEntry::kHandlerEventIn)
        return L"";
    return x3d ? x3dNames[kind] : vrmlNames[kind];
}

const wchar_t* GvFieldTable::kindName(const GvFieldEntry& entry, bool x3d)
{
    return kindName(entry.kind, x3d);
}

GvField* GvFieldTable::newField(const GvFieldEntry& entry)
{
    if (entry.type == nullptr || entry.type->create == nullptr)
        return nullptr;
    RTRoot* object = entry.type->create();
    GvField* field = rtCast<GvField>(object);
    if (field == nullptr) {
        delete object;
        return nullptr;
    }
    if (entry.defaultValue != nullptr && entry.defaultValue->getType() == field->getType()) {
        field->copyFrom(*entry.defaultValue);
        field->setDefault(true);
    }
    return field;
}

void GvFieldTable::makeInstanceFields(int32_t first, GvNode* node, std::vector<std::unique_ptr<GvField>>& fields)
{
    fields.clear();
    const int32_t count = getNumFields();
    fields.resize(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = first; i < count; ++i) {
        GvFieldEntry& entry = *getEntry(i);
        std::unique_ptr<GvField> field = std::move(entry.defaultValue);
        if (field == nullptr)
            field.reset(newField(entry));
        if (field == nullptr)
            continue;
        field->setContainer(node);
        field->setDefault(false);
        fields[static_cast<size_t>(i)] = std::move(field);
    }
}

bool GvFieldTable::checkDynamicFields(GvNode* node, PointerHashMap& visited) const
{
    bool any = false;
    for (int32_t i = 0; i < getNumFields(); ++i)
        any = checkDynamicNodes(node->getField(i), node, true, visited) || any;
    return any;
}

bool GvFieldTable::checkDynamicDefaults(PointerHashMap& visited) const
{
    bool any = false;
    for (const auto& entry : entries_) {
        const GvField* value = entry->defaultValue.get();
        if (value == nullptr)
            continue;
        const GvNode* container = static_cast<const GvNode*>(value->getContainer());
        any = checkDynamicNodes(value, container, false, visited) || any;
    }
    return any;
}

// Reading.

bool GvFieldTable::accessTypeToKind(const wchar_t* word, int32_t& kind)
{
    const GAtom atom(word);
    const GvKeywords& keywords = gvKeywords();
    if (atom == keywords.atomEventIn || atom == keywords.atomInputOnly)
        kind = GvFieldEntry::kEventIn;
    else if (atom == keywords.atomEventOut || atom == keywords.atomOutputOnly)
        kind = GvFieldEntry::kEventOut;
    else if (atom == keywords.atomField || atom == keywords.atomInitializeOnly)
        kind = GvFieldEntry::kField;
    else if (atom == keywords.atomExposedField || atom == keywords.atomInputOutput)
        kind = GvFieldEntry::kExposedField;
    else
        return false;
    return true;
}

bool GvFieldTable::readBody(GvTextParser& parser, GvNode* node)
{
    const GvFieldTable* table = node->getInterfaceTable();
    if (table == nullptr || table->getNumFields() == 0)
        return true;
    GAtom word;
    if (!parser.readIdentifier(word) || word.text()[0] == 0)
        return true;
    for (;;) {
        const int32_t statement = parser.readBodyStatement(word);
        if (statement == 0)
            return false;
        if (statement < 0) {
            bool found = false;
            if (!readField(parser, node, word, found))
                return false;
            if (!found) {
                reportSyntaxError(&parser, kGvLevelField, L"Unknown field \"%s\" for a %s node", word.text(),
                                  node->typeName());
                // The node keeps the fields it knows; a value that can't be delimited fails the body.
                if (!parser.skipValue())
                    return false;
            }
        }
        if (!parser.readIdentifier(word) || word.text()[0] == 0)
            return true;
    }
}

bool GvFieldTable::readField(GvTextParser& parser, GvNode* node, GAtom name, bool& found)
{
    found = false;
    const GvFieldTable* table = node->getInterfaceTable();
    if (table == nullptr)
        return true;
    const int32_t index = table->indexOf(name.text());
    if (index >= 0) {
        found = true;
        const GvFieldEntry& entry = *table->getEntry(index);
        GvField* field = node->getField(index);
        const bool event = entry.kind >= GvFieldEntry::kEventIn && entry.kind <= GvFieldEntry::kHandlerEventIn;
        if (event || field == nullptr) {
            if (parser.protoBeingDefined != nullptr)
                return readEventIs(parser, node, index, name);
            if (field == nullptr) {
                // The node is left out: say why, as nothing above it will.
                reportSyntaxError(&parser, kGvLevelField, L"%s::Can not read event field %s", node->typeName(),
                                  name.text());
                return false;
            }
        }
        return field->readFieldValue(parser, name.text());
    }
    // A second name the node answers for one of its fields (a Switch's "children" for choice).
    if (GvField* alias = node->getFieldByName(name.text())) {
        found = true;
        return alias->readFieldValue(parser, name.text());
    }
    int32_t eventIndex = table->findEventIn(name.text(), false);
    if (eventIndex < 0)
        eventIndex = table->findEventOut(name.text(), false);
    if (eventIndex < 0)
        return true;
    found = true;
    if (parser.protoBeingDefined != nullptr)
        return readEventIs(parser, node, eventIndex, name);
    reportSyntaxError(&parser, kGvLevelField, L"%s::Can not read event field %s outside PROTO ", node->typeName(),
                      name.text());
    return true;
}

bool GvFieldTable::readDeclaration(GvTextParser& parser, bool declareOnly, GvNode* node, bool readDefault)
{
    GAtom accessWord, typeWord, name;
    if (!parser.readIdentifier(accessWord) || !parser.readIdentifier(typeWord) || !parser.readIdentifier(name))
        return false;
    int32_t kind = 0;
    if (!accessTypeToKind(accessWord.text(), kind)) {
        reportSyntaxError(&parser, kGvLevelField, L"%s : Unknown event/field type \"%s\" for \"%s\"", defNameOf(node),
                          accessWord.text(), name.text());
        return false;
    }
    std::unique_ptr<GvField> field(makeField(parser, typeWord));
    if (field == nullptr) {
        reportSyntaxError(&parser, kGvLevelField, L"%s : Unknown field type \"%s\" for \"%s\"", defNameOf(node),
                          typeWord.text(), name.text());
        return false;
    }
    field->setContainer(node);
    GvFieldTable* table = node->getInterfaceTable();

    // The entry describes the interface only: the node makes its own field objects from it (newField), so a
    // declared entry never points into the node.
    auto registerEntry = [&](GvField* defaultValue) {
        auto entry = std::make_unique<GvFieldEntry>();
        entry->name = name;
        entry->type = &field->getType().info();
        entry->kind = kind;
        entry->typeId = field->getTypeId();
        entry->defaultValue.reset(defaultValue);
        table->appendEntry(std::move(entry));
        return table->getNumFields() - 1;
    };

    if (parser.protoBeingDefined != nullptr) {
        GAtom word;
        if (parser.readIdentifier(word)) {
            if (word == gvKeywords().atomIS) {
                if (table == nullptr)
                    return false;
                const int32_t index = registerEntry(nullptr);
                GAtom interfaceName;
                if (!parser.readIdentifier(interfaceName)) {
                    reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read IS source field/event field \"%s\"",
                                      name.text());
                    return false;
                }
                connectIsFromTable(parser, *node, index, interfaceName);
                return true;
            }
            parser.pushText(word.text());
        }
    }

    std::unique_ptr<GvField> defaultValue;
    if (readDefault && (kind == GvFieldEntry::kField || kind == GvFieldEntry::kExposedField)) {
        defaultValue.reset(makeField(parser, typeWord));
        if (defaultValue == nullptr) {
            reportSyntaxError(&parser, kGvLevelField, L"%s : Unknown field type \"%s\" for \"%s\"", defNameOf(node),
                              typeWord.text(), name.text());
            return false;
        }
        if (!defaultValue->readValue(parser)) {
            reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read value for field \"%s\"", name.text());
            return false;
        }
    }
    if (declareOnly)
        return true;
    if (table == nullptr)
        return false;
    if (node->getFieldByName(name.text()) != nullptr || table->indexOf(name.text()) >= 0 ||
        table->findEventIn(name.text(), false) >= 0 || table->findEventOut(name.text(), false) >= 0) {
        reportSyntaxError(&parser, kGvLevelField, L"%s : %s %s %s , event/field with this name already defined",
                          defNameOf(node), accessWord.text(), typeWord.text(), name.text());
        return false;
    }
    registerEntry(defaultValue.release());
    return true;
}

bool GvFieldTable::readDeclarationList(GvTextParser& parser, GvNode* node, bool noDefaults)
{
    wchar_t c = 0;
    if (!parser.nextChar(c) || c != L'[') {
        parser.ungetChar(c);
        return false;
    }
    if (parser.nextChar(c) && c == L']')
        return true;
    parser.ungetChar(c);
    const GvFieldTable* table = node->getInterfaceTable();
    // Decided once: the entries this list adds must not turn its later declarations into declare-only ones.
    const bool declareOnly = node->hasFlag(GvNode::kGrouping) || (table != nullptr && table->getNumFields() > 0);
    for (;;) {
        if (!readDeclaration(parser, declareOnly, node, !noDefaults))
            return false;
        if (!parser.nextChar(c))
            return false;
        if (c == L']')
            return true;
        parser.ungetChar(c);
    }
}

bool GvFieldTable::readBodyWithDeclarations(GvTextParser& parser, GvNode* node)
{
    wchar_t c = 0;
    if (parser.nextChar(c) && c == L'}') {
        parser.ungetChar(c);
        return true;
    }
    parser.ungetChar(c);
    for (;;) {
        GAtom word;
        if (!parser.readIdentifier(word) || word.text()[0] == 0)
            return false;
        const int32_t statement = parser.readBodyStatement(word);
        if (statement == 0)
            return false;
        if (statement < 0) {
            bool found = false;
            const bool read = readField(parser, node, word, found);
            if (!read && found)
                return false;
            if (!found) {
                parser.pushText(word.text());
                if (!readDeclaration(parser, false, node, true))
                    return false;
            }
        }
        if (!parser.nextChar(c))
            return false;
        parser.ungetChar(c);
        if (c == L'}')
            return true;
    }
}

// Class tables.

// A class's first-instance flag doubles as its "table complete" mark: 0 is published, with release order,
// only once the first instance has registered every field, so later constructors read the table with no lock.
namespace {

bool tableComplete(int32_t& firstInstance)
{
    return std::atomic_ref<int32_t>(firstInstance).load(std::memory_order_acquire) == 0;
}

// The flags of the tables this thread is building, innermost last: constructors nest, so builders end in
// the reverse order they began.
thread_local std::vector<int32_t*> tablesBeingBuilt;

}  // namespace

void gvDestroyFieldTable(GvFieldTable*& table, int32_t& firstInstance)
{
    GCriticalSectionLock lock(GvFieldTable::tableLock());
    delete table;
    table = nullptr;
    std::atomic_ref<int32_t>(firstInstance).store(1, std::memory_order_release);
}

GvFieldTableBuilder::GvFieldTableBuilder(GvNode* node, GvFieldTable*& table, int32_t& firstInstance,
                                         void (*cleanUp)(), int32_t nodeTag, int32_t defCount, int32_t inCount,
                                         int32_t outCount, int32_t dynCount)
    : node_(node), table_(nullptr), registering_(false)
{
    if (tableComplete(firstInstance)) {
        table_ = table;
        return;
    }
    // Only the first constructions of a class get here. The one that finds no table builds it and keeps the
    // lock until its last field; one that finds a table either waited for that build or is nested inside it
    // on this thread (the lock is re-entrant), and needs the lock no longer.
    GvFieldTable::tableLock().enter();
    try {
        if (table == nullptr) {
            tablesBeingBuilt.push_back(&firstInstance);
            table = new GvFieldTable(nodeTag, defCount, inCount, outCount, dynCount);
            registering_ = true;
            if (cleanUp != nullptr)
                cleanUpList().push_back(cleanUp);
        }
    } catch (...) {
        if (registering_)
            tablesBeingBuilt.pop_back();
        GvFieldTable::tableLock().leave();
        throw;
    }
    table_ = table;
    if (!registering_)
        GvFieldTable::tableLock().leave();
}

GvFieldTableBuilder::~GvFieldTableBuilder()
{
    if (!registering_)
        return;
    std::atomic_ref<int32_t>(*tablesBeingBuilt.back()).store(0, std::memory_order_release);
    tablesBeingBuilt.pop_back();
    GvFieldTable::tableLock().leave();
}

void GvFieldTableBuilder::addField(const wchar_t* name, GvField& field, int32_t kind, GvField* defaultValue,
                                   uint32_t flags)
{
    if (registering_)
        table_->addField(node_, name, field, kind, defaultValue, flags);
    else
        delete defaultValue;
    field.setContainer(node_);
}

void GvFieldTableBuilder::addFieldWithCodes(const wchar_t* name, GvField& field, int32_t kind, uint32_t flags,
                                            int32_t defCode, int32_t inCode, int32_t outCode, int32_t dynCode,
                                            int32_t category1, int32_t category2, int32_t animationCategory,
                                            int32_t codingValue, float minimum, float maximum,
                                            GvEventHandler handler, int32_t thisAdjustment)
{
    if (registering_)
        table_->addFieldWithCodes(node_, name, field, kind, flags, defCode, inCode, outCode, dynCode, category1,
                                  category2, animationCategory, codingValue, minimum, maximum, handler,
                                  thisAdjustment);
    field.setContainer(node_);
}

void GvFieldTableBuilder::addEventIn(const wchar_t* name, const RTTypeInfo& type, int32_t typeId,
                                     GvEventHandler handler, uint32_t flags, int32_t inCode, int32_t category1,
                                     int32_t category2, int32_t codingValue, int32_t thisAdjustment)
{
    if (registering_)
        table_->addEventIn(name, type, typeId, flags, inCode, category1, category2, codingValue, handler,
                           thisAdjustment);
}

void GvFieldTableBuilder::completeCoding()
{
    if (registering_)
        table_->completeCoding();
}
