#pragma once

// Atoms: names interned once, so that two names are equal exactly when their atoms are the same entry.
// The process-wide table holds the program's own vocabulary (keywords, node, field and event names);
// names read from worlds go into a name table of the world that reads them, looked up after the
// process table so that no text has two entries. Entries and their texts are never freed or moved while
// their table lives, and reading an atom's text needs no lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

struct GAtomEntry {
    const wchar_t* text;  // owned by the table, zero-terminated
    uint32_t hash;        // atomHash(text)
    GAtomEntry* next;     // next entry of the same bucket
};

class GAtomBudget;

// An atom table: texts packed into pool blocks, buckets that grow with the entries, look-ups under a
// shared lock. The process uses one global instance (globalAtomTable) for its vocabulary: once sealed,
// its entries are read without a lock and later entries go to a small locked part. Each world has a
// table of its own for the names it reads (see atomInternName), freed with the world and charged to its
// session's budget. What outside input may add to a table is bounded (tryIntern).
class GAtomTable {
public:
    static constexpr uint32_t kInitialBucketCount = 2999;
    static constexpr int32_t kPoolUnits = 4000;
    // Defaults of the bound on outside input: entries and text units (terminators included).
    static constexpr size_t kDefaultEntryLimit = size_t{1} << 21;
    static constexpr size_t kDefaultTextUnitLimit = size_t{1} << 25;

    constexpr GAtomTable() noexcept = default;
    // A table whose entries are charged to budget (the session's), given back when the table goes.
    explicit GAtomTable(std::shared_ptr<GAtomBudget> budget) : budget_(std::move(budget)) {}
    ~GAtomTable();

    GAtomTable(const GAtomTable&) = delete;
    GAtomTable& operator=(const GAtomTable&) = delete;

    // The entry of a zero-terminated text (null counts as empty), created when absent. Thread-safe.
    const GAtomEntry* intern(const wchar_t* text);
    // The same for text from outside: null instead of a new entry once the table holds the entry or
    // text limit. Thread-safe.
    const GAtomEntry* tryIntern(const wchar_t* text);
    // The entry of a text when it has been interned, else null; never interns. Thread-safe.
    const GAtomEntry* find(const wchar_t* text) const;

    // The bound of tryIntern for a table without a budget.
    void setLimits(size_t entries, size_t textUnits);
    // Fixes the entries made so far: from now on they are found without a lock, and new entries go to a
    // part of their own. For the process table once its vocabulary is complete.
    void seal();
    bool isSealed() const;

    // Introspection for tests and diagnostics.
    size_t entryCount() const;
    uint32_t bucketCount() const;
    int32_t poolFreeUnits() const;
    int32_t poolBlockCount() const;
    bool isPooled(const GAtomEntry* entry) const;
    // Buckets of the entries made since the seal (all entries before it).
    const GAtomEntry* bucketHead(uint32_t index) const;

private:
    struct State;
    State& state() const;
    const GAtomEntry* intern(const wchar_t* text, bool bounded);

    // Made on first use, so that the process-wide table is constant-initialised.
    mutable std::atomic<State*> state_{nullptr};
    std::shared_ptr<GAtomBudget> budget_;
};

// What the name tables of one session may hold together: entries and text units (terminators included).
// Each table charges its entries as it makes them and gives them back when it goes.
class GAtomBudget {
public:
    void setLimits(size_t entries, size_t textUnits);
    // Charges one entry of units; when bounded, false, charging nothing, past a limit.
    bool take(size_t units, bool bounded);
    void giveBack(size_t entries, size_t units);
    size_t entryCount() const;
    size_t textUnitCount() const;

private:
    std::atomic<size_t> entries_{0};
    std::atomic<size_t> units_{0};
    std::atomic<size_t> entryLimit_{GAtomTable::kDefaultEntryLimit};
    std::atomic<size_t> unitLimit_{GAtomTable::kDefaultTextUnitLimit};
};

// The process-wide table. Never destroyed, so atoms held by static objects outlive every destructor.
GAtomTable& globalAtomTable();

uint32_t atomHash(const wchar_t* text);
const GAtomEntry* atomIntern(const wchar_t* text);
const GAtomEntry* atomFind(const wchar_t* text);

// A name from a world: the entry of names when it holds the text, else the process table's when that holds
// it, else a new entry of names within its bound (null past it). Without a name table the process table
// takes it within its bound.
const GAtomEntry* atomInternName(GAtomTable* names, const wchar_t* text);
// The same look-up without adding: null when neither table holds the text.
const GAtomEntry* atomFindName(const GAtomTable* names, const wchar_t* text);

// Handle of one atom, compared by identity.
class GAtom {
public:
    GAtom();  // the atom of the empty text
    explicit GAtom(const wchar_t* text) : entry_(atomIntern(text)) {}
    explicit GAtom(const GAtomEntry* entry) : entry_(entry) {}

    static GAtom fromText(const wchar_t* text) { return GAtom(text); }
    // The atom of a text from outside (a name read from a world), through atomInternName; false when the
    // name table is at its bound and the text is in neither table.
    static bool tryFromText(const wchar_t* text, GAtom& atom, GAtomTable* names);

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
