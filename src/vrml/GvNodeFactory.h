#pragma once

// Node and field factories: a type name (an atom) to a function that makes an object of the right
// class. Which names a factory knows is fixed when it is built, by flag bits, from the class tables the
// host hands over; the readers choose among the process-wide factories by the encoding they read.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/GAtom.h"
#include "base/GCriticalSection.h"
#include "base/RTClassTable.h"
#include "vrml/PointerHashMap.h"

class GvField;
class GvNode;
class RTRoot;

// A class's create function, as its run-time type record holds it: no argument, a new default instance.
using GvCreateFunction = RTRoot* (*)();

// One name a factory registers and the class (type-record name) behind it.
struct GvFactoryName {
    const wchar_t* name;
    std::wstring className;
};

class GvNodeFactory {
public:
    GvNodeFactory() = default;
    GvNodeFactory(const GvNodeFactory&) = delete;
    GvNodeFactory& operator=(const GvNodeFactory&) = delete;

    // A new node for the type name, not attached to a browser and holding no reference; null when the
    // name is unknown.
    virtual GvNode* create(GAtom name) = 0;
    virtual GvNode* createByIndex(int32_t index) = 0;
    // What the class the factory makes for the name does here.
    virtual RTClassStatus statusOf(GAtom /*name*/) const { return RTClassStatus::kDrawn; }
    virtual ~GvNodeFactory() = default;
};

class GvFieldFactory {
public:
    GvFieldFactory() = default;
    GvFieldFactory(const GvFieldFactory&) = delete;
    GvFieldFactory& operator=(const GvFieldFactory&) = delete;

    // A new field owned by the caller; null when the name is unknown.
    virtual GvField* create(GAtom name) = 0;
    virtual GvField* createByIndex(int32_t index) = 0;
    virtual ~GvFieldFactory() = default;
};

// Flag bits of a class-table entry of the scene graph: the factories that take the class.
namespace GvClassFlags {
constexpr uint32_t kNode = 0x1;   // the node factories, under the names of their lists
constexpr uint32_t kField = 0x2;  // the field factories, likewise
}  // namespace GvClassFlags

// Flag bits of the node factory.
namespace GvNodeFactoryFlags {
constexpr uint32_t kNurbs = 0x04;       // the NURBS list
constexpr uint32_t kExtended = 0x08;    // extended, X3D, NURBS and network lists
constexpr uint32_t kX3d = 0x10;         // the X3D list
constexpr uint32_t kX3dClasses = 0x40;  // Collision, LOD, Switch and KeySensor make the X3D classes
}  // namespace GvNodeFactoryFlags

// Flag bits of the field factory.
namespace GvFieldFactoryFlags {
constexpr uint32_t kStandard = 0x02;     // the VRML97 names (also 0x20)
constexpr uint32_t kStandardToo = 0x20;
constexpr uint32_t kExtended = 0x08;     // double precision, RGBA, SFBitMask, SFEnum, SFLong, MFLong
constexpr uint32_t kAliases = 0x10;      // double precision, RGBA and the "Vector2Float" style aliases
}  // namespace GvFieldFactoryFlags

// The factories are complete once constructed and never change afterwards, so every session reads them
// without a lock.
class GTelvoraNodeFactory : public GvNodeFactory {
public:
    GTelvoraNodeFactory(uint32_t flags, RTClassTables tables);
    ~GTelvoraNodeFactory() override;

    // The names the flags select, in registration order; a name listed twice keeps its last class. The
    // constructor registers those whose class a table lists as a node class with a create function.
    static std::vector<GvFactoryName> namesFor(uint32_t flags);

    bool knows(GAtom name) const;

    RTClassStatus statusOf(GAtom name) const override;

    GvNode* create(GAtom name) override;
    // No factory of this system numbers its classes: always null.
    GvNode* createByIndex(int32_t index) override;

private:
    // A later registration of a name replaces the earlier one; only while constructing.
    void registerCreator(GAtom name, GvCreateFunction creator);

    std::vector<GvCreateFunction> creatorsByIndex_;
    PointerHashMap creators_;
    // The table entries of the names whose class is not drawn.
    PointerHashMap statuses_;
};

class GTelvoraFieldFactory : public GvFieldFactory {
public:
    GTelvoraFieldFactory(uint32_t flags, RTClassTables tables);
    ~GTelvoraFieldFactory() override;

    static std::vector<GvFactoryName> namesFor(uint32_t flags);

    bool knows(GAtom name) const;

    GvField* create(GAtom name) override;
    // Always null, as for the node factory.
    GvField* createByIndex(int32_t index) override;

private:
    void registerCreator(GAtom name, GvCreateFunction creator);

    std::vector<GvCreateFunction> creatorsByIndex_;
    PointerHashMap creators_;
};

// Flags of the process-wide factories.
constexpr uint32_t kDefaultNodeFactoryFlags = 2;
constexpr uint32_t kExtendedNodeFactoryFlags = 0xbf;
constexpr uint32_t kFullNodeFactoryFlags = 0xff;
constexpr uint32_t kDefaultFieldFactoryFlags = 0x0a;
constexpr uint32_t kExtendedFieldFactoryFlags = 0x12;

// The process-wide factories; null until createEngineFactories has run. Engines of several sessions
// read them from their own threads, hence atomic.
extern std::atomic<GvNodeFactory*> defaultNodeFactory;
extern std::atomic<GvNodeFactory*> extendedNodeFactory;
extern std::atomic<GvNodeFactory*> fullNodeFactory;
extern std::atomic<GvFieldFactory*> defaultFieldFactory;
extern std::atomic<GvFieldFactory*> extendedFieldFactory;

// Chooses the matrix routines for the processor and makes a new set of the five factories from the
// tables (core/EngineClasses.h lists the engine's), which becomes current. Earlier sets stay alive for
// the rest of the process: engines of other sessions may still read with them.
void createEngineFactories(RTClassTables tables);

// Whether a node type name is one of the 55 VRML97 standard node names (exact, case-sensitive); false
// for null.
bool isVrml97NodeName(const wchar_t* name);
