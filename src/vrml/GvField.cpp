#include "vrml/GvField.h"

#include <algorithm>

#include "vrml/AStream.h"
#include "vrml/GvNodeBase.h"

RT_DEFINE_ABSTRACT_TYPE(GvField, RTRoot)
RT_DEFINE_ABSTRACT_TYPE(GvSField, GvField)
RT_DEFINE_ABSTRACT_TYPE(GvMField, GvField)

GvField::GvField() : ownRefCount_(0) {}

GvField::~GvField()
{
    removeAllConnections();
}

uint32_t GvField::AddRef()
{
    if (GvNodeBase* node = getContainer())
        return node->automationAddRef();
    return ++ownRefCount_;
}

uint32_t GvField::Release()
{
    if (GvNodeBase* node = getContainer())
        return node->automationRelease();
    const uint32_t count = --ownRefCount_;
    if (count == 0)
        delete this;
    return count;
}

HRESULT GvField::QueryInterface(REFIID, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT GvField::getFieldType(int32_t* type)
{
    if (type == nullptr)
        return E_POINTER;
    *type = getTypeId();
    return S_OK;
}

HRESULT GvField::setValueFromText(const wchar_t* text)
{
    if (text == nullptr)
        return E_POINTER;
    return fromText(text) ? S_OK : S_FALSE;
}

HRESULT GvField::getValueText(BSTR* text)
{
    if (text == nullptr)
        return E_POINTER;
    GString value;
    if (!toText(value)) {
        *text = nullptr;
        return S_FALSE;
    }
    *text = value.toBstr();
    return S_OK;
}

const wchar_t* GvField::getTypeName() const
{
    const wchar_t* name = getType().name();
    return name[0] == L'G' && name[1] == L'v' ? name + 2 : name;
}

bool GvField::streamValue(AStream& stream, const wchar_t* fieldName)
{
    if (!stream.isReading()) {
        writeValue(stream);
        return true;
    }
    clearFlag(kDefault);
    stream.peekChar();
    // In read mode writeValue moves the value the other way.
    if (!writeValue(stream)) {
        stream.error(L"Couldn't read value for field \"%s\"", fieldName);
        return false;
    }
    stream.peekChar();
    return true;
}

int32_t GvField::interpolate(const GvField*, const GvField*, float)
{
    return -1;
}

bool GvField::writeValue(AStream&)
{
    return false;
}

bool GvField::toText(GString&) const
{
    return false;
}

bool GvField::fromText(const wchar_t*)
{
    return false;
}

int32_t GvField::assign(const GvField& other)
{
    if (&other == this)
        touch();
    else
        copyFrom(other);
    return 1;
}

GvField* GvField::clone() const
{
    auto* copy = static_cast<GvField*>(getType().createInstance());
    copy->assign(*this);
    if (isDefault())
        copy->setFlag(kDefault);
    return copy;
}

void GvField::setContainer(GvNodeBase* node)
{
    if (node != nullptr) {
        container_ = node;
        setFlag(kHasContainer);
    } else {
        clearFlag(kHasContainer);
        ownRefCount_ = 0;
    }
    setFlag(kDefault);
}

int32_t GvField::touch()
{
    if ((flags_ & (kPropagate | kHasContainer)) == (kPropagate | kHasContainer) && container_ != nullptr) {
        container_->fieldChanged(this);
        container_->fieldTouched();
    }
    return sendToConnections();
}

int32_t GvField::sendToConnections()
{
    setFlag(kChanged);
    if (connections_ == nullptr || !hasFlag(kPropagate))
        return 0;
    clearFlag(kPropagate);
    const int32_t result = fireConnections();
    setFlag(kPropagate);
    return result;
}

int32_t GvField::fireConnections()
{
    // The node must outlive whatever the connections do; the plain count is only raised, never released
    // to 0 here.
    GvNodeBase* node = getContainer();
    if (node != nullptr)
        node->holdWhileFiring();
    int32_t result = 0;
    for (GvConnectionBase* connection = connections_; connection != nullptr;) {
        // A connection may delete itself while it fires.
        GvConnectionBase* next = connection->next_;
        result = connection->fire(this);
        connection = next;
    }
    if (node != nullptr)
        node->releaseAfterFiring();
    return result;
}

int32_t GvField::addConnection(GvConnectionBase* connection, bool fireNow)
{
    connection->next_ = connections_;
    connections_ = connection;
    if (fireNow)
        connection->fire(this);
    return 1;
}

int32_t GvField::removeConnection(GvConnectionBase* connection)
{
    for (GvConnectionBase** link = &connections_; *link != nullptr; link = &(*link)->next_) {
        if (*link == connection) {
            *link = connection->next_;
            delete connection;
            return 1;
        }
    }
    return 0;
}

int32_t GvField::removeConnectionIf(GvConnectionMatch match, const void* data)
{
    for (GvConnectionBase** link = &connections_; *link != nullptr; link = &(*link)->next_) {
        GvConnectionBase* connection = *link;
        if (match(connection, data)) {
            *link = connection->next_;
            delete connection;
            return 1;
        }
    }
    return 0;
}

GvConnectionBase* GvField::findConnection(GvConnectionMatch match, const void* data) const
{
    for (GvConnectionBase* connection = connections_; connection != nullptr; connection = connection->next_) {
        if (match(connection, data))
            return connection;
    }
    return nullptr;
}

void GvField::removeAllConnections()
{
    GvConnectionBase* connection = connections_;
    connections_ = nullptr;
    while (connection != nullptr) {
        GvConnectionBase* next = connection->next_;
        delete connection;
        connection = next;
    }
}

const wchar_t* GvField::containerTypeName() const
{
    const GvNodeBase* node = getContainer();
    return node != nullptr ? node->containerTypeName() : L"";
}

const wchar_t* GvField::nameInContainer() const
{
    const GvNodeBase* node = getContainer();
    return node != nullptr ? node->fieldNameOf(this) : L"";
}

int32_t GvMField::interpolate(const GvField*, const GvField*, float)
{
    return -1;
}

bool GvMField::readValue(GvTextParser& parser)
{
    return readList(parser);
}

bool GvMField::writeValue(AStream& stream)
{
    return streamList(stream);
}

bool GvMField::toText(GString& text) const
{
    return listToText(text);
}

bool GvMField::fromText(const wchar_t* text)
{
    return listFromText(text);
}

void GvMField::setCount(int32_t n, bool zeroFill)
{
    storageResize(n, zeroFill, false);
}

void GvMField::setCountExact(int32_t n, bool zeroFill)
{
    storageResize(n, zeroFill, true);
}

// Doubled, or n when that is more: a list read element by element is copied O(1) times per element.
int32_t GvMField::grownCapacity(int32_t n, int32_t, int32_t capacity)
{
    return static_cast<int32_t>(std::max<int64_t>(n, std::min<int64_t>(2 * int64_t{capacity}, INT32_MAX)));
}

void GvMField::resize(int32_t n, bool zeroFill, bool exact)
{
    if (exact) {
        storageResize(n, zeroFill, true);
        return;
    }
    const int32_t capacity = getCapacity();
    if (n > capacity) {
        const int32_t count = getCount();
        const int32_t newCapacity = grownCapacity(n, count, capacity);
        storageResize(newCapacity, zeroFill, false);
        if (count < newCapacity)
            storageResize(count, false, false);
    }
    storageResize(n, zeroFill, false);
}

bool GvMField::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    return readBinaryUnsupported(parser, code, n);
}

bool GvMField::writeElement(AStream&, int32_t)
{
    return false;
}

bool GvMField::elementToText(GString&, int32_t) const
{
    return false;
}

bool GvMField::elementFromText(const wchar_t*, int32_t)
{
    return false;
}

int32_t GvMField::traverseElements(GTraversal&)
{
    return 0;
}

bool GvMField::listToText(GString& text) const
{
    const int32_t count = getCount();
    text.clear();
    if (count == 0) {
        text.assignText(L"[]");
        return true;
    }
    if (count == 1)
        return elementToText(text, 0);
    bool ok = true;
    GString element;
    text.assignChar(L'[');
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text.appendText(L", ");
        // Emptied, not freed: the block serves the next element too.
        element.truncate(0);
        ok = elementToText(element, i) && ok;
        text.appendString(element);
    }
    text.appendChar(L']');
    return ok;
}

bool GvMField::streamList(AStream& stream)
{
    if (stream.isReading()) {
        if (stream.peekChar() == '[') {
            // Read mode takes a bracket as the empty list: the bracket and the next character are dropped.
            stream.getChar();
            stream.peekChar();
            stream.getChar();
            setCount(0);
            return true;
        }
        setCount(1);
        return writeElement(stream, 0);
    }
    const int32_t count = getCount();
    if (count == 0) {
        stream.ioChar(L'[');
        stream.ioChar(L']');
        return true;
    }
    if (count == 1) {
        writeElement(stream, 0);
        return true;
    }
    stream.ioChar(L'[');
    ++stream.indentationLevel;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            stream.ioChar(L',');
        writeElement(stream, i);
        if (i % 4 == 0)
            stream.newLine();
    }
    --stream.indentationLevel;
    stream.ioChar(L']');
    return true;
}
