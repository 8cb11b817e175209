#include "platform/com/ComClassTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const CLSID kClass = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const CLSID kOther = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEE}};

// An object that answers IUnknown only, and the factory that makes it; both count their references.
class Thing final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        *object = iid == IID_IUnknown ? this : nullptr;
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override
    {
        const uint32_t left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    uint32_t refs = 0;
};

class ThingFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        ++made;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* thing = new Thing;
        thing->AddRef();
        const HRESULT result = thing->QueryInterface(iid, object);
        thing->Release();
        return result;
    }
    HRESULT LockServer(int32_t) override { return S_OK; }
    uint32_t refs = 0;
    int made = 0;
};

}  // namespace

TEST(ComClassIdText, BracedIdsConvertAndAnythingElseIsAClassStringError)
{
    CLSID id{};
    EXPECT_EQ(CLSIDFromString(L"{12345678-9abc-DEF0-0123-456789ABCDEF}", &id), S_OK);
    EXPECT_TRUE(id == kClass);
    wchar_t text[39];
    ASSERT_EQ(StringFromGUID2(kClass, text, 39), 39);
    EXPECT_EQ(std::wstring(text), L"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
    EXPECT_EQ(StringFromGUID2(kClass, text, 38), 0);

    for (const wchar_t* bad : {L"12345678-9ABC-DEF0-0123-456789ABCDEF", L"{12345678-9ABC-DEF0-0123-456789ABCDEF",
                               L"{12345678-9ABC-DEF0-0123-456789ABCDEF} ", L"{12345678-9ABC-DEF0-0123456789ABCDEF}",
                               L"{1234567G-9ABC-DEF0-0123-456789ABCDEF}", L"{My.ProgId}", L"\"{12345678-9ABC-DEF0-"
                               L"0123-456789ABCDEF}\"", L""}) {
        id = kClass;
        EXPECT_EQ(CLSIDFromString(bad, &id), CO_E_CLASSSTRING) << bad;
        EXPECT_TRUE(id == CLSID{}) << bad;
    }
}

TEST(ComClassTable, MakesOnlyTheHostsClassesInProcessByClassIdOrProgramId)
{
    ThingFactory factory;
    {
        ComClassTable table;
        ASSERT_EQ(table.registerClass(kClass, L"My.ProgId", &factory), S_OK);
        EXPECT_EQ(factory.refs, 1u);
        EXPECT_EQ(table.registerClass(kClass, L"Other.ProgId", &factory), E_INVALIDARG);
        EXPECT_EQ(table.registerClass(kOther, L"my.progid", &factory), E_INVALIDARG);

        CLSID id{};
        EXPECT_EQ(table.classIdFromProgId(L"MY.PROGID", &id), S_OK);
        EXPECT_TRUE(id == kClass);
        EXPECT_EQ(table.classIdFromProgId(L"My.Other", &id), REGDB_E_CLASSNOTREG);
        EXPECT_TRUE(id == CLSID{});
        EXPECT_EQ(table.classIdFromProgId(L"", &id), REGDB_E_CLASSNOTREG);

        void* object = nullptr;
        ASSERT_EQ(table.createInstance(kClass, nullptr, CLSCTX_SERVER, IID_IUnknown, &object), S_OK);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(static_cast<Thing*>(object)->refs, 1u);
        static_cast<IUnknown*>(object)->Release();

        struct Case {
            CLSID clsid;
            uint32_t context;
            HRESULT result;
        };
        const Case cases[] = {
            {kOther, CLSCTX_SERVER, REGDB_E_CLASSNOTREG},
            {CLSID{}, CLSCTX_SERVER, REGDB_E_CLASSNOTREG},
            {kClass, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
        };
        const int madeBefore = factory.made;
        for (const Case& c : cases) {
            object = &factory;
            EXPECT_EQ(table.createInstance(c.clsid, nullptr, c.context, IID_IUnknown, &object), c.result);
            EXPECT_EQ(object, nullptr);
        }
        EXPECT_EQ(factory.made, madeBefore);
        // What the factory answers comes back as it is.
        EXPECT_EQ(table.createInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object),
                  E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(factory.refs, 0u);
}
