/*
 * Hooks a callback onto chosen fields of a node and turns whatever they send into text lines that
 * a test can compare as one sequence. Each hook carries the log's address and the field's name,
 * and taking the lines empties the log for the next step. The log must still exist whenever a
 * watched field sends, because the hooks hold a plain pointer to it.
 */
#pragma once

// Records the events a node sends, as "name=value" lines in the order they went out.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "vrml/GvField.h"
#include "vrml/GvNode.h"
#include "vrml/GvObserverConnection.h"

namespace keysensortest {

class EventLog {
public:
    void watch(GvNode& node, std::initializer_list<const wchar_t*> names)
    {
        for (const wchar_t* name : names) {
            GvField* field = node.getFieldByName(name);
            // A missing field ends watch here and leaves the later names unwatched, but the
            // calling test goes on.
            ASSERT_NE(field, nullptr);
            auto* connection = new GvCCallbackConnection;
            connection->userData = new Entry{this, narrow(name)};
            connection->callback = &record;
            connection->cleanUp = [](void* entry) { delete static_cast<Entry*>(entry); };
            field->addConnection(connection);
        }
    }

    // The lines since the last take, and forgets them.
    std::vector<std::string> take() { return std::exchange(lines_, {}); }

private:
    struct Entry {
        EventLog* log;
        std::string name;
    };

    static std::string narrow(const wchar_t* text)
    {
        std::string out;
        for (; *text != 0; ++text)
            out += static_cast<char>(*text);
        return out;
    }

    static void record(void* userData, GvField* source, double)
    {
        auto* entry = static_cast<Entry*>(userData);
        GString text;
        source->toText(text);
        // A null text is written as an empty value, giving "name=".
        entry->log->lines_.push_back(entry->name + "=" + narrow(text.text() != nullptr ? text.text() : L""));
    }

    std::vector<std::string> lines_;
};

}  // namespace keysensortest
