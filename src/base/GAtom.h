#pragma once

// Atoms: names interned once in a process-wide table, so that two names are equal exactly when their atoms
// are the same entry. Entries and their texts are never freed or moved; an atom stays valid for the life
// of the process and reading its text needs no lock.

#include <cstdint>

struct GAtomEntry {
    const wchar_t* text;  // owned by the table, zero-terminated
    uint32_t hash;        // atomHash(text)
    GAtomEntry* next;     // next entry of the same bucket
};

// An atom table: fixed bucket count, texts packed into pool blocks. The process uses one global instance
// (globalAtomTable); separate instances exist only for tests.
class GAtomTable {
public:
    static constexpr uint32_t kBucketCount = 2999;
    static constexpr int32_t kPoolUnits = 4000;

    constexpr GAtomTable() noexcept = default;
    ~GAtomTable();

    GAtomTable(const GAtomTable&) = delete;
    GAtomTable& operator=(const GAtomTable&) = delete;

    // The entry of a zero-terminated text (null counts as empty), created when absent. Thread-safe.
    const GAtomEntry* intern(const wchar_t* text);
    // The entry of a text when it has been interned, else null; never interns. Thread-safe.
    const GAtomEntry* find(const wchar_t* text) const;

    // Allocates the bucket heads, all null; intern calls it under the lock on first use.
    void init();

    // Introspection for tests and diagnostics.
    int32_t poolFreeUnits() const;
    int32_t poolBlockCount() const;
    bool isPooled(const GAtomEntry* entry) const;
    GAtomEntry* bucketHead(uint32_t index) const;

private:
    struct PoolBlock {
        wchar_t units[kPoolUnits];
        wchar_t* freeUnit;
        int32_t freeCount;
        PoolBlock* previous;
    };
    const wchar_t* storeText(const wchar_t* text, int32_t length);

    GAtomEntry** buckets_ = nullptr;
    PoolBlock* pool_ = nullptr;  // current block; older ones chained through previous
};

// The process-wide table. Never destroyed, so atoms held by static objects outlive every destructor.
GAtomTable& globalAtomTable();

uint32_t atomHash(const wchar_t* text);
const GAtomEntry* atomIntern(const wchar_t* text);
const GAtomEntry* atomFind(const wchar_t* text);
void atomTableInit();

// Handle of one atom, compared by identity.
class GAtom {
public:
    GAtom();  // the atom of the empty text
    explicit GAtom(const wchar_t* text) : entry_(atomIntern(text)) {}
    explicit GAtom(const GAtomEntry* entry) : entry_(entry) {}

    static GAtom fromText(const wchar_t* text) { return GAtom(text); }

    const wchar_t* text() const { return entry_->text; }
    uint32_t hash() const { return entry_->hash; }
    const GAtomEntry* entry() const { return entry_; }
    bool equalsText(const wchar_t* text) const;

    friend bool operator==(GAtom a, GAtom b) { return a.entry_ == b.entry_; }

private:
    const GAtomEntry* entry_;
};

// Whether a unit continues an identifier of the classic encoding; vrml2 is set for files of version 2.0
// and later.
bool isIdentifierChar(wchar_t unit, bool vrml2);
