// Reads every classic-encoding and X3D XML world of the shared corpus with telvora-read, one process per
// world: none may crash or hang; the classic worlds the corpus marks as bad are refused with a message that
// gives a line; every other world whose node types are all built reads without an error.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/GAtom.h"
#include "core/EngineClasses.h"
#include "io/GTextEncoding.h"
#include "script/VsProgram.h"
#include "support/Corpus.h"
#include "support/ForEachIndex.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvNodeFactory.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::forEachIndex;

const fs::path kCorpus = testsupport::corpusFolder();
// Far beyond any world of the corpus; only a world that never finishes reaches it.
constexpr auto kHangLimit = std::chrono::minutes(5);

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isClassicWorld(const fs::path& path)
{
    const std::string name = lower(path.filename().string());
    for (const char* ending : {".wrl", ".x3dv", ".wrz", ".x3dvz", ".wrl.gz", ".x3dv.gz"}) {
        if (name.size() > std::strlen(ending) && name.ends_with(ending))
            return true;
    }
    return false;
}

bool isXmlWorld(const fs::path& path)
{
    return lower(path.filename().string()).ends_with(".x3d");
}

bool isCompressed(const fs::path& path)
{
    const std::string name = lower(path.filename().string());
    return name.ends_with(".gz") || name.ends_with(".wrz") || name.ends_with(".x3dvz");
}

// Worlds outside the bad series that are in error all the same: a field Transform does not have
// ("translate"), an SFVec3d interface field IS an SFVec3f field.
const std::set<std::string> kUnmarkedBadWorlds = {
    "xj3d/parsetest/filter/Transform/ExistingOldData.x3dv",
    "xj3d/parsetest/proto/is_type_mismatch.x3dv",
};

// Worlds the corpus marks as bad: openvrml's bad folders, xj3d's bad-header and error-handling series.
bool isMarkedBad(const fs::path& relative)
{
    const std::string text = relative.generic_string();
    return text.find("/bad/") != std::string::npos || text.find("parsetest/error_handling/") != std::string::npos ||
           relative.filename().string().starts_with("bad_header") || kUnmarkedBadWorlds.contains(text);
}

// Worlds the corpus marks as bad that the reader accepts as the reading rules stand: the header check takes
// any header line that begins with '#' (version 0), and these PROTO and COMPONENT checks are not made.
const std::set<std::string> kAcceptedBadWorlds = {
    "xj3d/parsetest/vrml97/bad_header1.wrl",
    "xj3d/parsetest/vrml97/bad_header2.wrl",
    "xj3d/parsetest/vrml97/bad_header3.wrl",
    "xj3d/parsetest/vrml97/bad_header4.wrl",
    "xj3d/parsetest/vrml97/bad_header5.wrl",
    "openvrml/tests/vrml97/bad/proto-eventin-conflict.wrl",
    "openvrml/tests/vrml97/bad/use-def-in-different-proto-default-value.wrl",
    "openvrml/tests/x3dv/bad/unsupported-component-level.x3dv",
    // A Script takes exposedField declarations in VRML97 as in X3D.
    "openvrml/tests/vrml97/bad/exposedfield-in-script.wrl",
    // VRML97 lets a later DEF take a name over; the X3D one defines no name twice.
    "xj3d/parsetest/error_handling/double_def.wrl",
    "xj3d/parsetest/error_handling/double_def.x3dv",
    // IMPORT and EXPORT are read in VRML97 files as in X3D.
    "xj3d/parsetest/error_handling/import.wrl",
};

// Worlds with Script nodes that read with errors, and why: scripts in a form the script language lacks,
// field types the reader lacks, or errors of the world itself.
const std::map<std::string, std::string> kScriptWorldsWithErrors = {
    {"xj3d/parsetest/ecmascript/mfnode_change.wrl", "the script uses a switch statement"},
    {"xj3d/parsetest/sensors/time_pauser.x3dv",
     "the script declares a variable outside its functions; TimeSensor's pauseTime and resumeTime are not built"},
    {"xj3d/parsetest/ecmascript/proto_change.wrl", "the script uses a switch statement"},
    {"xj3d/parsetest/ecmascript/sfnode_change.wrl", "the script uses a switch statement"},
    {"xj3d/parsetest/exporter/route_change.wrl", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/sai/internal_java/route_change.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/scripts/GetNode.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/scripts/route_change.wrl", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/groups/switch-dynamic.wrl", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/cad/layer-dynamic.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/ecmascript/global_var.wrl", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/events/infiniteloop_timesensor.wrl", "the script declares a variable outside its functions"},
    {"xj3d/examples/spec/x3d/java/CreateNodes.x3dv", "a ROUTE names a field the Script does not declare"},
    {"xj3d/parsetest/amd1/matrix_fields.x3dv", "the Script declares matrix field types the reader has not"},
    {"xj3d/parsetest/amd1/vec_fields.x3dv", "the Script declares SFVec4f/SFVec4d fields the reader has not"},
    {"xj3d/parsetest/vrml97/script2.wrl", "an SFInt32 field declared with three values"},
    {"xj3d/parsetest/vrml97/script3.wrl", "an SFInt32 field declared with three values"},
    {"xj3d/parsetest/vrml97/script4.wrl", "an SFInt32 field declared with three values"},
    {"xj3d/parsetest/vrml97/script5.wrl", "an SFInt32 field declared with three values"},
    {"xj3d/parsetest/sensors/ControllableTimeSensorPrototype.x3dv",
     "the prototype body gives its TimeSensor pauseTime and resumeTime fields"},
    {"xj3d/parsetest/sensors/visibility.wrl", "the script declares a variable outside its functions"},
};

// Worlds of built node types whose own text has errors, and which.
const std::map<std::string, std::string> kWorldsWithOwnErrors = {
    {"xj3d/parsetest/filter/CombineTransform/shapeuse.x3dv",
     "a misspelt field (childern) and a ROUTE from position_changed, which PositionInterpolator lacks"},
    {"xj3d/parsetest/geometry/solid_field.x3dv", "an X3D Collision given VRML97's collide field"},
    {"xj3d/parsetest/sensors/proximity-transformed.x3dv", "an X3D Collision given VRML97's collide field"},
    {"xj3d/parsetest/events/boolean_sequencer.x3dv", "an X3D Switch given VRML97's choice field"},
    {"xj3d/parsetest/events/integer_sequencer.x3dv", "an X3D Switch given VRML97's choice field"},
    {"xj3d/parsetest/navigation/lod-center.x3dv", "an X3D LOD given VRML97's level field"},
    {"xj3d/parsetest/geometry/polyline2d.x3dv",
     "the 2D geometry Polyline2D (lineSegments), not built; the name makes the NURBS contour polyline"},
    {"xj3d/parsetest/nurbs/simple_nurbssurface.wrl", "point values written with a C float suffix (-1.5f)"},
    {"xj3d/parsetest/navigation/lod_center_position.x3d", "an X3D Collision given VRML97's collide field"},
    {"xj3d/parsetest/xml/metadata.x3d", "an MFString value written without quotes"},
    {"xj3d/parsetest/geometry/text/japanese3-bom.wrl", "Shift-JIS text under a utf8 header"},
    {"xj3d/parsetest/filter/FlattenTransform/conglomeration.x3dv", "a stray '*/#' between two nodes"},
};

struct RunResult {
    int exitCode = -1;
    int signal = 0;
    bool hung = false;
    std::string output;
};

// Runs the tool on one world with stdout and stderr in one pipe.
RunResult runTool(const std::string& tool, const std::string& world, std::vector<std::string> extra = {})
{
    RunResult run;
    // Close-on-exec, so that tools spawned at the same time by other threads hold no copy of this pipe.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);

    // Sanitizer reports must not pass for the tool's "error" status.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("ASAN_OPTIONS=") && !text.starts_with("UBSAN_OPTIONS="))
            environment.push_back(text);
    }
    environment.push_back("ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0:exitcode=86");
    environment.push_back("UBSAN_OPTIONS=print_stacktrace=1:exitcode=87");
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> arguments = {tool, world};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    char buffer[4096];
    for (;;) {
        pollfd fd{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&fd, 1, 1000);
        if (ready > 0) {
            const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            run.output.append(buffer, static_cast<size_t>(n));
        } else if (std::chrono::steady_clock::now() > deadline) {
            run.hung = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

// The tool run on every world, in parallel; the results in the worlds' order.
std::vector<RunResult> runToolOnAll(const std::string& tool, const std::vector<fs::path>& worlds)
{
    return forEachIndex(worlds.size(), [&](size_t i) { return runTool(tool, worlds[i].string()); });
}

// The node type names a world uses (a name followed by '{'), without the names it declares as prototypes,
// and the local files its EXTERNPROTO declarations name.
struct WorldScan {
    std::set<std::string> nodeTypes;
    std::set<std::string> declared;
    std::vector<std::string> externUrls;
};

bool isNameChar(unsigned char c)
{
    return c > 0x20 && c != 0x7f && std::strchr("\"'#,.[]\\{}", c) == nullptr;
}

WorldScan scanWorld(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();

    // Tokens: names, strings (with their quotes) and single punctuation characters.
    std::vector<std::string> tokens;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '#') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r')
                ++i;
        } else if (c == '"') {
            std::string value = "\"";
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i];
            }
            ++i;
            tokens.push_back(value);
        } else if (std::strchr("[]{}", c) != nullptr) {
            tokens.emplace_back(1, static_cast<char>(c));
            ++i;
        } else if (isNameChar(c)) {
            const size_t start = i;
            while (i < text.size() && isNameChar(static_cast<unsigned char>(text[i])))
                ++i;
            tokens.push_back(text.substr(start, i - start));
        } else {
            ++i;
        }
    }

    WorldScan scan;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "PROTO" || token == "EXTERNPROTO")
            scan.declared.insert(tokens[i + 1]);
        if (token == "EXTERNPROTO") {
            // Skip the interface, then take the strings of the URL list.
            size_t k = i + 2;
            int depth = 0;
            for (; k < tokens.size(); ++k) {
                if (tokens[k] == "[")
                    ++depth;
                else if (tokens[k] == "]" && --depth == 0)
                    break;
            }
            for (++k; k < tokens.size() && (tokens[k][0] == '"' || tokens[k] == "[" || tokens[k] == "]"); ++k) {
                if (tokens[k][0] == '"')
                    scan.externUrls.push_back(tokens[k].substr(1));
            }
        }
        const unsigned char first = static_cast<unsigned char>(token[0]);
        if (tokens[i + 1] == "{" && isNameChar(first) && !std::isdigit(first) && first != '-' && first != '+')
            scan.nodeTypes.insert(token);
    }
    return scan;
}

// XML worlds that write an MFString attribute without the double quotes around each string (url="a.jpg",
// a Script's url="Name.class"): the value syntax refuses them with its message.
const std::set<std::string> kUnquotedStringListWorlds = {
    "xj3d/parsetest/geometry/extrusionSpecific/AnimatedExtrusion.x3d",
    "xj3d/parsetest/geometry/extrusionSpecific/AnimatedExtrusionSimple.x3d",
    "xj3d/parsetest/geometry/extrusionSpecific/ExtrusionExample.x3d",
    "xj3d/parsetest/geometry/extrusionSpecific/ExtrusionExampleDefinedIncorrectly.x3d",
    "xj3d/parsetest/navigation/ref1.x3d",
    "xj3d/parsetest/proto/mismatched_ep.x3d",
    "xj3d/parsetest/sai/internal_java/level2/SAIExample2.x3d",
    "xj3d/parsetest/sai/internal_java/level2/SAIExample4.x3d",
    "xj3d/parsetest/sai/internal_java/route_change_java.x3d",
    "xj3d/parsetest/scripts/urlcdatacombo.x3d",
    "xj3d/parsetest/sensors/dvdcontroller.x3d",
    "xj3d/parsetest/xml/coord_field_value.x3d",
    "xj3d/parsetest/xml/externproto.x3d",
    "xj3d/parsetest/xml/multi_field_ifs.x3d",
    "xj3d/parsetest/xml/multi_field_value_color.x3d",
    "xj3d/parsetest/xml/multi_field_value_coord.x3d",
    "xj3d/parsetest/xml/shape.x3d",
};

// Elements of an X3D XML document that are no node type.
const std::set<std::string> kXmlStructureElements = {
    "X3D",       "head",      "meta",      "component",  "Scene", "ROUTE",   "ProtoInterface",
    "ProtoBody", "NULL",      "EXPORT",    "IMPORT",     "field", "IS",      "connect",
    "fieldValue", "ProtoDeclare", "ExternProtoDeclare", "ProtoInstance"};

// The node types of an X3D XML world by element name (local names, without the structure elements), and
// the names its ProtoDeclare and ExternProtoDeclare elements declare.
WorldScan scanXmlWorld(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    WorldScan scan;
    // A file named as XML that holds another encoding is refused by the XML reader.
    const size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first == std::string::npos || text[first] != '<') {
        scan.nodeTypes.insert("(not XML)");
        return scan;
    }
    // Comments and CDATA sections hold no elements.
    for (const auto& [open, close] : {std::pair{"<!--", "-->"}, std::pair{"<![CDATA[", "]]>"}}) {
        for (size_t start = text.find(open); start != std::string::npos; start = text.find(open, start)) {
            const size_t end = text.find(close, start);
            text.erase(start, end == std::string::npos ? std::string::npos : end + std::strlen(close) - start);
        }
    }
    const std::regex element(R"(<([A-Za-z_][A-Za-z0-9_.:-]*))");
    const std::regex declaration(R"(<(?:Extern)?ProtoDeclare\b[^>]*\bname\s*=\s*["']([^"']*)["'])");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1].str();
        name = name.substr(name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
        if (!kXmlStructureElements.contains(name))
            scan.nodeTypes.insert(name);
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
        scan.declared.insert((*it)[1].str());
    return scan;
}

bool isBuilt(const std::string& typeName)
{
    auto* extended = dynamic_cast<GTelvoraNodeFactory*>(extendedNodeFactory.load());
    auto* full = dynamic_cast<GTelvoraNodeFactory*>(fullNodeFactory.load());
    const GAtom name(std::wstring(typeName.begin(), typeName.end()).c_str());
    return extended != nullptr && full != nullptr && extended->knows(name) && full->knows(name);
}

// The node types of the world and of the local files its EXTERNPROTOs name that are not built; a missing
// local EXTERNPROTO file counts as "(missing file)".
void missingTypes(const fs::path& world, std::set<fs::path>& visited, std::set<std::string>& missing)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(world, error);
    if (!visited.insert(canonical).second)
        return;
    if (!fs::is_regular_file(canonical, error)) {
        missing.insert("(missing file)");
        return;
    }
    if (isCompressed(canonical)) {
        missing.insert("(compressed, not scanned)");
        return;
    }
    {
        // UTF-16 text is refused by the reader.
        std::ifstream in(canonical, std::ios::binary);
        unsigned char mark[2] = {};
        in.read(reinterpret_cast<char*>(mark), 2);
        if ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF)) {
            missing.insert("(UTF-16 text)");
            return;
        }
    }
    const bool xml = isXmlWorld(canonical);
    const WorldScan scan = xml ? scanXmlWorld(canonical) : scanWorld(canonical);
    for (const std::string& type : scan.nodeTypes) {
        if (!scan.declared.contains(type) && !isBuilt(type))
            missing.insert(type);
    }
    for (const std::string& url : scan.externUrls) {
        if (url.empty() || url[0] == '#' || url.find(':') != std::string::npos)
            continue;
        missingTypes(canonical.parent_path() / url.substr(0, url.find('#')), visited, missing);
    }
}

std::string toolPath()
{
    std::error_code error;
    return (fs::read_symlink("/proc/self/exe", error).parent_path() / "telvora-read").string();
}

TEST(CorpusTool, ExitStatusAndSummaryLine)
{
    const std::string tool = toolPath();
    const std::string fixtures = std::string(TELVORA_TEST_DATA) + "/vrml/externproto/";
    struct Case {
        std::string world;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {fixtures + "twice.wrl", 0, fixtures + "twice.wrl: nodes 2 routes 0 protos 2\n"},
        {fixtures + "missing-proto.wrl", 1, "EXTERNPROTO:Can't find proto 'Nope'"},
        {fixtures + "remote.wrl", 0, "http://example.test/protos/lib.wrl: unreachable"},
        {fixtures + "no-such-world.wrl", 2, "no-such-world.wrl: cannot open"},
        // Prototypes that hold instances of themselves, in one file and across two: the tool ends.
        {fixtures + "self.wrl", 1, "EXTERNPROTO X of line 3 in " + fixtures + "self.wrl: PROTO Y of line 4"},
        {fixtures + "mutual-a.wrl", 1, "EXTERNPROTO A of line 3 in " + fixtures + "mutual-b.wrl: PROTO A of line 4"},
    };
    for (const Case& c : cases) {
        const RunResult run = runTool(tool, c.world);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
}

TEST(CorpusTool, WriteSavesTheWorldReadInTheFormatOfTheName)
{
    const std::string tool = toolPath();
    const std::string world = std::string(TELVORA_TEST_DATA) + "/vrml/externproto/twice.wrl";
    const testsupport::TempFolder temp("telvora-write");
    ASSERT_FALSE(temp.path().empty());
    const fs::path folder = temp.path();

    const RunResult saved = runTool(tool, world, {"--write", (folder / "out.x3dv").string()});
    EXPECT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_EQ(saved.output.find("reads back"), std::string::npos) << saved.output;
    // A format no reader here reads back is saved with a warning that says so.
    for (const auto& [name, format] : {std::pair{"out.json", "JSON"}, {"out.x3dom.html", "an X3DOM page"}}) {
        const RunResult oneWay = runTool(tool, world, {"--write", (folder / name).string()});
        EXPECT_EQ(oneWay.exitCode, 0) << oneWay.output;
        EXPECT_NE(oneWay.output.find("warning: '" + (folder / name).string() + "' is saved as " + format +
                                     ", which no reader here reads back"),
                  std::string::npos)
            << oneWay.output;
    }
    std::ifstream in(folder / "out.x3dv");
    std::string firstLine;
    std::getline(in, firstLine);
    EXPECT_EQ(firstLine.rfind("#X3D V3", 0), 0u) << firstLine;

    // The saved world keeps its EXTERNPROTO URLs, relative to where it now lies.
    fs::copy_file(fs::path(world).parent_path() / "lib.wrl", folder / "lib.wrl");
    const RunResult again = runTool(tool, (folder / "out.x3dv").string());
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("nodes 2 routes 0 protos 2"), std::string::npos) << again.output;

    const RunResult refused = runTool(tool, world, {"--write", (folder / "missing" / "out.stl").string()});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;

    // A mesh world saved as STL: its 12 triangles over the cube's 8 corners, read back cleanly.
    const std::string cube = std::string(TELVORA_TEST_DATA) + "/formats/red-cube.obj";
    const RunResult mesh = runTool(tool, cube, {"--write", (folder / "cube.stl").string()});
    EXPECT_EQ(mesh.exitCode, 0) << mesh.output;
    std::ifstream stl(folder / "cube.stl");
    std::set<std::string> corners;
    int32_t facets = 0;
    for (std::string line; std::getline(stl, line);) {
        if (line.rfind("vertex ", 0) == 0)
            corners.insert(line);
        facets += line == "endfacet" ? 1 : 0;
    }
    EXPECT_EQ(corners.size(), 8u);
    EXPECT_EQ(facets, 12);
    const RunResult back = runTool(tool, (folder / "cube.stl").string());
    EXPECT_EQ(back.exitCode, 0) << back.output;
    EXPECT_NE(back.output.find("nodes 5"), std::string::npos) << back.output;
}

TEST(Corpus, XmlWorldsReadWithoutCrashOrHang)
{
    REQUIRE_CORPUS();
    const std::string tool = toolPath();
    ASSERT_TRUE(fs::exists(tool)) << tool;
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());

    std::vector<fs::path> worlds;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (entry.is_regular_file() && isXmlWorld(entry.path()))
            worlds.push_back(entry.path());
    }
    std::sort(worlds.begin(), worlds.end());
    ASSERT_FALSE(worlds.empty());

    int bad = 0;
    int clean = 0;
    int expectedClean = 0;
    int withErrors = 0;
    std::map<std::string, int> missingCounts;
    const std::vector<RunResult> runs = runToolOnAll(tool, worlds);
    for (size_t i = 0; i < worlds.size(); ++i) {
        const fs::path& world = worlds[i];
        const RunResult& run = runs[i];
        const fs::path relative = fs::relative(world, kCorpus);
        const std::string context = relative.string() + "\n" + run.output;
        ASSERT_FALSE(run.hung) << "did not finish: " << context;
        ASSERT_EQ(run.signal, 0) << "crashed: " << context;
        ASSERT_TRUE(run.exitCode >= 0 && run.exitCode <= 2) << "exit " << run.exitCode << ": " << context;
        // The XML reader's messages carry no line, and it checks neither profile nor Scene presence.
        if (isMarkedBad(relative)) {
            ++bad;
            continue;
        }
        if (kUnquotedStringListWorlds.contains(relative.generic_string())) {
            ++withErrors;
            EXPECT_EQ(run.exitCode, 1) << context;
            EXPECT_NE(run.output.find("String constant not quoted"), std::string::npos) << context;
            continue;
        }
        std::set<fs::path> visited;
        std::set<std::string> missing;
        missingTypes(world, visited, missing);
        if (run.exitCode == 0)
            ++clean;
        else
            ++withErrors;
        if (missing.empty() && !kWorldsWithOwnErrors.contains(relative.generic_string())) {
            ++expectedClean;
            EXPECT_EQ(run.exitCode, 0) << "world of built node types read with errors: " << context;
        }
        for (const std::string& type : missing)
            ++missingCounts[type];
    }

    std::vector<std::pair<int, std::string>> ranked;
    for (const auto& [type, count] : missingCounts)
        ranked.emplace_back(count, type);
    std::sort(ranked.rbegin(), ranked.rend());
    std::ostringstream summary;
    summary << worlds.size() << " XML worlds: " << bad << " marked bad, " << clean << " read clean, " << withErrors
            << " with errors; " << expectedClean << " use only built node types; " << missingCounts.size()
            << " node types missing, most used:";
    for (size_t i = 0; i < ranked.size() && i < 15; ++i)
        summary << " " << ranked[i].second << "(" << ranked[i].first << ")";
    std::cout << summary.str() << std::endl;
    RecordProperty("summary", summary.str());
}

// The corpus's COLLADA worlds (line strips, polygons, triangle fans and strips) read clean into shapes: the
// asset's metadata, the root transform, the visual scene, the node, and per primitive a shape, its
// appearance, material and geometry.
TEST(Corpus, ColladaWorldsReadClean)
{
    REQUIRE_CORPUS();
    const std::string tool = toolPath();
    const fs::path folder = kCorpus / "xj3d/parsetest/filter/collada";
    const std::map<std::string, std::string> expected = {
        {"linestrips.dae", "nodes 11 routes 0 protos 0"},
        {"polygons.dae", "nodes 15 routes 0 protos 0"},
        {"trifans.dae", "nodes 15 routes 0 protos 0"},
        {"tristrips.dae", "nodes 15 routes 0 protos 0"},
    };
    for (const auto& [name, counts] : expected) {
        const RunResult run = runTool(tool, (folder / name).string());
        EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.output;
        EXPECT_NE(run.output.find(counts), std::string::npos) << name << "\n" << run.output;
    }
}

// The binary worlds read clean: every attribute names a field of its node, every encoded array decodes.
TEST(Corpus, BinaryWorldsReadClean)
{
    REQUIRE_CORPUS();
    const std::string tool = toolPath();
    const std::map<std::string, std::string> expected = {
        {"xj3d/parsetest/performance/elevationgrid.x3db", "nodes 7 routes 0 protos 0"},
        {"xj3d/parsetest/filter/TriangulationFilter/ElevationGrid_Large.x3db", "nodes 4 routes 0 protos 0"},
    };
    for (const auto& [name, counts] : expected) {
        const RunResult run = runTool(tool, (kCorpus / name).string());
        EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.output;
        EXPECT_NE(run.output.find(counts), std::string::npos) << name << "\n" << run.output;
        EXPECT_EQ(run.output.find("Can't set field"), std::string::npos) << name << "\n" << run.output;
    }
}

// The "nodes N routes N protos N" part of the tool's summary line, empty when there is none.
std::string countsOf(const std::string& output)
{
    const size_t at = output.rfind(": nodes ");
    if (at == std::string::npos)
        return {};
    const size_t end = output.find('\n', at);
    return output.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

// The round trip runs the tool five times a world: its worlds go in parts, every fourth to one part, so that
// the parts run side by side as shards of the corpus entry.
constexpr int kRoundTripParts = 4;
class CorpusRoundTrip : public ::testing::TestWithParam<int> {};

// Every X3D classic world that reads clean, written as XML beside its local files and read back, reads clean
// with the same counts; so does each written as binary X3D that has no IMPORT, EXPORT or EXTERNPROTO (the
// binary writer leaves EXTERNPROTO declarations out unless asked).
TEST_P(CorpusRoundTrip, ClassicX3dWorldsRoundTripThroughXmlAndBinary)
{
    REQUIRE_CORPUS();
    const std::string tool = toolPath();
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (entry.is_regular_file() && lower(entry.path().filename().string()).ends_with(".x3dv"))
            all.push_back(entry.path());
    }
    std::sort(all.begin(), all.end());
    std::vector<fs::path> worlds;
    for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kRoundTripParts)
        worlds.push_back(all[i]);
    const std::vector<std::string> outputs = {"OUT.x3d", "OUT.x3db"};
    // Each world read, written in each form beside copies of its files and read back; empty when not compared.
    struct Trip {
        bool compared = false;
        bool folderMade = true;
        RunResult original;
        std::vector<RunResult> written;
        std::vector<RunResult> back;
    };
    const std::vector<Trip> trips = forEachIndex(worlds.size(), [&](size_t i) {
        Trip trip;
        const fs::path& world = worlds[i];
        trip.original = runTool(tool, world.string());
        if (trip.original.exitCode != 0)
            return trip;
        const testsupport::TempFolder temp("telvora-xml-trip");
        trip.compared = true;
        trip.folderMade = !temp.path().empty();
        if (!trip.folderMade)
            return trip;
        const fs::path folder = temp.path();
        std::error_code error;
        for (const auto& sibling : fs::directory_iterator(world.parent_path())) {
            if (sibling.is_regular_file())
                fs::copy_file(sibling.path(), folder / sibling.path().filename(), error);
        }
        std::ifstream in(world, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool declaresAcross = text.find("IMPORT") != std::string::npos ||
                                    text.find("EXPORT") != std::string::npos ||
                                    text.find("EXTERNPROTO") != std::string::npos;
        for (const std::string& output : outputs) {
            if (declaresAcross && output.ends_with(".x3db"))
                break;
            const std::string saved = (folder / output).string();
            trip.written.push_back(runTool(tool, world.string(), {"--write", saved}));
            trip.back.push_back(runTool(tool, saved));
        }
        return trip;
    });
    int compared = 0;
    for (size_t i = 0; i < worlds.size(); ++i) {
        const Trip& trip = trips[i];
        if (!trip.compared)
            continue;
        ASSERT_TRUE(trip.folderMade);
        for (size_t k = 0; k < trip.back.size(); ++k) {
            const std::string context =
                fs::relative(worlds[i], kCorpus).string() + " as " + outputs[k] + "\n" + trip.back[k].output;
            EXPECT_EQ(trip.written[k].exitCode, 0) << trip.written[k].output;
            EXPECT_EQ(trip.back[k].exitCode, 0) << context;
            EXPECT_EQ(countsOf(trip.back[k].output), countsOf(trip.original.output)) << context;
        }
        ++compared;
    }
    std::cout << compared << " classic X3D worlds written as XML and binary X3D and read back" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Parts, CorpusRoundTrip, ::testing::Range(0, kRoundTripParts));

// The classic worlds in parts, every third to one part, so that the parts run side by side as shards.
constexpr int kClassicParts = 3;
class CorpusClassicWorlds : public ::testing::TestWithParam<int> {};

TEST_P(CorpusClassicWorlds, ReadWithoutCrashOrHang)
{
    REQUIRE_CORPUS();
    const std::string tool = toolPath();
    ASSERT_TRUE(fs::exists(tool)) << tool;
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());

    std::vector<fs::path> worlds;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (entry.is_regular_file() && isClassicWorld(entry.path()))
            worlds.push_back(entry.path());
    }
    std::sort(worlds.begin(), worlds.end());
    ASSERT_FALSE(worlds.empty());
    std::vector<fs::path> part;
    for (size_t i = static_cast<size_t>(GetParam()); i < worlds.size(); i += kClassicParts)
        part.push_back(worlds[i]);
    worlds = std::move(part);

    const std::regex lineMention(R"(line +[0-9]+)");
    int bad = 0;
    int acceptedBad = 0;
    int clean = 0;
    int expectedClean = 0;
    int withErrors = 0;
    std::map<std::string, int> missingCounts;
    const std::vector<RunResult> runs = runToolOnAll(tool, worlds);
    for (size_t i = 0; i < worlds.size(); ++i) {
        const fs::path& world = worlds[i];
        const RunResult& run = runs[i];
        const fs::path relative = fs::relative(world, kCorpus);
        const std::string context = relative.string() + "\n" + run.output;
        ASSERT_FALSE(run.hung) << "did not finish: " << context;
        ASSERT_EQ(run.signal, 0) << "crashed: " << context;
        ASSERT_TRUE(run.exitCode >= 0 && run.exitCode <= 2) << "exit " << run.exitCode << ": " << context;

        if (isMarkedBad(relative)) {
            ++bad;
            if (kAcceptedBadWorlds.contains(relative.generic_string())) {
                ++acceptedBad;
                continue;
            }
            EXPECT_EQ(run.exitCode, 1) << "bad world not refused: " << context;
            EXPECT_TRUE(std::regex_search(run.output, lineMention)) << "no line in the message: " << context;
            continue;
        }
        std::set<fs::path> visited;
        std::set<std::string> missing;
        missingTypes(world, visited, missing);
        if (run.exitCode == 0)
            ++clean;
        else
            ++withErrors;
        if (missing.empty() && !kScriptWorldsWithErrors.contains(relative.generic_string()) &&
            !kWorldsWithOwnErrors.contains(relative.generic_string())) {
            ++expectedClean;
            EXPECT_EQ(run.exitCode, 0) << "world of built node types read with errors: " << context;
        }
        for (const std::string& type : missing)
            ++missingCounts[type];
    }

    std::vector<std::pair<int, std::string>> ranked;
    for (const auto& [type, count] : missingCounts)
        ranked.emplace_back(count, type);
    std::sort(ranked.rbegin(), ranked.rend());
    std::ostringstream summary;
    summary << worlds.size() << " classic worlds (part " << GetParam() + 1 << " of " << kClassicParts << "): " << bad
            << " marked bad (" << acceptedBad << " of them accepted by the reading rules), " << clean
            << " read clean, " << withErrors << " with errors; " << expectedClean
            << " use only built node types; " << missingCounts.size() << " node types missing, most used:";
    for (size_t i = 0; i < ranked.size() && i < 15; ++i)
        summary << " " << ranked[i].second << "(" << ranked[i].first << ")";
    std::cout << summary.str() << std::endl;
    RecordProperty("summary", summary.str());
}

INSTANTIATE_TEST_SUITE_P(Parts, CorpusClassicWorlds, ::testing::Range(0, kClassicParts));

// The inline sources of a world's Script nodes: classic-encoding strings that begin with a script prefix,
// and the CDATA sections of XML Scripts that do.
std::vector<std::string> inlineScripts(const std::string& text, bool xml)
{
    static const char* const kPrefixes[] = {"vrmlscript:", "javascript:", "ecmascript:"};
    const auto hasPrefix = [](const std::string& source, size_t at) {
        for (const char* prefix : kPrefixes)
            if (source.compare(at, std::strlen(prefix), prefix) == 0)
                return true;
        return false;
    };
    std::vector<std::string> scripts;
    if (xml) {
        for (size_t at = text.find("<![CDATA["); at != std::string::npos; at = text.find("<![CDATA[", at)) {
            size_t start = at + 9;
            while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
                ++start;
            const size_t end = text.find("]]>", start);
            if (end == std::string::npos)
                break;
            if (hasPrefix(text, start))
                scripts.push_back(text.substr(start, end - start));
            at = end;
        }
        return scripts;
    }
    for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        // A quote escaped inside another string is no string's start.
        if ((at > 0 && text[at - 1] == '\\') || !hasPrefix(text, at + 1))
            continue;
        std::string source;
        size_t i = at + 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            source.push_back(text[i]);
        }
        scripts.push_back(source);
        at = i;
    }
    return scripts;
}

// Worlds with an inline script the script language cannot compile, and what the script uses that it lacks.
const std::map<std::string, std::string> kInlineScriptsNotCompiled = {
    {"xj3d/parsetest/cad/FoldingTrailer.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/cad/layer-dynamic.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/dis/isActive.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/dis/networked_camera.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/ecmascript/global_var.wrl", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/ecmascript/mfnode_change.wrl", "the script uses a switch statement"},
    {"xj3d/parsetest/ecmascript/proto_change.wrl", "the script uses a switch statement"},
    {"xj3d/parsetest/ecmascript/sfnode_change.wrl", "the script uses a switch statement"},
    {"xj3d/parsetest/events/infiniteloop_timesensor.wrl", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/exporter/route_change.wrl", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/groups/switch-dynamic.wrl", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/sai/internal_java/route_change.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/scripts/GetNode.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/scripts/route_change.wrl", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/sensors/dvdcontroller.x3d", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/sensors/time_pauser.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/sensors/visibility.wrl", "the script assigns to variables outside its functions"},
    {"xj3d/parsetest/xj3d_extensions/device/device_direct.x3dv", "the script declares a variable outside its functions"},
    {"xj3d/parsetest/xj3d_extensions/device_direct.x3dv", "the script declares a variable outside its functions"},
};

// Every inline script of the corpus compiles, except in the worlds listed above, each of which has one that
// does not.
TEST(Corpus, InlineScriptsCompile)
{
    REQUIRE_CORPUS();
    int scripts = 0;
    int compiled = 0;
    std::set<std::string> failingWorlds;
    std::vector<fs::path> worlds;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (entry.is_regular_file() && !isCompressed(entry.path()) &&
            (isClassicWorld(entry.path()) || isXmlWorld(entry.path())))
            worlds.push_back(entry.path());
    }
    std::sort(worlds.begin(), worlds.end());
    for (const fs::path& world : worlds) {
        std::ifstream in(world, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string relative = fs::relative(world, kCorpus).generic_string();
        for (const std::string& script : inlineScripts(content.str(), isXmlWorld(world))) {
            ++scripts;
            testsupport::RecordingReporter reporter;
            VsProgram program(nullptr);
            program.setReporter(&reporter);
            const size_t colon = script.find(':');
            const GString source = utf8ToWide(script.c_str() + colon + 1);
            if (program.compile(source.text(), -1, nullptr)) {
                ++compiled;
                continue;
            }
            failingWorlds.insert(relative);
            EXPECT_TRUE(kInlineScriptsNotCompiled.contains(relative))
                << relative << ": " << testing::PrintToString(reporter.records());
        }
    }
    for (const auto& [world, reason] : kInlineScriptsNotCompiled)
        EXPECT_TRUE(failingWorlds.contains(world)) << "listed, but its scripts compile: " << world;
    std::cout << scripts << " inline scripts in the corpus: " << compiled << " compile, " << scripts - compiled
              << " do not (in " << failingWorlds.size() << " listed worlds)" << std::endl;
    EXPECT_GT(scripts, 0);
}

}  // namespace
