#pragma once

// Where the statements of a classic-encoding world go: META pairs, the PROFILE and its COMPONENTs,
// PROTOs declared at the top level and the world's routes. The scene implements the sink; readers
// without a scene may keep them in a GvStatementRecord. The statements themselves are GvTextParser's
// (GvTextParser.h), read in GvStatements.cpp.

#include <cstdint>
#include <vector>

#include "base/GAtom.h"
#include "base/GString.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

class GvBrowserServices;

// Nodes nested deeper than this (nodes in node fields, PROTOs in PROTO bodies) fail to read; real worlds
// stay far below it, and it keeps a hostile file from exhausting the stack.
constexpr int32_t kGvMaxNestingDepth = 1000;

class GvStatementSink {
public:
    GvStatementSink() = default;
    GvStatementSink(const GvStatementSink&) = delete;
    GvStatementSink& operator=(const GvStatementSink&) = delete;
    virtual ~GvStatementSink() = default;

    // The browser new nodes and PROTOs are attached to; null when none.
    virtual GvBrowserServices* browser() const { return nullptr; }
    // A META statement; false when the pair could not be kept.
    virtual bool addMeta(const GString& key, const GString& value) = 0;
    virtual void setProfile(GAtom name) = 0;
    virtual void addComponent(GAtom component) = 0;
    // A PROTO declared outside any PROTO body.
    virtual void addProto(GvNode* proto) = 0;
    // A route read outside PROTO bodies; the default connects it directly. False for a duplicate.
    virtual bool addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex);
};

// Keeps the statements as the scene keeps them: the META pairs as GvMetadataString nodes in one
// GvMetadataSet, the profile and component names, the top-level PROTOs.
class GvStatementRecord : public GvStatementSink {
public:
    GvStatementRecord();
    ~GvStatementRecord() override;

    bool addMeta(const GString& key, const GString& value) override;
    void setProfile(GAtom name) override { profile = name; }
    void addComponent(GAtom component) override { components.push_back(component); }
    void addProto(GvNode* proto) override { protos.append(proto); }

    // The GvMetadataSet, null until the first META.
    GvSFNode metadata;
    GAtom profile;
    std::vector<GAtom> components;
    GvMFNode protos;
};
