#pragma once

// What a field needs of the node that contains it, and what node lists need to count their
// nodes, and no more. GvNode derives from GvNodeBase and completes it: its
// reference count is the one held here, its Node automation interface serves automationAddRef and
// automationRelease, its typeName answers containerTypeName and its field table answers fieldNameOf.

#include <cstdint>

class GvField;

class GvNodeBase {
public:
    GvNodeBase(const GvNodeBase&) = delete;
    GvNodeBase& operator=(const GvNodeBase&) = delete;

    // Called by a field of the node when it changes (GvField::touch); GvNode's default is setChanged.
    virtual int32_t fieldChanged(GvField* field) = 0;
    // Called by a field after fieldChanged: GvNode counts the change on the browser whose lock the thread
    // holds (GvBrowserServices::sceneChangeCount) and asks for a new frame when the node is drawn.
    virtual void fieldTouched() {}

    // AddRef and Release of the node's Node automation interface; a field held through its automation
    // interfaces keeps its whole node alive through them (GvField::AddRef, GvField::Release).
    virtual uint32_t automationAddRef() = 0;
    virtual uint32_t automationRelease() = 0;

    // The node's type name for messages ("Transform"); GvNode answers its typeName.
    virtual const wchar_t* containerTypeName() const = 0;
    // The name of the field-table entry whose field object is field, or the empty text when none is.
    virtual const wchar_t* fieldNameOf(const GvField* field) const = 0;

    // The plain (not interlocked) reference count; all use of nodes is serialised by the browser's lock.
    int32_t refCount() const { return refCount_; }
    // A holder's reference (a node-valued field, a namespace entry, a route): the release that brings the
    // count to 0 destroys the node through its virtual destructor. Answers the count after the change.
    int32_t addReference() { return ++refCount_; }
    int32_t releaseReference()
    {
        const int32_t count = --refCount_;
        if (count == 0)
            delete this;
        return count;
    }
    // The raise and drop around firing (GvField::sendToConnections): reaching 0 here deletes nothing.
    void holdWhileFiring() { ++refCount_; }
    void releaseAfterFiring() { --refCount_; }

protected:
    GvNodeBase() = default;
    virtual ~GvNodeBase() = default;

    int32_t refCount_ = 0;
};
