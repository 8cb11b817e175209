#pragma once

// Records the events fields send, in order, as "name=value" texts. The log lives as long as the last
// connection that writes to it, so fields that outlive the recorder stay safe.

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "base/GString.h"
#include "vrml/GvField.h"
#include "vrml/GvNode.h"
#include "vrml/GvObserverConnection.h"

class EventRecorder {
public:
    // Every event field sends from now on is logged under name.
    void watch(GvField& field, const std::wstring& name)
    {
        auto* connection = new GvCCallbackConnection;
        connection->userData = new Source{log_, name};
        connection->callback = &record;
        connection->cleanUp = [](void* data) { delete static_cast<Source*>(data); };
        field.addConnection(connection);
    }
    // The node's field of that name, logged under the same name.
    void watch(GvNode& node, const wchar_t* name)
    {
        GvField* field = node.getFieldByName(name);
        ASSERT_NE(field, nullptr) << std::string(name, name + std::wcslen(name));
        watch(*field, name);
    }

    std::vector<std::wstring>& events() { return *log_; }

private:
    using Log = std::vector<std::wstring>;
    struct Source {
        std::shared_ptr<Log> log;
        std::wstring name;
    };
    static void record(void* data, GvField* field, double)
    {
        auto* source = static_cast<Source*>(data);
        GString text;
        field->toText(text);
        source->log->push_back(source->name + L"=" + text.text());
    }

    std::shared_ptr<Log> log_ = std::make_shared<Log>();
};
