#pragma once
// The recording mode: Direct3D objects made from a description of a machine. They draw nothing, keep
// every figure the real mode keeps (objects, locks, memory, states) and log each call with its arguments.
// While a D3D9RecordingScope is alive on a thread, "d3d9.dll"'s entry points called there answer recording
// objects of its description.

#include "platform/d3d9/D3D9Types.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct IDirect3D9Ex;

struct D3D9AdapterDescription {
    std::string description = "Recording adapter";
    std::string driver = "recording";
    std::string deviceName = "\\\\.\\DISPLAY1";
    D3DDISPLAYMODE desktop{1024, 768, 60, 22};
    std::vector<D3DDISPLAYMODE> modes{{640, 480, 60, 22}, {800, 600, 60, 22}, {1024, 768, 60, 22}};
};

// One answer for a named call: when the logged argument text contains `match` (empty matches all), the
// call answers `result` without doing anything; `times` counts uses (-1 without end).
struct D3D9Answer {
    std::string call;
    std::string match;
    HRESULT result = D3DERR_NOTAVAILABLE;
    int32_t times = -1;
};

// A format is accepted for a usage when some entry lists it with all the usage bits and the resource type.
struct D3D9FormatEntry {
    D3DFORMAT format;
    uint32_t usage;
    D3DRESOURCETYPE resourceType;
};

struct D3D9Description {
    std::vector<D3D9AdapterDescription> adapters{D3D9AdapterDescription{}};
    // The device types answered (caps, device types, creation).
    std::vector<D3DDEVTYPE> deviceTypes{1};
    D3DCAPS9 caps = defaultCaps();
    // Display and back-buffer formats accepted by CheckDeviceType.
    std::vector<D3DFORMAT> displayFormats{22};
    std::vector<D3DFORMAT> backBufferFormats{21, 22};
    std::vector<D3D9FormatEntry> formats = defaultFormats();
    // Multisample types with their quality counts.
    std::vector<std::pair<D3DMULTISAMPLE_TYPE, uint32_t>> multisample{{0, 1}, {1, 1}, {2, 1}, {4, 1}};
    uint64_t textureMemoryBytes = 64ull << 20;
    std::vector<D3D9Answer> answers;
    bool offerDirect3D9Ex = true;

    static D3DCAPS9 defaultCaps();
    static std::vector<D3D9FormatEntry> defaultFormats();
};

struct D3D9LoggedCall {
    std::string name;
    std::string arguments;
    HRESULT result = 0;
};

// The calls of every object made from one description, in order; shared by them and safe across threads.
class D3D9CallLog {
public:
    void append(D3D9LoggedCall call);
    std::vector<D3D9LoggedCall> calls() const;
    // Calls with that name, in order.
    std::vector<D3D9LoggedCall> callsNamed(const std::string& name) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<D3D9LoggedCall> calls_;
};

// Makes the entry points answer recording objects on this thread while alive; scopes do not nest.
class D3D9RecordingScope {
public:
    explicit D3D9RecordingScope(D3D9Description description);
    D3D9RecordingScope(const D3D9RecordingScope&) = delete;
    D3D9RecordingScope& operator=(const D3D9RecordingScope&) = delete;
    ~D3D9RecordingScope();

    D3D9CallLog& log() { return *log_; }
    std::shared_ptr<D3D9CallLog> sharedLog() const { return log_; }

private:
    std::shared_ptr<D3D9CallLog> log_;
};

// A recording Direct3D object of the description, logging into log.
HRESULT createRecordingDirect3D9(const D3D9Description& description, std::shared_ptr<D3D9CallLog> log,
                                 IDirect3D9Ex** direct3d);
