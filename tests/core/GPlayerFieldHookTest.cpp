/*
 * Checks what reaches a browser's fields and services from outside: values turned into reply
 * texts, redraw requests raised by touched fields, events sent to a node by its name, and a log-in
 * handed to a client. The by-name tests share a fixture that puts one named node into a fresh
 * scene. A send goes in as text, is found by node and field name, and ends in a field value or a
 * handler call that the test reads back. A connection on the field counts the firings, so a
 * refused send can be shown to have had no effect.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/GPlayer.h"
#include "core/GReplyText.h"
#include "core/GPlayerHandle.h"
#include "core/GWorldServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvObserverConnection.h"
#include "vrml/GvScene.h"

namespace {

// A node with one input of each kind and an output: what a world's named node offers the page.
class TestTarget : public GvNode {
    RT_DECLARE_TYPE(TestTarget);
    GV_DECLARE_FIELD_TABLE();

    TestTarget()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        // An exposed field answers to two names, "size" and "set_size"; the tests send to both.
        table.addField(L"size", size, GvFieldEntry::kExposedField);
        // An input has no member of its own to hold a value, so the table is given its type and
        // the handler to call.
        table.addEventIn(L"set_count", GvSFInt32::rtTypeInfo, GvFieldTypeId::SFInt32,
                         static_cast<GvEventHandler>(&TestTarget::setCount));
        table.addField(L"count_changed", countChanged, GvFieldEntry::kEventOut);
    }
    int32_t setCount(GvField* value)
    {
        // The cast is unchecked: it relies on set_count being declared as SFInt32 in the table.
        // Storing into the output lets a test see that the handler ran.
        countChanged.setValue(static_cast<GvSFInt32*>(value)->getValue());
        return 1;
    }

    GvSFFloat size;
    GvSFInt32 countChanged;
};

RT_DEFINE_TYPE(TestTarget, GvNode)
GV_DEFINE_FIELD_TABLE(TestTarget)

struct FiringCount {
    int32_t fired = 0;
    static void record(void* self, GvField*, double) { ++static_cast<FiringCount*>(self)->fired; }
    void watch(GvField& field)
    {
        // The connection keeps a bare pointer to this counter, so the field must not fire once the
        // counter has gone out of scope.
        auto* connection = new GvCCallbackConnection;
        connection->userData = this;
        connection->callback = &record;
        field.addConnection(connection);
    }
};

// Cuts each character to one byte, which is right only for ASCII, and the reply texts compared
// here are ASCII.
std::string narrow(const GString& text)
{
    std::string out;
    for (const wchar_t* p = text.text(); *p != 0; ++p)
        out.push_back(static_cast<char>(*p));
    return out;
}

}  // namespace

TEST(GPlayerFieldHook, ReplyTextsKeepTheirPrecisionAndDropTrailingZeros)
{
    GString text;
    // A float gets six significant digits and a double sixteen. So 0.1f, which is not exactly 0.1,
    // rounds to 0.100000 and loses its zeros to become "0.1".
    EXPECT_TRUE(floatText(text, 1.0f / 3.0f));
    EXPECT_EQ(narrow(text), "0.333333");
    EXPECT_TRUE(doubleText(text, 1.0 / 3.0));
    EXPECT_EQ(narrow(text), "0.3333333333333333");
    floatText(text, 0.1f);
    EXPECT_EQ(narrow(text), "0.1");
    doubleText(text, 0.1);
    EXPECT_EQ(narrow(text), "0.1");
    doubleText(text, -1.5e300);
    EXPECT_EQ(narrow(text), "-1.5e+300");
    EXPECT_TRUE(intText(text, -42));
    EXPECT_EQ(narrow(text), "-42");
    EXPECT_TRUE(boolText(text, true));
    EXPECT_EQ(narrow(text), "TRUE");
    // The answer of boolText follows the value and does not signal failure: it is false here, yet
    // the text is written.
    EXPECT_FALSE(boolText(text, false));
    EXPECT_EQ(narrow(text), "FALSE");
}

TEST(GPlayerFieldHook, OnlyFieldsTheBrowserDoesNotKeepItselfAskForAFrame)
{
    const GPlayerHandle player = GPlayer::create();
    struct Case {
        const char* what;
        GvField* field;
        bool redraw;
    };
    const Case cases[] = {{"windowSize", &player->windowSize, false},
                          {"time_changed", &player->timeChanged, false},
                          {"viewMatrix", &player->viewMatrix, false},
                          {"isColliding", &player->isColliding, false},
                          {"renderCounter", &player->renderCounter, false},
                          {"isRendering", &player->isRendering, false},
                          {"followDolly", &player->followDolly, true},
                          {"thirdPersonMode", &player->thirdPersonMode, true}};
    for (const Case& c : cases) {
        // Cleared before each touch, or a request left by one field would be credited to the next.
        player->clearRedraw();
        c.field->touch();
        EXPECT_EQ(player->isRedrawRequested(), c.redraw) << c.what;
    }
    player->shutdown();
}

class GPlayerSendEventByName : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The world has to be in place first, since the node is then added to its scene and named
        // there.
        ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
        target = new TestTarget;
        player->getScene()->children.append(target);
        ASSERT_TRUE(player->getScene()->setNodeName(target, GAtom(L"T")));
    }
    void TearDown() override { player->shutdown(); }

    GPlayerHandle player = GPlayer::create();
    TestTarget* target = nullptr;
};

TEST_F(GPlayerSendEventByName, AnExposedFieldTakesTheValueAndFiresOnce)
{
    FiringCount firing;
    firing.watch(target->size);
    EXPECT_TRUE(player->sendEventByName(L"T", L"size", L"2.5"));
    EXPECT_FLOAT_EQ(target->size.getValue(), 2.5f);
    EXPECT_TRUE(player->sendEventByName(L"T", L"set_size", L"4"));
    EXPECT_FLOAT_EQ(target->size.getValue(), 4.0f);
    // One firing for each of the two sends, whichever name was used.
    EXPECT_EQ(firing.fired, 2);
}

TEST_F(GPlayerSendEventByName, AnEventInReachesItsHandler)
{
    EXPECT_TRUE(player->sendEventByName(L"T", L"set_count", L"7"));
    EXPECT_EQ(target->countChanged.getValue(), 7);
}

TEST_F(GPlayerSendEventByName, RefusedSendsLeaveTheNodeUntouched)
{
    // Set before the counter is attached, so that this change is not counted as a firing.
    target->size.setValue(1.0f);
    FiringCount firing;
    firing.watch(target->size);
    struct Case {
        const wchar_t* node;
        const wchar_t* field;
        const wchar_t* value;
    };
    // An unknown node, an output, an unknown field, a text that is no number, then null in each
    // position. The fourth case names a valid field, so the text must be parsed before the field
    // is written.
    const Case cases[] = {{L"NotDefined", L"size", L"3"},
                          {L"T", L"count_changed", L"3"},
                          {L"T", L"noSuchField", L"3"},
                          {L"T", L"size", L"not a number"},
                          {nullptr, L"size", L"3"},
                          {L"T", nullptr, L"3"},
                          {L"T", L"size", nullptr}};
    for (const Case& c : cases)
        EXPECT_FALSE(player->sendEventByName(c.node, c.field, c.value));
    EXPECT_FLOAT_EQ(target->size.getValue(), 1.0f);
    EXPECT_EQ(firing.fired, 0);
}

TEST(GPlayerFieldHook, SendEventByNameWithoutAWorldIsRefused)
{
    const GPlayerHandle player = GPlayer::create();
    EXPECT_FALSE(player->sendEventByName(L"T", L"size", L"1"));
    player->shutdown();
}

TEST(GPlayerFieldHook, APendingLogInIsHandedOnOnceAndItsTextsWiped)
{
    struct Client : GWorldServices::LoginClient {
        std::vector<std::wstring> seen;
        void logIn(const wchar_t* a, const wchar_t* b, const wchar_t* c) override
        {
            // Copies the texts during the call, because the test compares them after it has
            // returned. Each pointer must be non-null to make a string.
            seen = {a, b, c};
        }
    } client;
    // Made after the client, so the client is destroyed later and the pointer the browser gets
    // stays valid.
    const GPlayerHandle player = GPlayer::create();
    player->worldServices().setLoginClient(&client);
    player->worldServices().performPendingLogin();
    EXPECT_TRUE(client.seen.empty());
    player->worldServices().requestLogin(L"user", L"secret", L"room");
    player->worldServices().performPendingLogin();
    EXPECT_EQ(client.seen, (std::vector<std::wstring>{L"user", L"secret", L"room"}));
    EXPECT_FALSE(player->worldServices().isLoginPending());
    // Emptied so that a second call to the client would show up; the request was used up by the
    // first hand-over.
    client.seen.clear();
    player->worldServices().performPendingLogin();
    EXPECT_TRUE(client.seen.empty());
    player->shutdown();
}
