#include "formats/GvSTLParser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unordered_set>

#include "base/GAtom.h"
#include "base/GStopCheck.h"
#include "formats/GvLineReader.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "io/GDownload.h"
#include "io/GFile.h"
#include "io/GFileFailure.h"
#include "io/GFileRef.h"
#include "io/GFileStream.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry3d/GvShellConversions.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "nodes/texturing/GvImageTexture.h"
#include "platform/com/IStream.h"
#include "platform/win32/CodePage.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvScene.h"

// Named, not anonymous: the reader's state types hold these.
namespace meshread {

constexpr int32_t kStlHeadBytes = 84;
constexpr int32_t kStlRecordBytes = 50;
// What the budget is charged for each element kept: the element and its share of the lookup tables.
constexpr int64_t kVertexBytes = 12 + 16;
constexpr int64_t kTupleBytes = 16 + 16;
constexpr int64_t kFaceEntryBytes = 4;
// A triangle's share of the lookup that finds repeated triangles.
constexpr int64_t kTriangleLookupBytes = 16;
// A node read from a material library, with its fields.
constexpr int64_t kNodeBytes = 512;
// Material libraries asked of a page at once before their answers are waited for.
constexpr size_t kLibraryBatch = 1024;

// Reads until count bytes are in or the stream ends; the number read.
size_t readFully(IStream* stream, char* into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        uint32_t read = 0;
        const HRESULT result = stream->Read(into + done, static_cast<uint32_t>(count - done), &read);
        if (FAILED(result) || read == 0)
            break;
        done += read;
    }
    return done;
}

uint32_t littleEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

float littleEndianFloat(const char* bytes)
{
    const uint32_t bits = littleEndian32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

GString wideFromUtf8(std::string_view text)
{
    return GString(utf8ToStdWide(text).c_str());
}

// The ids of the entries of an array, found by their bytes (so vertices 0 and -0 stay apart): open
// addressing over the ids, at most half full, every entry of the array in it. Entries is an Array<Entry>, or
// a view that gives getCount, the entry of an id (by value or reference) and append.
template <class Entry, class Entries = Array<Entry>>
class EntryIndex {
    static_assert(sizeof(Entry) % 4 == 0, "entries are hashed by 32-bit words");

public:
    // The id of value in entries, appended first when it is not there; added says which.
    int32_t findOrAdd(const Entry& value, Entries& entries, bool& added)
    {
        if (2 * (static_cast<size_t>(entries.getCount()) + 1) > slots_.size())
            rebuild(entries, std::max<size_t>(1024, 2 * slots_.size()));
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash(value) & mask;; at = (at + 1) & mask) {
            const int32_t id = slots_[at];
            if (id < 0) {
                added = true;
                slots_[at] = entries.getCount();
                entries.append(value);
                return slots_[at];
            }
            const Entry& stored = entries[id];
            if (std::memcmp(&stored, &value, sizeof(Entry)) == 0) {
                added = false;
                return id;
            }
        }
    }
    // Empties the index and gives its memory back.
    void release() { std::vector<int32_t>().swap(slots_); }

private:
    static size_t hash(const Entry& value)
    {
        uint32_t words[sizeof(Entry) / 4];
        std::memcpy(words, &value, sizeof words);
        uint64_t h = 1469598103934665603ull;
        for (const uint32_t w : words)
            h = (h ^ w) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    void rebuild(const Entries& entries, size_t size)
    {
        slots_.assign(size, -1);
        const size_t mask = size - 1;
        for (int32_t id = 0; id < entries.getCount(); ++id) {
            size_t at = hash(entries[id]) & mask;
            while (slots_[at] >= 0)
                at = (at + 1) & mask;
            slots_[at] = id;
        }
    }

    std::vector<int32_t> slots_;
};

// The three numbers of a "v", "vn", "vc" or "n" line; missing ones are 0.
Point3<float> threeNumbers(std::string_view rest)
{
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    for (float& value : xyz) {
        if (!GvLineReader::nextFloat(rest, value))
            break;
    }
    return Point3<float>{xyz[0], xyz[1], xyz[2]};
}

// A triangle as its face list holds it: "3 i j k".
struct Triangle {
    int32_t count;
    int32_t corners[3];
};

// The face list of triangles seen as an array of them, for their index.
class TriangleList {
public:
    explicit TriangleList(Array<int32_t>& faces) : faces_(faces) {}
    int32_t getCount() const { return faces_.getCount() / 4; }
    Triangle operator[](int32_t id) const
    {
        Triangle triangle;
        std::memcpy(&triangle, faces_.data() + 4 * static_cast<ptrdiff_t>(id), sizeof triangle);
        return triangle;
    }
    void append(const Triangle& triangle) { faces_.appendItems(4, &triangle.count); }

private:
    Array<int32_t>& faces_;
};

}  // namespace meshread

struct GvSTLParser::SolidState {
    PointArray vertices;
    Array<int32_t> faces;
    meshread::TriangleList triangles{faces};
    meshread::EntryIndex<Point3<float>> vertexIndex;
    meshread::EntryIndex<meshread::Triangle, meshread::TriangleList> triangleIndex;
    // Triangles left out because an earlier one had the same corners in the same turn.
    int64_t repeated = 0;
};

struct GvSTLParser::ObjState {
    PointArray coordinates;
    PointArray normals;
    PointArray colors;
    PointArray texCoords;
    // The current face run: its vertex tuples, their index and its count-prefixed face list.
    Array<ShellVertexIndexRecord> tuples;
    meshread::EntryIndex<ShellVertexIndexRecord> tupleIndex;
    Array<int32_t> faces;
    std::vector<int32_t> faceVertices;
    std::string group = "<Default>";
    GvAppearance* appearance = nullptr;
    // The folder of the OBJ file's local path, against which "mtllib" names resolve, and its normal form
    // with a closing separator (empty without a folder), which a plain name joins as it stands.
    std::filesystem::path folder;
    std::string folderPrefix;
    std::unordered_set<std::string> libraries;
    // Material libraries asked of the page and not read yet, in the order named: they are read together
    // (before the next usemtl, at most kLibraryBatch at a time), so one wait covers the answers to all.
    struct AskedLibrary {
        std::string name;
        std::unique_ptr<GFileRef> reference;
        int32_t line = 0;
    };
    std::vector<AskedLibrary> asked;
    // Faces dropped for an index outside the entries or fewer than three corners; the first is reported.
    int64_t droppedFaces = 0;
    bool stopped = false;
};

GvSTLParser::GvSTLParser() = default;

GvSTLParser::~GvSTLParser() = default;

bool GvSTLParser::charge(int64_t bytes)
{
    return chargeMemory(bytes);
}

void GvSTLParser::addShape(GvNode* faceSet, GvNode* appearance, std::string_view name)
{
    if (scene == nullptr || faceSet == nullptr)
        return;
    const GvNodeHandle held(new GvShape);
    auto& shape = static_cast<GvShape&>(*held);
    shape.geometry.setValue(faceSet);
    if (appearance != nullptr)
        shape.appearance.setValue(appearance);
    GAtom atom;
    if (!name.empty() && internName(meshread::wideFromUtf8(name).text(), atom)) {
        shape.setName(atom);
        if (GvNameSpace* names = scene->getNameSpace())
            names->defineName(atom, &shape, false);
    }
    scene->addChild(&shape);
}

// STL.

int32_t GvSTLParser::readSTL(IStream* stream)
{
    if (stream == nullptr)
        return -1;
    format_ = L"STL";
    if (defaultAppearance_.get() == nullptr) {
        defaultAppearance_ = GvNodeHandle(new GvAppearance);
        static_cast<GvAppearance&>(*defaultAppearance_).material.setValue(new GvMaterial);
    }
    std::string head(meshread::kStlHeadBytes, '\0');
    head.resize(meshread::readFully(stream, head.data(), head.size()));

    STATSTG stat{};
    const int64_t size = SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > 0
                             ? static_cast<int64_t>(stat.cbSize.QuadPart)
                             : -1;
    // Many binary files begin their header with "solid" too: the size they announce tells them apart.
    bool binary = head.size() <= 5 || !meshread::startsWith(head, "solid");
    if (!binary && head.size() == meshread::kStlHeadBytes && size > 0) {
        const int64_t count = meshread::littleEndian32(head.data() + 80);
        binary = size == meshread::kStlHeadBytes + meshread::kStlRecordBytes * count;
    }
    repeatedTriangles_ = 0;
    const int32_t result = binary ? readBinarySTL(stream, head, size) : readAsciiSTL(stream, head);
    // One line for the whole file, however many solids it holds.
    if (repeatedTriangles_ > 0 && reporter != nullptr)
        reportWarning(reporter, L"%s: %lld repeated triangles left out", sourceName != nullptr ? sourceName : L"STL",
                      static_cast<long long>(repeatedTriangles_));
    return result;
}

void GvSTLParser::beginSolid(std::string_view name)
{
    solidName_ = name;
    solid_ = std::make_unique<SolidState>();
}

bool GvSTLParser::addTriangle(const float (*corners)[3])
{
    SolidState& solid = *solid_;
    int32_t index[3];
    int64_t bytes = 4 * meshread::kFaceEntryBytes;
    for (int32_t c = 0; c < 3; ++c) {
        bool added = false;
        index[c] = solid.vertexIndex.findOrAdd(Point3<float>{corners[c][0], corners[c][1], corners[c][2]},
                                               solid.vertices, added);
        if (added)
            bytes += meshread::kVertexBytes;
    }
    // A triangle that repeats an earlier one draws nothing more: kept once, starting at its lowest corner so
    // that its turns meet (its reverse faces the other way and stays).
    const int32_t first = static_cast<int32_t>(std::min_element(index, index + 3) - index);
    const meshread::Triangle triangle{3, {index[first], index[(first + 1) % 3], index[(first + 2) % 3]}};
    bool added = false;
    solid.triangleIndex.findOrAdd(triangle, solid.triangles, added);
    if (!added) {
        ++solid.repeated;
        return charge(bytes - 4 * meshread::kFaceEntryBytes);
    }
    return charge(bytes + meshread::kTriangleLookupBytes);
}

void GvSTLParser::addStlShape()
{
    SolidState& solid = *solid_;
    solid.vertexIndex.release();
    solid.triangleIndex.release();
    repeatedTriangles_ += solid.repeated;
    // The face set takes the solid's arrays as they are: each count-prefixed triangle "3 i j k" becomes
    // "i j k -1" in place, the same length.
    int32_t* entries = solid.faces.writableData();
    for (int32_t at = 0; at + 3 < solid.faces.getCount(); at += 4) {
        entries[at] = entries[at + 1];
        entries[at + 1] = entries[at + 2];
        entries[at + 2] = entries[at + 3];
        entries[at + 3] = -1;
    }
    const GvNodeHandle faceSet(new GvIndexedFaceSet);
    auto& set = static_cast<GvIndexedFaceSet&>(*faceSet);
    const GvNodeHandle coordinate(new GvCoordinate);
    auto& points = static_cast<GvCoordinate&>(*coordinate).point;
    points.storage() = std::move(solid.vertices);
    points.setDefault(false);
    points.touch();
    set.coord.setValue(coordinate.get());
    set.coordIndex.storage() = std::move(solid.faces);
    set.coordIndex.setDefault(false);
    set.coordIndex.touch();
    if (!keepSolid)
        set.solid.setValue(false);
    set.creaseAngle.setValue(creaseAngle);
    addShape(&set, defaultAppearance_.get(), solidName_);
    solid_.reset();
}

int32_t GvSTLParser::readAsciiSTL(IStream* stream, std::string_view head)
{
    GvLineReader lines(stream, head);
    facetState_ = 0;
    line = 0;
    std::string_view text;
    GStopCheck check(stop);
    while (lines.next(text)) {
        ++line;
        if (check.step()) {
            solid_.reset();
            return -1;
        }
        if (readAsciiLine(text) < 0) {
            if (!memoryRefused())
                reportSyntaxError(this, kGvLevelSyntax, L"Syntax Error parsing STL.");
            solid_.reset();
            return -1;
        }
    }
    // A solid without its "endsolid" makes no Shape.
    solid_.reset();
    return 0;
}

int32_t GvSTLParser::readAsciiLine(std::string_view text)
{
    GvLineReader::skipBlanks(text);
    const std::string_view word = GvLineReader::nextWord(text);
    if (word.empty())
        return -1;
    switch (word.front()) {
    case 's':
        beginSolid(word == "solid" ? GvLineReader::nextWord(text) : std::string_view());
        facetState_ = 1;
        return 0;
    case 'f':
    case 'o':
        // A facet before any "solid" has no shell to go to.
        if (solid_ == nullptr)
            return -1;
        facetState_ = word.front() == 'f' ? 2 : 3;
        return 0;
    case 'v': {
        float* slot = facetState_ >= 3 && facetState_ <= 5 ? loop_[facetState_ - 3] : nullptr;
        if (word != "vertex" || slot == nullptr)
            return -1;
        for (int32_t k = 0; k < 3; ++k) {
            if (!GvLineReader::nextFloat(text, slot[k]))
                return -1;
        }
        ++facetState_;
        return 0;
    }
    case 'e':
        if (word == "endloop") {
            // Fewer than three vertices make no triangle.
            if (facetState_ != 6 || solid_ == nullptr)
                return -1;
            facetState_ = 1;
            return addTriangle(loop_) ? 0 : -1;
        }
        if (word == "endfacet") {
            facetState_ = solid_ != nullptr ? 1 : 0;
        } else if (word == "endsolid") {
            if (solid_ == nullptr)
                return -1;
            addStlShape();
            facetState_ = 0;
        }
        return 0;
    default:
        return -1;
    }
}

int32_t GvSTLParser::readBinarySTL(IStream* stream, std::string_view head, int64_t size)
{
    const auto fileError = [this] {
        reportSyntaxError(this, kGvLevelSyntax, L"File Error reading STL.");
        solid_.reset();
        return -1;
    };
    if (head.empty()) {
        reportSyntaxError(this, kGvLevelSyntax, L"empty file");
        return -1;
    }
    if (head.size() < static_cast<size_t>(meshread::kStlHeadBytes))
        return fileError();
    const uint32_t announced = meshread::littleEndian32(head.data() + 80);
    if (announced > 0x7FFFFFFFu)
        return fileError();
    // Room for no more triangles than the file holds (or than one buffer of them, when its size is unknown).
    const int64_t held = size >= meshread::kStlHeadBytes ? (size - meshread::kStlHeadBytes) / meshread::kStlRecordBytes : 1310;
    const int32_t reserved = static_cast<int32_t>(std::min<int64_t>(announced, held));

    beginSolid(std::string_view());
    // Past the first block of triangles the arrays grow as the budget lets them.
    solid_->vertices.reserve(std::min(reserved, 1 << 16));
    solid_->faces.reserve(std::min(reserved, 1 << 16) * 4);
    constexpr size_t kRecordsPerBlock = 1310;
    std::string block(kRecordsPerBlock * meshread::kStlRecordBytes, '\0');
    uint32_t done = 0;
    GStopCheck check(stop);
    while (done < announced) {
        if (check.step(kRecordsPerBlock)) {
            solid_.reset();
            return -1;
        }
        const size_t records = std::min<size_t>(kRecordsPerBlock, announced - done);
        const size_t bytes = records * meshread::kStlRecordBytes;
        if (meshread::readFully(stream, block.data(), bytes) != bytes)
            return fileError();
        for (size_t r = 0; r < records; ++r) {
            // The normal first, then three corners; the attribute byte count closes the record.
            const char* record = block.data() + r * meshread::kStlRecordBytes + 12;
            float corners[3][3];
            for (int32_t c = 0; c < 3; ++c) {
                for (int32_t k = 0; k < 3; ++k)
                    corners[c][k] = meshread::littleEndianFloat(record + 12 * c + 4 * k);
            }
            if (!addTriangle(corners)) {
                solid_.reset();
                return -1;
            }
        }
        done += static_cast<uint32_t>(records);
    }
    addStlShape();
    return 0;
}

// OBJ.

int32_t GvSTLParser::readOBJ(IStream* stream, const wchar_t* path)
{
    if (stream == nullptr)
        return -1;
    format_ = L"OBJ";
    ObjState state;
    if (path != nullptr) {
        state.folder = std::filesystem::path(stdWideToUtf8(path)).parent_path();
        if (!state.folder.empty()) {
            state.folderPrefix = state.folder.lexically_normal().string();
            if (state.folderPrefix.back() != '/')
                state.folderPrefix += '/';
        }
    }
    state.coordinates.reserve(2000);
    state.faceVertices.reserve(128);
    GvLineReader lines(stream);
    line = 0;
    std::string_view text;
    GStopCheck check(stop);
    while (!state.stopped && lines.next(text)) {
        ++line;
        if (lines.lastLineCut())
            reportSyntaxWarning(this, L"Line longer than %d characters, the rest is not read",
                                static_cast<int32_t>(GvLineReader::kDefaultLineLimit));
        readObjLine(state, text);
        state.stopped = state.stopped || check.step();
    }
    if (state.droppedFaces > 1 && reporter != nullptr)
        reportWarning(reporter, L"%s: %lld faces dropped in all", sourceName != nullptr ? sourceName : L"OBJ",
                      static_cast<long long>(state.droppedFaces));
    if (!state.stopped)
        readAskedLibraries(state);
    if (state.stopped)
        return -1;
    addObjShape(state);
    return 0;
}

void GvSTLParser::readObjLine(ObjState& state, std::string_view text)
{
    GvLineReader::skipBlanks(text);
    const std::string_view word = GvLineReader::nextWord(text);
    if (word == "v") {
        state.coordinates.append(meshread::threeNumbers(text));
        state.stopped = !charge(meshread::kVertexBytes);
    } else if (word == "vn" || word == "n") {
        state.normals.append(meshread::threeNumbers(text));
        state.stopped = !charge(meshread::kVertexBytes);
    } else if (word == "vc") {
        state.colors.append(meshread::threeNumbers(text));
        state.stopped = !charge(meshread::kVertexBytes);
    } else if (word == "vt") {
        float uvw[3] = {0.0f, 0.0f, 0.0f};
        for (float& value : uvw) {
            if (!GvLineReader::nextFloat(text, value))
                break;
        }
        state.texCoords.append(Point3<float>{uvw[0], uvw[1], uvw[2]});
        state.stopped = !charge(meshread::kVertexBytes);
    } else if (word == "f") {
        if (!addFace(state, text) && !state.stopped && state.droppedFaces++ == 0)
            reportSyntaxWarning(this, L"Face dropped: an index outside the entries defined, or fewer than three "
                                      L"corners");
    } else if (word == "g") {
        if (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        state.group = text;
    } else if (word == "mtllib") {
        const std::string_view name = GvLineReader::nextWord(text);
        // Each library is read once, however often it is named: by its path in normal form, which a plain
        // name (the usual case, and what a file of many thousands names) has without a path's work.
        const bool plain = name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
        const std::string file = plain ? state.folderPrefix + std::string(name)
                                       : (state.folder / std::filesystem::path(name)).lexically_normal().string();
        if (!name.empty() && state.libraries.insert(file).second && countFile(GString(utf8ToStdWide(file).c_str()))) {
            if (sourceFile == nullptr) {
                useLibrary(name, GString(utf8ToStdWide(file).c_str()));
                state.stopped = memoryRefused();
            } else {
                state.asked.push_back({std::string(name), requestLibrary(name), line});
                if (state.asked.size() >= meshread::kLibraryBatch)
                    readAskedLibraries(state);
            }
        }
    } else if (word == "usemtl") {
        readAskedLibraries(state);
        addObjShape(state);
        state.appearance = findAppearance(GvLineReader::nextWord(text));
    }
}

bool GvSTLParser::addFace(ObjState& state, std::string_view rest)
{
    // An index counts from 1, or back from the entries defined so far when negative; 0 and indexes outside
    // the entries defined drop the face.
    const auto resolve = [](int32_t index, int32_t count, int32_t& out) {
        if (index > 0 && index <= count)
            out = index - 1;
        else if (index < 0 && -static_cast<int64_t>(index) <= count)
            out = count + index;
        else
            return false;
        return true;
    };
    std::vector<int32_t>& corners = state.faceVertices;
    corners.clear();
    int64_t bytes = 0;
    for (std::string_view token = GvLineReader::nextWord(rest); !token.empty(); token = GvLineReader::nextWord(rest)) {
        int32_t v = 0;
        int32_t t = 0;
        int32_t n = 0;
        std::string_view part = token;
        if (!GvLineReader::nextInt(part, v) || !resolve(v, state.coordinates.getCount(), v))
            return false;
        ShellVertexIndexRecord record{v, v, v, v};
        if (meshread::startsWith(part, "//")) {
            part.remove_prefix(2);
            if (!GvLineReader::nextInt(part, n) || !resolve(n, state.normals.getCount(), record.normal))
                return false;
        } else if (meshread::startsWith(part, "/")) {
            part.remove_prefix(1);
            if (!GvLineReader::nextInt(part, t) || !resolve(t, state.texCoords.getCount(), record.texCoord))
                return false;
            record.color = record.texCoord;
            if (meshread::startsWith(part, "/")) {
                part.remove_prefix(1);
                if (!GvLineReader::nextInt(part, n) || !resolve(n, state.normals.getCount(), record.normal))
                    return false;
            }
        }
        bool added = false;
        corners.push_back(state.tupleIndex.findOrAdd(record, state.tuples, added));
        if (added)
            bytes += meshread::kTupleBytes;
    }
    // Fewer than three corners make no face.
    if (corners.size() < 3)
        return false;
    state.faces.append(static_cast<int32_t>(corners.size()));
    state.faces.appendItems(static_cast<int32_t>(corners.size()), corners.data());
    bytes += meshread::kFaceEntryBytes * static_cast<int64_t>(corners.size() + 1);
    state.stopped = !charge(bytes);
    return true;
}

void GvSTLParser::addObjShape(ObjState& state)
{
    if (state.faces.isEmpty() || state.stopped)
        return;
    // The run's tuples and faces move into its shell; their index is not needed past the run.
    state.tupleIndex.release();
    const GvNodeHandle held(new GShellI);
    auto& shell = static_cast<GShellI&>(*held);
    shell.setVertexArray(state.coordinates);
    if (!state.normals.isEmpty())
        shell.setNormalArray(state.normals);
    if (!state.colors.isEmpty())
        shell.setColorArray(state.colors);
    if (!state.texCoords.isEmpty())
        shell.setTexCoordArray(0, state.texCoords, 2);
    shell.tuples = std::move(state.tuples);
    shell.setTuples(shell.tuples.getCount(), shell.tuples.data());
    shell.faces = std::move(state.faces);
    shell.setFaces(shell.faces.getCount(), shell.faces.data());
    // A run that uses few of the coordinates keeps only those.
    GvNodeHandle compacted;
    if (shell.faces.getCount() < state.coordinates.getCount())
        compacted = GvNodeHandle(shell.compact());
    const GShellI& source = compacted.get() != nullptr ? static_cast<GShellI&>(*compacted) : shell;
    const GvNodeHandle faceSet(shellIToIndexedFaceSet(source, false));
    if (auto* set = static_cast<GvIndexedFaceSet*>(faceSet.get())) {
        if (!keepSolid)
            set->solid.setValue(false);
        addShape(set, state.appearance, solidName_.empty() ? std::string_view(state.group) : solidName_);
    }
    state.tuples.resize(0);
    state.faces.resize(0);
}

bool GvSTLParser::countFile(const GString& name)
{
    GvMemoryBudget& budget = memoryBudget();
    if (budget.countFile(name))
        return true;
    if (budget.claimReport(GvMemoryBudget::Refusal::kFiles))
        reportSyntaxError(this, kGvLevelSyntax, kGvFileLimitMessage, budget.fileLimit());
    return false;
}

// MTL.

std::unique_ptr<GFileRef> GvSTLParser::requestLibrary(std::string_view name)
{
    sourceFile->lock();
    const GString base = sourceFile->url.isEmpty() ? sourceFile->localPath : sourceFile->url;
    sourceFile->unlock();
    auto library = std::make_unique<GFileRef>();
    // Counted by the reader, whose message names the line.
    library->setCounted(false);
    if (sourceFile->cancelled.load() == 0)
        library->open(base.text(), meshread::wideFromUtf8(name).text(), base.text(), L"OBJ",
                      kFileReportErrors | kFileIgnoreLoadLimit, 0, reporter, sourceFile);
    return library;
}

GString GvSTLParser::awaitLibrary(GFileRef& library, std::string_view name,
                                  std::chrono::steady_clock::time_point until)
{
    int32_t state = sourceFile->cancelled.load() == 0 ? library.getLoadState() : kLoadStateCancelled;
    // A page answers its requests while this read waits, bounded as a download is.
    while (state == kLoadStateRequested && sourceFile->cancelled.load() == 0 && !(stop != nullptr && stop->load()) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = library.getLoadState();
    }
    GString local;
    if (state == kLoadStateLoaded) {
        if (GFile* file = library.file()) {
            file->lock();
            local = file->contentName.isEmpty() ? file->localPath : file->contentName;
            file->unlock();
        }
    }
    if (local.isEmpty() && state != kLoadStateCancelled && sourceFile->cancelled.load() == 0)
        reportFileNotFound(reporter, fileFailure(library, meshread::wideFromUtf8(name)));
    return local;
}

void GvSTLParser::readAskedLibraries(ObjState& state)
{
    if (state.asked.empty())
        return;
    const int32_t current = line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(httpTimeoutMilliseconds());
    for (ObjState::AskedLibrary& library : state.asked) {
        if (state.stopped)
            break;
        line = library.line;
        useLibrary(library.name, awaitLibrary(*library.reference, library.name, until));
        state.stopped = memoryRefused();
    }
    line = current;
    state.asked.clear();
}

void GvSTLParser::useLibrary(std::string_view name, const GString& local)
{
    // A library the page could not send has been reported as a missing file.
    if (local.isEmpty())
        return;
    const int32_t read = readMTL(local.text());
    const std::wstring shown = meshread::wideFromUtf8(name).text();
    if (read == kMtlRefused)
        reportSyntaxWarning(this, L"mtllib %s is outside the folders this world may read: its materials are not used",
                            shown.c_str());
    else if (read < 0)
        reportSyntaxWarning(this, L"mtllib %s was not found: its materials are not used", shown.c_str());
}

int32_t GvSTLParser::readMTL(const wchar_t* path)
{
    // Only files this session may read: never another session's uploads, nor a file outside the roots.
    if (path == nullptr)
        return -1;
    if (!mayOpenLocalPath(path, sessionFolder))
        return kMtlRefused;
    HRESULT opened = E_FAIL;
    auto* file = new GFileStream(path, &opened);
    if (FAILED(opened)) {
        file->Release();
        return -1;
    }
    const int32_t savedLine = line;
    {
        GvLineReader lines(file);
        std::string_view text;
        currentMaterial_ = nullptr;
        GStopCheck check(stop);
        while (!memoryRefused() && !check.step() && lines.next(text))
            readMtlLine(text);
    }
    file->Release();
    line = savedLine;
    return 0;
}

void GvSTLParser::readMtlLine(std::string_view text)
{
    GvLineReader::skipBlanks(text);
    const std::string_view word = GvLineReader::nextWord(text);
    if (word == "newmtl") {
        if (!charge(meshread::kNodeBytes * 2))
            return;
        const GvNodeHandle appearance(new GvAppearance);
        auto& node = static_cast<GvAppearance&>(*appearance);
        node.material.setValue(new GvMaterial);
        const std::string_view name = GvLineReader::nextWord(text);
        GAtom atom;
        if (!name.empty() && internName(meshread::wideFromUtf8(name).text(), atom))
            node.setName(atom);
        materialsByName_.try_emplace(std::string(name), &node);
        appearances_.push_back(appearance);
        currentMaterial_ = &node;
        return;
    }
    if (currentMaterial_ == nullptr)
        return;
    auto* material = static_cast<GvMaterial*>(currentMaterial_->material.getValue());
    float values[3];
    int32_t count = 0;
    const auto readValues = [&](int32_t wanted) {
        std::string_view rest = text;
        count = 0;
        while (count < wanted && GvLineReader::nextFloat(rest, values[count]))
            ++count;
        return count == wanted;
    };
    const auto colour = [&] { return Point3<float>{values[0], values[1], values[2]}; };
    if (word == "Ka") {
        if (readValues(3))
            material->ambientIntensity.setValue(values[0]);
    } else if (word == "Kd") {
        if (readValues(3))
            material->diffuseColor.setValue(colour());
    } else if (word == "Ks") {
        if (readValues(3))
            material->specularColor.setValue(colour());
    } else if (word == "Ke") {
        if (readValues(3))
            material->emissiveColor.setValue(colour());
    } else if (word == "Ns") {
        // Exponents run to 1000 in MTL files; shininess ends at 1 (an exponent of 128).
        if (readValues(1))
            material->shininess.setValue(std::clamp(values[0] * 0.0078125f, 0.0f, 1.0f));
    } else if (word == "d") {
        if (readValues(1))
            material->transparency.setValue(1.0f - values[0]);
    } else if (meshread::startsWith(word, "map_")) {
        static constexpr struct {
            const char* keyword;
            const wchar_t* role;
        } kMaps[] = {{"map_Kd", L"DIFFUSE"}, {"map_Ks", L"SPECULAR"}, {"map_Ke", L"EMISSIVE"},
                     {"map_d", L"ALPHA"},    {"map_Bump", L"BUMP"},   {"map_Disp", L"DISPLACEMENT"}};
        const std::string_view file = GvLineReader::nextWord(text);
        for (const auto& map : kMaps) {
            if (!file.empty() && meshread::equalsIgnoringCase(word, map.keyword) && charge(meshread::kNodeBytes)) {
                const GvNodeHandle texture(new GvImageTexture);
                static_cast<GvImageTexture&>(*texture).url.setValue(meshread::wideFromUtf8(file));
                currentMaterial_->setTextureForRole(map.role, texture.get());
                break;
            }
        }
    }
}

GvAppearance* GvSTLParser::findAppearance(std::string_view name)
{
    const auto found = materialsByName_.find(std::string(name));
    return found != materialsByName_.end() ? found->second : nullptr;
}
