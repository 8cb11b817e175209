/*
 * Compiles Direct3D 9 HLSL, assembly rewritten as HLSL, and texture functions into a code buffer
 * that holds GLSL 330 with its inputs, constants and samplers. The entry points meet in compile,
 * which sends the source to a separate process through compileIsolated. There
 * d3dxServeShaderCompile runs compileHere: glslang makes SPIR-V, and crossCompile turns that into
 * GLSL and reflects it into a D3DXProgram. writeProgram packs the program and d3dxReadProgram
 * unpacks it, so the two must keep one field order. ConstantTable is built from the same buffer
 * and turns handles and names into register writes on the device.
 */
#include "platform/d3d9/D3DXShader.h"

#include "platform/d3d9/D3DXAssembler.h"
#include "platform/d3d9/D3DXEffect.h"

#include "platform/com/ComObject.h"
#include "platform/win32/CodePage.h"
#include "platform/posix/PosixFile.h"
#include "platform/posix/PosixPaths.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <vector>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Both D3DXBuffer and ConstantTable hand this id to comQuerySingle, since a constant table also
// serves as a buffer over the packed code.
const IID kBufferIid{0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};

// Owns its bytes and does not resize them after construction, so the pointer from GetBufferPointer
// holds for as long as the object lives.
class D3DXBuffer final : public ID3DXBuffer {
public:
    explicit D3DXBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return comQuerySingle(this, iid, kBufferIid, object); }
    COM_REFERENCE_COUNT();
    void* GetBufferPointer() override { return bytes_.data(); }
    uint32_t GetBufferSize() override { return uint32_t(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

// With no place to put the buffer, none is made, so callers can pass their optional out parameters
// on without testing them.
void handOut(std::vector<uint8_t> bytes, ID3DXBuffer** out)
{
    if (out != nullptr)
        *out = new D3DXBuffer(std::move(bytes));
}

// The added zero lets the buffer's pointer be read as a C string, and it counts in the size: "abc"
// gives 4 bytes, an empty text gives 1.
void handOutText(const std::string& text, ID3DXBuffer** out)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    handOut(std::move(bytes), out);
}

// The code buffer: a magic word, its length in bytes, then the program's fields.
constexpr uint32_t kProgramMagic = 0x43535654;  // "TVSC"

// Builds the code buffer front to back: u32 and text append fields without alignment, and finish
// fills in the header. ProgramReader takes the fields back in the same order, as nothing in the
// data names them.
class ProgramWriter {
public:
    // The first 8 bytes are kept for the magic word and the length, which is known only in finish.
    ProgramWriter() : bytes_(8) {}
    void u32(uint32_t value) { append(&value, 4); }
    // A text is its length in bytes followed by its characters without a terminator, so "abc"
    // takes 7 bytes and an empty text 4.
    void text(const std::string& value)
    {
        u32(uint32_t(value.size()));
        append(value.data(), value.size());
    }
    // Call it once and last, since it moves the bytes out. The end is padded with zeros to whole
    // 32-bit words because readers take the code as uint32_t: 13 bytes become 16. The length
    // written counts the header and the padding, and D3DXGetShaderConstantTable copies just that
    // many bytes.
    std::vector<uint8_t> finish()
    {
        bytes_.resize((bytes_.size() + 3) / 4 * 4, 0);
        const auto size = uint32_t(bytes_.size());
        std::memcpy(bytes_.data(), &kProgramMagic, 4);
        std::memcpy(bytes_.data() + 4, &size, 4);
        return std::move(bytes_);
    }

private:
    void append(const void* data, size_t count)
    {
        const size_t at = bytes_.size();
        bytes_.resize(at + count);
        if (count > 0)
            std::memcpy(bytes_.data() + at, data, count);
    }
    std::vector<uint8_t> bytes_;
};

// Reads what ProgramWriter wrote, over memory it does not own. at_ stays at or below size_, so
// size_ - at_ cannot wrap, and comparing against that rest avoids the overflow that at_ + length
// could have. After a failed read the position may stand past a text's length word, so callers
// give up at the first false.
class ProgramReader {
public:
    ProgramReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool u32(uint32_t& value)
    {
        if (size_ - at_ < 4)
            return false;
        std::memcpy(&value, data_ + at_, 4);
        at_ += 4;
        return true;
    }
    // A length larger than the bytes left fails before anything is copied. With 10 bytes left
    // after the length word, a stated length of 11 is refused and value stays as it was.
    bool text(std::string& value)
    {
        uint32_t length = 0;
        if (!u32(length) || size_ - at_ < length)
            return false;
        value.assign(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The field order here is the format: d3dxReadProgram reads the same sequence, so a field added,
// dropped or moved on one side must change on the other too.
std::vector<uint8_t> writeProgram(const D3DXProgram& program)
{
    ProgramWriter out;
    out.u32(program.pixel ? 1 : 0);
    out.text(program.glsl);
    out.text(program.block);
    out.u32(program.blockBytes);
    out.u32(uint32_t(program.inputs.size()));
    // One word per input, a byte for each part from the lowest up. Usage 5, index 3, location 8
    // and components 0 give 0x00080305. The parts must fit in 8 bits, which is why parseSemantic
    // caps the index at 255.
    for (const D3DXProgramInput& input : program.inputs)
        out.u32(uint32_t(input.usage) | uint32_t(input.usageIndex) << 8 | uint32_t(input.location) << 16 |
                uint32_t(input.components) << 24);
    out.u32(uint32_t(program.constants.size()));
    for (const D3DXProgramConstant& c : program.constants) {
        out.text(c.name);
        // Twelve words per constant, in the order d3dxReadProgram lists its fields. A parent of -1
        // travels as 0xFFFFFFFF and turns back into -1 when it is cast to int32_t there.
        for (uint32_t value : {c.registerSet, c.registerIndex, c.registerCount, c.parameterClass, c.type, c.rows,
                               c.columns, c.elements, c.bytes, c.offset, uint32_t(c.parent), c.stride})
            out.u32(value);
    }
    return out.finish();
}

// Maps a semantic ("TEXCOORD3", "COLOR", "SV_Position") to its usage and index.
bool parseSemantic(std::string_view semantic, uint32_t& usage, uint32_t& index)
{
    // The comparison is made in upper case, so "TexCoord3" and "TEXCOORD3" give the same result.
    std::string upper(semantic);
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Dropping the prefix lets SV_Position match POSITION, SV_Depth match DEPTH and SV_Target1
    // match TARGET, which the table maps to the colour usage with index 1.
    if (upper.starts_with("SV_"))
        upper.erase(0, 3);
    size_t digits = upper.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(upper[digits - 1])))
        --digits;
    // digits is where the trailing number starts: for "TEXCOORD3" it is 8, so the name is the
    // first 8 characters and the index 3. Without a number the index is 0, so COLOR equals COLOR0.
    // The cap of 255 keeps the index within the byte it is stored in.
    index = digits < upper.size() ? uint32_t(std::min<unsigned long>(std::stoul(upper.substr(digits)), 255)) : 0;
    const std::string_view name(upper.data(), digits);
    static constexpr std::pair<std::string_view, uint32_t> kUsages[] = {
        {"POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL}, {"PSIZE", D3DDECLUSAGE_PSIZE},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"TANGENT", D3DDECLUSAGE_TANGENT}, {"BINORMAL", D3DDECLUSAGE_BINORMAL},
        {"COLOR", D3DDECLUSAGE_COLOR}, {"TARGET", D3DDECLUSAGE_COLOR}, {"FOG", D3DDECLUSAGE_FOG},
        {"DEPTH", D3DDECLUSAGE_DEPTH}};
    // On an unknown name usage keeps its old value though index has been written, so callers use
    // the two only after true.
    for (const auto& [known, value] : kUsages) {
        if (name == known) {
            usage = value;
            return true;
        }
    }
    return false;
}


// The include handler seen by glslang: depth and bytes bounded, nothing opened but through the handler.
class HandlerIncluder : public glslang::TShader::Includer {
public:
    // budget is what the includes may add to the source in all. compileHere passes the source
    // limit less the source's own size.
    HandlerIncluder(ID3DXInclude* handler, size_t budget) : handler_(handler), budget_(budget) {}
    IncludeResult* includeLocal(const char* name, const char*, size_t depth) override
    {
        return open(D3DXINC_LOCAL, name, depth);
    }
    IncludeResult* includeSystem(const char* name, const char*, size_t depth) override
    {
        return open(D3DXINC_SYSTEM, name, depth);
    }
    // userData holds the handler for the results made in open, which marks their text as one to
    // close. The text goes back to the handler before the result is deleted, since the pointer to
    // it is read from the result.
    void releaseInclude(IncludeResult* result) override
    {
        if (result == nullptr)
            return;
        if (result->userData != nullptr)
            handler_->Close(result->headerData);
        delete result;
    }
    // The reason for the last refused include, or empty. glslang learns of a refusal through a
    // null result alone, so compileHere puts this text in front of glslang's own log.
    const std::string& failure() const { return failure_; }

private:
    IncludeResult* open(D3DXINCLUDE_TYPE type, const char* name, size_t depth)
    {
        // Ends a file that includes itself without a guard: its depth grows with each level until
        // this limit refuses it.
        if (depth > size_t(kD3DXMaxIncludeDepth)) {
            failure_ = std::string("error: #include \"") + name + "\" nested deeper than " +
                       std::to_string(kD3DXMaxIncludeDepth);
            return nullptr;
        }
        if (handler_ == nullptr) {
            failure_ = std::string("error: #include \"") + name + "\" without an include handler";
            return nullptr;
        }
        const void* data = nullptr;
        uint32_t bytes = 0;
        // A handler that reports success but gives no data counts as a failed open too, since
        // there is no text to read.
        if (FAILED(handler_->Open(type, name, nullptr, &data, &bytes)) || data == nullptr) {
            failure_ = std::string("error: #include \"") + name + "\" not opened";
            return nullptr;
        }
        // The text is already open here, so it has to be closed before the refusal: glslang gets
        // no result and will not call releaseInclude for it.
        if (bytes > budget_) {
            handler_->Close(data);
            failure_ = std::string("error: #include \"") + name + "\" passes the source limit of " +
                       std::to_string(kD3DXMaxShaderSource) + " bytes";
            return nullptr;
        }
        // The budget is not given back when the include is released, so a file included twice
        // counts twice. With 1000 bytes left, a 600-byte file passes once and is refused the
        // second time.
        budget_ -= bytes;
        return new IncludeResult(name, static_cast<const char*>(data), bytes, handler_);
    }

    ID3DXInclude* handler_;
    size_t budget_;
    std::string failure_;
};

// Owns the SPIRV-Cross context, and with it the parsed code, compiler, options, resource lists and
// strings made from it. Whatever must outlive crossCompile is therefore copied into the
// D3DXProgram first. Copying is off, because two owners would destroy the context twice.
struct SpvcContext {
    SpvcContext() { spvc_context_create(&context); }
    ~SpvcContext() { spvc_context_destroy(context); }
    SpvcContext(const SpvcContext&) = delete;
    SpvcContext& operator=(const SpvcContext&) = delete;
    spvc_context context = nullptr;
};

// Image dimensions without a case of their own are reported as 2D samplers.
D3DXPARAMETER_TYPE samplerType(spvc_compiler compiler, spvc_type_id typeId)
{
    const spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
    switch (spvc_type_get_image_dimension(type)) {
    case SpvDim1D: return D3DXPT_SAMPLER1D;
    case SpvDim3D: return D3DXPT_SAMPLER3D;
    case SpvDimCube: return D3DXPT_SAMPLERCUBE;
    default: return D3DXPT_SAMPLER2D;
    }
}

// Member index of the structure type structId (the block, or a structure in it) that starts at base bytes,
// as the constant named path: a structure lists its members after it, an array of structures its elements,
// each followed by its members, up to the limit of constants.
void reflectMember(spvc_compiler compiler, spvc_type_id structId, unsigned index, const std::string& path,
                   uint32_t base, int32_t parent, int depth, D3DXProgram& program)
{
    // Checked on entry since the calls nest: one structure of many members can reach the limit
    // halfway, and what follows is then left out without an error.
    if (program.constants.size() >= kD3DXMaxConstants)
        return;
    const spvc_type structure = spvc_compiler_get_type_handle(compiler, structId);
    D3DXProgramConstant constant;
    constant.name = path;
    constant.parent = parent;
    // The offset counts from the start of the enclosing structure; base, added further down, makes
    // it count from the start of the block.
    unsigned offset = 0;
    spvc_compiler_type_struct_member_offset(compiler, structure, index, &offset);
    size_t size = 0;
    spvc_compiler_get_declared_struct_member_size(compiler, structure, index, &size);
    const spvc_type_id memberId = spvc_type_get_member_type(structure, index);
    const spvc_type member = spvc_compiler_get_type_handle(compiler, memberId);
    const spvc_basetype kind = spvc_type_get_basetype(member);
    constant.type = kind == SPVC_BASETYPE_BOOLEAN                                      ? D3DXPT_BOOL
                    : kind == SPVC_BASETYPE_INT32 || kind == SPVC_BASETYPE_UINT32 ? D3DXPT_INT
                                                                                   : D3DXPT_FLOAT;
    const unsigned columns = spvc_type_get_columns(member);
    const unsigned vector = spvc_type_get_vector_size(member);
    const bool array = spvc_type_get_num_array_dimensions(member) > 0;
    // A constant that is no array has 1 element, and an array whose size reads as 0 is taken as 1
    // too, so later divisions and comparisons by element need no zero case.
    constant.elements = array ? std::max(1u, spvc_type_get_array_dimension(member, 0)) : 1;
    if (array) {
        unsigned stride = 0;
        spvc_compiler_type_struct_member_array_stride(compiler, structure, index, &stride);
        constant.stride = stride;
    }
    if (columns > 1) {
        const bool rowMajor = spvc_compiler_has_member_decoration(compiler, structId, index, SpvDecorationRowMajor);
        // The HLSL matrix is the transpose of the SPIR-V one; its column-major packing shows as RowMajor.
        constant.parameterClass = rowMajor ? D3DXPC_MATRIX_COLUMNS : D3DXPC_MATRIX_ROWS;
        // The two counts swap because of that transpose: an HLSL float4x3 arrives as 4 columns of
        // 3-component vectors, which gives rows 4 and columns 3 again.
        constant.rows = columns;
        constant.columns = vector;
    } else {
        constant.parameterClass = vector > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
        constant.rows = 1;
        constant.columns = vector;
    }
    if (kind == SPVC_BASETYPE_STRUCT)
        constant.parameterClass = D3DXPC_STRUCT;
    constant.offset = base + offset;
    // Block members are placed in float registers whatever their type, one register being 16 bytes
    // of the block.
    constant.registerSet = D3DXRS_FLOAT4;
    constant.registerIndex = constant.offset / 16;
    // Counts the registers the constant touches, including the part of the first one that lies
    // before it. A float3 at offset 20 starts in register 1, and (4 + 12 + 15) / 16 = 1 register.
    // A 32-byte array at offset 16 gives (0 + 32 + 15) / 16 = 2.
    constant.registerCount = uint32_t((constant.offset % 16 + size + 15) / 16);
    constant.bytes = uint32_t(size);
    // These are copied out because the constant is moved into the list on the next step, and the
    // list may reallocate as members are added. For the same reason the entry is later found by
    // its index and not by a reference.
    const uint32_t elements = constant.elements;
    const uint32_t stride = constant.stride;
    const uint32_t at = constant.offset;
    program.constants.push_back(std::move(constant));
    // Plain values end here. The depth bound ends the descent into nested structures: one at depth
    // 8 is listed without its members.
    if (kind != SPVC_BASETYPE_STRUCT || depth >= 8)
        return;
    const auto self = int32_t(program.constants.size() - 1);
    // The base type is the structure itself with array dimensions taken off; the member names and
    // decorations are kept on it, not on the array type.
    const spvc_type_id typeId = spvc_type_get_base_type_id(member);
    const unsigned members = spvc_type_get_num_member_types(member);
    // Lists the members below one owner: the structure itself, or one element of an array. The
    // owner's name comes before the dot, so a member's name is its full path, such as
    // "lights[1].color".
    const auto addMembers = [&](const std::string& owner, uint32_t from, int32_t owning) {
        for (unsigned k = 0; k < members; ++k) {
            const char* name = spvc_compiler_get_member_name(compiler, typeId, k);
            reflectMember(compiler, typeId, k, owner + "." + (name != nullptr ? name : ""), from, owning, depth + 1,
                          program);
        }
    };
    if (!array) {
        addMembers(path, at, self);
        return;
    }
    // An element starts as a copy of the array's entry and then becomes a single structure at its
    // own place. For an array at offset 16 with stride 32, element 1 is at 48, so it starts at
    // register 3 and takes 32 / 16 = 2 registers. Its members are added with the element as
    // parent, right after it, which keeps parents before members as d3dxReadProgram demands.
    for (uint32_t e = 0; e < elements && program.constants.size() < kD3DXMaxConstants; ++e) {
        D3DXProgramConstant item = program.constants[size_t(self)];
        item.name = path + "[" + std::to_string(e) + "]";
        item.parent = self;
        item.elements = 1;
        item.stride = 0;
        item.offset = at + e * stride;
        item.registerIndex = item.offset / 16;
        item.bytes = stride;
        item.registerCount = (stride + 15) / 16;
        program.constants.push_back(item);
        addMembers(item.name, item.offset, int32_t(program.constants.size() - 1));
    }
}

// The global block's members as constants; the block is renamed per stage so both stages link.
void reflectBlock(spvc_compiler compiler, const spvc_reflected_resource& block, bool pixel, D3DXProgram& program)
{
    // The name is set on the block's type, which SPIRV-Cross writes as the GLSL block name. It has
    // to happen before the text is generated, and the same name is kept in program.block for
    // finding the block later.
    program.block = pixel ? "d3d_PixelConstants" : "d3d_VertexConstants";
    spvc_compiler_set_name(compiler, block.base_type_id, program.block.c_str());
    const spvc_type type = spvc_compiler_get_type_handle(compiler, block.base_type_id);
    size_t blockSize = 0;
    spvc_compiler_get_declared_struct_size(compiler, type, &blockSize);
    program.blockBytes = uint32_t(blockSize);
    const unsigned members = spvc_type_get_num_member_types(type);
    for (unsigned i = 0; i < members; ++i) {
        const char* name = spvc_compiler_get_member_name(compiler, block.base_type_id, i);
        // Base 0 and parent -1 mark a top-level constant, which is what ConstantTable counts and
        // lists first.
        reflectMember(compiler, block.base_type_id, i, name != nullptr ? name : "", 0, -1, 0, program);
    }
}

// Interface variables: vertex inputs at the locations of their usages, vertex outputs and pixel inputs named
// by semantic, the position output as the built-in position.
bool mapInterface(spvc_compiler compiler, spvc_resources resources, bool pixel, D3DXProgram& program,
                  std::string& errors)
{
    // Works in two passes for vertex programs: the first marks the fixed places that the inputs
    // claim, the second gives out locations. With a single pass, an input without a place could
    // take one that a later input is bound to.
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    // Inputs without a place of their own (TEXCOORD8 and up, COLOR2 and up, ...) take places the program's
    // other inputs leave free.
    uint32_t taken = 0;
    if (!pixel) {
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            // This decoration carries the HLSL semantic through SPIR-V. It is there because
            // compileHere turns on glslang's HLSL functionality extension.
            const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic);
            uint32_t usage = 0;
            uint32_t index = 0;
            if (semantic != nullptr && parseSemantic(semantic, usage, index))
                if (const int location = d3dxInputLocation(usage, index); location >= 0)
                    taken |= 1u << location;
        }
    }
    for (const bool input : {true, false}) {
        spvc_resources_get_resource_list_for_type(
            resources, input ? SPVC_RESOURCE_TYPE_STAGE_INPUT : SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic);
            uint32_t usage = 0;
            uint32_t index = 0;
            // SV_Depth comes as GL's own depth output; DEPTH is made so below.
            if (pixel && !input && spvc_compiler_has_decoration(compiler, list[i].id, SpvDecorationBuiltIn))
                continue;
            // Built-in variables without a semantic that is known here stay as they are. Other
            // variables must have one, since it is the sole link between a program and the vertex
            // declaration or the other stage.
            if (semantic == nullptr || !parseSemantic(semantic, usage, index)) {
                if (spvc_compiler_has_decoration(compiler, list[i].id, SpvDecorationBuiltIn))
                    continue;
                errors += std::string("error: no Direct3D 9 semantic for ") + list[i].name + "\n";
                return false;
            }
            if (!pixel && input) {
                int location = d3dxInputLocation(usage, index);
                // Takes the lowest free place. With POSITION0 at 0 and TEXCOORD0 at 5, a TEXCOORD8
                // gets place 1, and its bit is set so that the next such input gets 2.
                for (int spare = 0; location < 0 && spare < kD3DXInputLocations; ++spare)
                    if ((taken & (1u << spare)) == 0) {
                        location = spare;
                        taken |= 1u << spare;
                    }
                if (location < 0) {
                    errors += std::string("error: vertex input ") + semantic + " has no place\n";
                    return false;
                }
                // The location is both written into the GLSL and recorded with usage and index, so
                // a vertex declaration can be matched to the shader by semantic.
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, unsigned(location));
                program.inputs.push_back({uint8_t(usage), uint8_t(index), uint8_t(location)});
            } else if (!pixel && usage == D3DDECLUSAGE_POSITION) {
                // A built-in variable takes no location, so the old decoration is removed before
                // the built-in one is set. The depth output and the pixel position below follow
                // the same steps.
                spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBuiltIn, SpvBuiltInPosition);
            } else if (pixel && !input && usage == D3DDECLUSAGE_DEPTH) {
                spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBuiltIn, SpvBuiltInFragDepth);
            } else if (pixel && !input) {
                // The semantic's index picks the colour output: COLOR1 or SV_Target1 goes to
                // location 1.
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, index);
            } else if (pixel && usage == D3DDECLUSAGE_POSITION) {
                spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBuiltIn, SpvBuiltInFragCoord);
            } else {
                // What passes between the stages is matched by name, so the location is dropped
                // and both stages get the name d3dxVaryingName makes. Vertex output TEXCOORD3 and
                // pixel input TEXCOORD3 both become "d3d_v5_3".
                spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
                spvc_compiler_set_name(compiler, list[i].id, d3dxVaryingName(usage, index).c_str());
                if (pixel) {
                    const spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].type_id);
                    // The component count is kept with the pixel input, held to 1 to 4. The 0
                    // stands in the location field, since these inputs have no location.
                    const unsigned components = std::clamp(spvc_type_get_vector_size(type), 1u, 4u);
                    program.inputs.push_back({uint8_t(usage), uint8_t(index), 0, uint8_t(components)});
                }
            }
        }
    }
    return true;
}

// Direct3D puts pixel centres half a pixel from GL's: the device sets d3d_pixelOffset to (1 / width,
// -1 / height) and the position moves by it at the end of main, which SPIRV-Cross writes last.
bool movePixelCentres(std::string& glsl)
{
    const size_t end = glsl.rfind('}');
    const size_t version = glsl.find("#version");
    if (end == std::string::npos || version == std::string::npos)
        return false;
    // The offset is multiplied by w because the division by w comes later, so after it the shift
    // is the same for near and far vertices. At a width of 800 the 2 units of clip space make
    // 0.0025 a pixel, and 1 / 800 = 0.00125 is half of that.
    glsl.insert(end, "    gl_Position.xy += gl_Position.w * d3d_pixelOffset;\n");
    // The tail was changed first, so the positions found in front of it still hold. The uniform
    // goes after the #version and #extension lines, since GLSL wants #extension before other
    // declarations.
    size_t declarations = glsl.find('\n', version) + 1;
    while (glsl.compare(declarations, 10, "#extension") == 0)
        declarations = glsl.find('\n', declarations) + 1;
    glsl.insert(declarations, "uniform vec2 d3d_pixelOffset;\n");
    return true;
}

// Turns one stage's SPIR-V into GLSL and fills in the program. The steps depend on their order:
// the interface is mapped and the block renamed before the compile, since decorations and names
// shape the generated text. On false, program may be partly filled and errors says why.
bool crossCompile(const std::vector<uint32_t>& spirv, bool pixel, D3DXProgram& program, std::string& errors)
{
    SpvcContext holder;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    spvc_resources resources = nullptr;
    // The parsed code passes to the compiler with the ownership mode, so ir is not used after
    // this. The context holds the error text for whichever of the four calls failed.
    if (spvc_context_parse_spirv(holder.context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(holder.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &compiler) != SPVC_SUCCESS ||
        spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
        errors += std::string("error: ") + spvc_context_get_last_error_string(holder.context) + "\n";
        return false;
    }
    // GLSL 330 without the 420pack extension has no binding layouts for samplers or blocks. Their
    // places are therefore not in the text: they travel as the block name and as the sampler
    // constants added below.
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    spvc_compiler_install_compiler_options(compiler, options);
    if (!mapInterface(compiler, resources, pixel, program, errors))
        return false;
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    // The loose globals of a source come as one uniform buffer, so a second one means the source
    // declares a cbuffer of its own.
    if (count > 1) {
        errors += "error: only the global constants are taken, not constant buffers\n";
        return false;
    }
    if (count == 1)
        reflectBlock(compiler, list[0], pixel, program);
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    // Samplers of sampler_state declarations may come without a binding of their own (all at 0): each
    // sampler after the first on a taken register moves to the lowest free one, as the registers s0, s1 ...
    std::vector<bool> takenRegisters;
    // Returns the wanted register if it is free, else the lowest free one, and marks it taken.
    // Three samplers that want 0, 0 and 1 get 0, 1 and 2: the second moves to 1, which pushes the
    // third on.
    const auto takeRegister = [&](uint32_t wanted) {
        uint32_t index = wanted;
        if (index < takenRegisters.size() && takenRegisters[index]) {
            index = 0;
            while (index < takenRegisters.size() && takenRegisters[index])
                ++index;
        }
        if (index >= takenRegisters.size())
            takenRegisters.resize(index + 1, false);
        takenRegisters[index] = true;
        return index;
    };
    for (size_t i = 0; i < count; ++i) {
        D3DXProgramConstant sampler;
        sampler.name = list[i].name;
        sampler.registerSet = D3DXRS_SAMPLER;
        // The cap of 255 also bounds how far the list of taken registers grows from one stated
        // binding.
        sampler.registerIndex =
            takeRegister(std::min(spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding), 255u));
        sampler.registerCount = 1;
        sampler.parameterClass = D3DXPC_OBJECT;
        sampler.type = samplerType(compiler, list[i].type_id);
        sampler.columns = 1;
        sampler.bytes = 4;
        // Samplers come after the block's constants, so the parent indexes stored with those stay
        // right.
        program.constants.push_back(std::move(sampler));
    }
    const char* glsl = nullptr;
    if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || glsl == nullptr) {
        errors += std::string("error: ") + spvc_context_get_last_error_string(holder.context) + "\n";
        return false;
    }
    // The text belongs to the context, which ends with this function, so it is copied here.
    program.glsl = glsl;
    program.pixel = pixel;
    // Vertex programs alone set a position, so pixel programs skip this step.
    if (!pixel && !movePixelCentres(program.glsl)) {
        errors += "error: no entry function in the generated vertex program\n";
        return false;
    }
    return true;
}

// The longest one compile may take, includes opened by the caller among it. Compile bounds can
// shorten this but not lengthen it.
constexpr std::chrono::seconds kCompileTimeLimit{30};
// 64 << 20 is 67108864 bytes. The caller applies this limit to the messages and to the code
// separately, before it makes room for either.
constexpr size_t kMaxCompileAnswer = size_t{64} << 20;

// The compile itself: the program's code, or false; messages receives the errors or the warnings.
bool compileHere(std::string_view source, const D3DXMACRO* defines, ID3DXInclude* include, const char* entryPoint,
                 bool pixel, std::string& log, std::vector<uint8_t>& code)
{
    // Lets an error path set the log and return false in one statement; code is then left
    // untouched.
    const auto fail = [&](const std::string& text) {
        log = text;
        return false;
    };

    const EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
    // Macros become #define lines in front of the source. A macro without a definition is defined
    // as empty, and the list ends at the first entry with a null name.
    std::string preamble;
    for (const D3DXMACRO* define = defines; define != nullptr && define->Name != nullptr; ++define)
        preamble += std::string("#define ") + define->Name + " " + (define->Definition ? define->Definition : "") +
                    "\n";
    const auto messages = EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslDX9Compatible |
                                      EShMsgHlslOffsets);
    // The shader keeps the pointers to the text's pointer and length, not copies.
    const char* strings[1] = {};
    int lengths[1] = {};
    // Used for both passes with the same strings and lengths arrays, so the shader of the first
    // pass must be gone before the second call overwrites them. The text handed in must outlive
    // its shader too.
    const auto setUp = [&](glslang::TShader& shader, const std::string& text, const char* preambleText) {
        strings[0] = text.c_str();
        lengths[0] = int(text.size());
        shader.setStringsWithLengths(strings, lengths, 1);
        shader.setPreamble(preambleText);
        shader.setEntryPoint(entryPoint != nullptr ? entryPoint : "main");
        shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        // Makes glslang write the semantics into the SPIR-V, where mapInterface reads them.
        shader.setEnvTargetHlslFunctionality1();
        shader.setHlslIoMapping(true);
        shader.setAutoMapLocations(true);
        shader.setAutoMapBindings(true);
    };
    // Macros and includes first, so that the declarations checked are those the parser sees.
    const std::string text(source);
    std::string expanded;
    {
        glslang::TShader preprocessor(stage);
        setUp(preprocessor, text, preamble.c_str());
        // compileHere relies on the source being within the limit already, as otherwise this
        // subtraction would wrap. d3dxServeShaderCompile reads the source under that same limit.
        HandlerIncluder includer(include, kD3DXMaxShaderSource - source.size());
        if (!preprocessor.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages, &expanded,
                                     includer))
            return fail(includer.failure().empty() ? std::string(preprocessor.getInfoLog())
                                                   : includer.failure() + "\n" + preprocessor.getInfoLog());
    }
    // Checked again because macros can make the text much longer than the source and its includes,
    // whose bytes alone the budget counts.
    if (expanded.size() > kD3DXMaxShaderSource)
        return fail("error: the expanded source passes the limit of " + std::to_string(kD3DXMaxShaderSource) +
                    " bytes\n");
    if (const std::string twice = d3dxRedeclaredGlobal(expanded); !twice.empty())
        return fail("error: redefinition of " + twice + "\n");
    glslang::TShader shader(stage);
    // The macros are already expanded in this text, so the preamble is empty. The includer has no
    // handler and no budget, so an #include still left here fails.
    setUp(shader, expanded, "");
    HandlerIncluder noIncludes(nullptr, 0);
    if (!shader.parse(GetDefaultResources(), 100, false, messages, noIncludes))
        return fail(shader.getInfoLog());
    // Declared after the shader so that it is destroyed first; glslang wants a linked program gone
    // before its shaders.
    glslang::TProgram linked;
    linked.addShader(&shader);
    if (!linked.link(messages))
        return fail(linked.getInfoLog());
    // The HLSL front end only warns when the entry point is missing.
    if (linked.getIntermediate(stage)->getNumEntryPoints() < 1)
        return fail(std::string("error: entry point ") + (entryPoint ? entryPoint : "main") + " not found\n" +
                    shader.getInfoLog());
    std::vector<uint32_t> spirv;
    glslang::GlslangToSpv(*linked.getIntermediate(stage), spirv);
    D3DXProgram program;
    std::string crossErrors;
    if (!crossCompile(spirv, pixel, program, crossErrors))
        return fail(crossErrors);
    // On success the log holds what the parser said without failing, and the caller receives it
    // through its errors buffer.
    log = shader.getInfoLog();
    code = writeProgram(program);
    return true;
}

// The compile runs in telvora-shader-compiler, a program beside this one, since the HLSL front end crashes on
// some broken sources: a crash, or a compile past the time limit, fails that compile alone. The two talk over a
// socket pair, in frames of little-endian lengths. The request: the magic word, the stage, the source, the
// entry point, the macros and the limits. The compiler answers 'I' (type, name) for each #include, which this
// side opens through the caller's handler and answers (1, text), (2, length) when too long, or (0); and last
// 'R' (success, messages, code).
constexpr uint32_t kCompileRequestMagic = 0x51524854;  // "THRQ"
constexpr char kIncludeFrame = 'I';
constexpr char kResultFrame = 'R';
constexpr const char* kCompilerProgram = "telvora-shader-compiler";

// Copies the four bytes as they lie in memory, the same way ProgramWriter and Channel::u32 do, so
// both ends must share one byte order.
void appendU32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }
void appendText(std::string& out, std::string_view text)
{
    appendU32(out, uint32_t(text.size()));
    out.append(text);
}

// One end of the channel: reads and writes whole frames before a deadline, false once the peer is gone.
class Channel {
public:
    // The deadline belongs to the channel and not to one call, so all reads and writes together
    // share it. stop may be null; when given, it must outlive the channel, and another thread may
    // set it during a wait.
    Channel(int fd, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop = nullptr)
        : fd_(fd), deadline_(deadline), stop_(stop)
    {
    }
    // Tells why a read or write returned false. If neither this nor stopped holds, the peer has
    // gone, an error came up, or a text was longer than its limit.
    bool timedOut() const { return timedOut_; }
    bool stopped() const { return stopped_; }

    bool write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            if (!wait(POLLOUT))
                return false;
            // MSG_NOSIGNAL turns a closed peer into an error where SIGPIPE would end the process.
            // MSG_DONTWAIT leaves the waiting to wait, which watches the deadline and the stop
            // request; a blocking send would watch neither. Part of the bytes may be sent, so the
            // loop goes on with the rest.
            const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(size_t(sent));
        }
        return true;
    }
    bool read(void* into, size_t size)
    {
        auto* at = static_cast<char*>(into);
        while (size > 0) {
            if (!wait(POLLIN))
                return false;
            const ssize_t got = recv(fd_, at, size, MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // 0 means that the peer has closed its end. A frame cut off in the middle thus counts
            // as a failure, and what was read of it stays in the caller's memory.
            if (got <= 0)
                return false;
            at += got;
            size -= size_t(got);
        }
        return true;
    }
    bool u32(uint32_t& value) { return read(&value, 4); }
    // A text of at most limit bytes.
    bool text(std::string& value, size_t limit)
    {
        uint32_t size = 0;
        // The length is checked before the string is resized, so a wrong length cannot make this
        // side reserve a huge block.
        if (!u32(size) || size > limit)
            return false;
        value.resize(size);
        return read(value.data(), size);
    }

private:
    bool wait(short events)
    {
        for (;;) {
            // The time left is worked out anew on each round, so interrupted or sliced waits do
            // not add up past the deadline. Less than a millisecond left rounds to 0 and counts as
            // timed out.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                return false;
            }
            if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
                stopped_ = true;
                return false;
            }
            // Short waits while a stop request may come, so a closed session's compile ends at once.
            const int64_t slice = stop_ != nullptr ? 100 : 1000;
            pollfd waiting{fd_, events, 0};
            // Waits for the slice or the time left, whichever is shorter: with 40 ms left and a
            // slice of 100 the wait is 40. A result of 0 just starts the next round. A hang-up
            // counts as ready as well, and the following send or recv then reports it.
            const int ready = poll(&waiting, 1, int(std::min<int64_t>(left.count(), slice)));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    int fd_;
    std::chrono::steady_clock::time_point deadline_;
    const std::atomic<bool>* stop_;
    bool timedOut_ = false;
    bool stopped_ = false;
};

// Closes its descriptor when it goes out of scope, and does nothing for a negative one. It cannot
// be copied, since a second close of the same number could hit a descriptor opened in between.
struct Descriptor {
    explicit Descriptor(int value = -1) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// Starts the compiler program with the channel as its standard input and output, its errors to /dev/null and
// no other descriptor; its pid, or -1.
pid_t startCompiler(int channel)
{
    // The directory and the name are joined as they are, so the directory has to end in a
    // separator.
    const std::string program = executableDirectory() + kCompilerProgram;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The socket pair is made close-on-exec, but the copies made by dup2 are not, so these two
    // stay open in the new program. The close of the descriptors above 2 has to come last, as the
    // channel itself is among them.
    posix_spawn_file_actions_adddup2(&actions, channel, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, channel, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // One set serves two purposes in turn. Empty, it unblocks all signals in the child; refilled,
    // it names those put back to their default action. SIGALRM matters here: blocked or ignored
    // signals would be inherited, and the alarm in d3dxServeShaderCompile would then not end the
    // child.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int signal : {SIGPIPE, SIGALRM, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Without these flags posix_spawn ignores the mask and the default set stored in the
    // attributes.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    // The child starts with no environment variables, so its result does not depend on the
    // caller's settings.
    char* const environment[] = {nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environment) != 0)
        child = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Answers one include request of the compiler through the caller's handler.
bool answerInclude(Channel& channel, ID3DXInclude* include)
{
    // Runs in the caller's process, where its handler lives. The time the handler takes counts
    // against the compile's deadline. On false the exchange is broken and compileIsolated gives up
    // on the child.
    uint32_t type = 0;
    std::string name;
    if (!channel.u32(type) || !channel.text(name, 4096))
        return false;
    std::string reply;
    const void* data = nullptr;
    uint32_t bytes = 0;
    if (include == nullptr || FAILED(include->Open(type, name.c_str(), nullptr, &data, &bytes)) || data == nullptr) {
        reply.assign(1, '\0');
    } else if (bytes > kD3DXMaxShaderSource) {
        reply.assign(1, '\2');
        appendU32(reply, bytes);
    } else {
        // The text is copied into the reply, so it can be closed before the reply is written,
        // whichever way the write ends.
        reply.assign(1, '\1');
        appendText(reply, std::string_view(static_cast<const char*>(data), bytes));
    }
    // Covers the text that was too long as well as the one sent: whatever the handler opened is
    // closed here once.
    if (data != nullptr)
        include->Close(data);
    return channel.write(reply);
}

// Runs one compile in a child process: it sends the request, answers include frames until the
// result frame comes, then reaps the child. Returns true if the compile succeeded. messages is
// filled on both outcomes, with warnings or errors, while code is emptied if no whole answer came.
bool compileIsolated(std::string_view source, const D3DXMACRO* defines, ID3DXInclude* include,
                     const char* entryPoint, bool pixel, std::string& messages, std::vector<uint8_t>& code,
                     D3DXCompileBounds* bounds)
{
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration limit = kCompileTimeLimit;
    const std::atomic<bool>* stop = nullptr;
    if (bounds != nullptr) {
        // Both refusals come before the child is started and before the charge below exists, so
        // they cost nothing from the bounds.
        if (bounds->stop != nullptr && bounds->stop->load(std::memory_order_relaxed)) {
            messages = "error: the compile was stopped\n";
            return false;
        }
        if (bounds->left <= std::chrono::steady_clock::duration::zero()) {
            messages = "error: the shaders took longer than their compile time in all\n";
            return false;
        }
        // The shorter limit counts: with 12 seconds left of the shared time the compile gets 12,
        // with 100 left it gets the 30 of kCompileTimeLimit.
        limit = std::min(limit, bounds->left);
        stop = bounds->stop;
    }
    // Each compile, however it ends, lowers what is left to the next.
    struct Charge {
        D3DXCompileBounds* bounds;
        std::chrono::steady_clock::time_point start;
        // Runs at every return from here on. Since charge is declared before the channel and the
        // descriptor, the time spent waiting for the child to end is in it too. left can fall
        // below zero, which the next call treats as used up.
        ~Charge()
        {
            if (bounds != nullptr)
                bounds->left -= std::chrono::steady_clock::now() - start;
        }
    } charge{bounds, start};
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        messages = "error: the compiler's pipe could not be made\n";
        return false;
    }
    Descriptor mine(ends[0]);
    pid_t child = -1;
    {
        // This side's copy of the child's end is closed as soon as the child has its own. Were it
        // left open, the end of the child would not show as a closed socket, and a crash would be
        // noticed only at the deadline.
        Descriptor theirs(ends[1]);
        child = startCompiler(theirs.fd);
    }
    if (child < 0) {
        messages = std::string("error: the compiler's process could not be started (") + kCompilerProgram +
                   " beside the programs)\n";
        return false;
    }
    // The fields go in the order d3dxServeShaderCompile reads them. The child takes the whole
    // request before it sends anything, so writing it in one go cannot leave both sides waiting on
    // a full socket.
    std::string request;
    appendU32(request, kCompileRequestMagic);
    appendU32(request, pixel ? 1 : 0);
    appendText(request, source);
    appendText(request, entryPoint != nullptr ? entryPoint : "main");
    uint32_t count = 0;
    // The macros are counted first because the count goes in front of them; the null name that
    // ends the list is not sent.
    for (const D3DXMACRO* define = defines; define != nullptr && define->Name != nullptr; ++define)
        ++count;
    appendU32(request, count);
    for (uint32_t i = 0; i < count; ++i) {
        appendText(request, defines[i].Name);
        appendText(request, defines[i].Definition != nullptr ? defines[i].Definition : "");
    }
    // Tells the child whether a handler exists, so that an #include without one is reported there
    // with its own message.
    appendU32(request, include != nullptr ? 1 : 0);
    // Rounded up to whole seconds: a limit of 2.5 becomes 3, and the child sets its alarm one
    // second later, at 4. This side's deadline thus comes first, and the child's alarm is a
    // fallback.
    appendU32(request, uint32_t(std::chrono::ceil<std::chrono::seconds>(limit).count()));

    Channel channel(mine.fd, start + limit, stop);
    bool answered = false;
    bool done = false;
    if (channel.write(request)) {
        for (;;) {
            char kind = 0;
            if (!channel.read(&kind, 1))
                break;
            // After a failed answer kind is still the include frame, so the test below ends the
            // loop.
            if (kind == kIncludeFrame && answerInclude(channel, include))
                continue;
            if (kind != kResultFrame)
                break;
            std::string bytes;
            // kind is used again for the success byte. answered means that a whole result came,
            // done that the compile in it succeeded: a source with errors gives answered but not
            // done, and keeps its messages.
            answered = channel.read(&kind, 1) && channel.text(messages, kMaxCompileAnswer) &&
                       channel.text(bytes, kMaxCompileAnswer);
            done = answered && kind == '\1';
            code.assign(bytes.begin(), bytes.end());
            break;
        }
    }
    // The child may still be at work, for instance after a timeout, and the wait below has no
    // limit of its own. Its pid cannot belong to another process yet, since it has not been waited
    // for.
    if (!answered)
        kill(child, SIGKILL);
    int status = 0;
    // The child has to be waited for or it would stay as a zombie. A signal can interrupt the
    // call, which is then repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered) {
        // A half-read answer may have left bytes in code and messages; both are replaced so that
        // no part of it gets out.
        code.clear();
        messages = channel.stopped()    ? "error: the compile was stopped\n"
                   : channel.timedOut() ? "error: the compile took longer than the time limit\n"
                                        : "error: the HLSL compiler stopped on this source\n";
        return false;
    }
    return done;
}

// The compiler program's side of an include: each file asked of the caller over the channel.
class ChannelInclude final : public ID3DXInclude {
public:
    ChannelInclude(Channel& channel, int out) : channel_(channel), out_(out) {}
    // Sends the request on one descriptor and reads the reply from the other, the channel the
    // compile request came on. Should either fail, the two sides are out of step and no result
    // could be sent, so the process ends; compileIsolated sees the closed socket and reports the
    // compile as failed.
    HRESULT Open(D3DXINCLUDE_TYPE type, const char* name, const void*, const void** data, uint32_t* bytes) override
    {
        std::string request(1, kIncludeFrame);
        appendU32(request, type);
        appendText(request, name);
        // No deadline is needed here, as the alarm set in d3dxServeShaderCompile bounds the whole
        // process.
        Channel out(out_, std::chrono::steady_clock::time_point::max());
        char answer = 0;
        if (!out.write(request) || !channel_.read(&answer, 1))
            _exit(1);
        if (answer == '\2') {
            // Only the length, which passes every budget: the includer closes it unread.
            if (!channel_.u32(*bytes))
                _exit(1);
            *data = kTooLong;
            return D3D_OK;
        }
        // The answer for a file that the caller's handler did not open; HandlerIncluder turns the
        // failure into its message.
        if (answer != '\1')
            return E_FAIL;
        // The string lives on the heap by itself, so its characters stay in place when open_
        // grows. Short strings keep their characters inside the object, and moving those would
        // break the pointer given out.
        auto text = std::make_unique<std::string>();
        if (!channel_.text(*text, kD3DXMaxShaderSource))
            _exit(1);
        *data = text->data();
        *bytes = uint32_t(text->size());
        open_.push_back(std::move(text));
        return D3D_OK;
    }
    HRESULT Close(const void* data) override
    {
        // The text is found by the pointer Open gave out and is freed here, so that pointer must
        // not be used afterwards. A pointer that is not in the list changes nothing.
        std::erase_if(open_, [&](const auto& text) { return text->data() == data; });
        return D3D_OK;
    }

private:
    // Serves as a non-null address, since HandlerIncluder treats null data as a failed open and
    // would then not report the size limit.
    static constexpr const char* kTooLong = "";
    Channel& channel_;
    int out_;
    std::vector<std::unique_ptr<std::string>> open_;
};

// A texture function (float4 f(float2|float3 position : POSITION[, size : PSIZE]) : COLOR) runs as the pixel
// program of this entry, which hands it the texel's position and size from its first two coordinates.
constexpr const char* kTextureFillEntry = "d3dx_texture_fill";

// The HLSL of the text (an effect's, without what only the effect reader takes) with that entry calling the
// function; false when the text defines no such function.
bool wrapTextureFunction(std::string_view source, std::string_view function, std::string& wrapped)
{
    // A source that reads as an effect is replaced by its outlined HLSL; one that does not is used
    // as it is, and the reader's error is dropped because plain HLSL is welcome here too.
    D3DXEffectOutline outline;
    std::string unused;
    const std::string hlsl = d3dxReadEffect(source, outline, unused) ? outline.hlsl : std::string(source);
    int parameters = -1;
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Goes through the places where the name occurs until one is a definition. A call such as
    // "f(x);" is followed by neither ':' nor '{' and is passed over.
    for (size_t at = hlsl.find(function); at != std::string::npos && parameters < 0;
         at = hlsl.find(function, at + 1)) {
        const size_t after = at + function.size();
        // The name must stand as a whole word: "fill" is not found in "refill" or "fill2".
        if ((at > 0 && word(hlsl[at - 1])) || (after < hlsl.size() && word(hlsl[after])))
            continue;
        size_t open = hlsl.find_first_not_of(" \t\r\n", after);
        if (open == std::string::npos || hlsl[open] != '(')
            continue;
        int depth = 0;
        int commas = 0;
        bool any = false;
        size_t close = open;
        for (; close < hlsl.size(); ++close) {
            const char c = hlsl[close];
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (depth == 0)
                break;
            // Only commas directly in the parameter list count, not those in inner parentheses.
            // "(float2 p : POSITION, float2 s : PSIZE)" has one, which makes 2 parameters. any
            // tells an empty list, 0 parameters, from a list of one.
            commas += c == ',' && depth == 1 ? 1 : 0;
            any = any || (close > open && !std::isspace(static_cast<unsigned char>(c)));
        }
        const size_t next = hlsl.find_first_not_of(" \t\r\n", close + 1);
        // A definition: the parameter list is followed by its semantic or its body.
        if (close < hlsl.size() && next != std::string::npos && (hlsl[next] == ':' || hlsl[next] == '{'))
            parameters = any ? commas + 1 : 0;
    }
    // -1 means that no definition was found. More than two parameters are refused because the
    // entry has just the position and the size to pass on.
    if (parameters < 0 || parameters > 2)
        return false;
    const std::string arguments = parameters == 0 ? "" : parameters == 1 ? "position" : "position, size";
    // The entry is added after the text, so the function is already declared when it is called.
    // Both arguments are float4, and HLSL cuts them down to the float2 or float3 that the function
    // takes.
    wrapped = hlsl + "\nfloat4 " + kTextureFillEntry +
              "(float4 position : TEXCOORD0, float4 size : TEXCOORD1) : COLOR\n{\n    return " +
              std::string(function) + "(" + arguments + ");\n}\n";
    return true;
}

// The common path of all the compile and assemble calls. code, errors and table may each be null.
// On failure errors receives the text and the others stay null; on success errors may still
// receive warnings.
HRESULT compile(std::string_view source, const D3DXMACRO* defines, ID3DXInclude* include, const char* entryPoint,
                const char* profile, ID3DXBuffer** code, ID3DXBuffer** errors, ID3DXConstantTable** table,
                D3DXCompileBounds* bounds)
{
    if (code != nullptr)
        *code = nullptr;
    if (errors != nullptr)
        *errors = nullptr;
    if (table != nullptr)
        *table = nullptr;
    const auto fail = [&](const std::string& text) {
        handOutText(text, errors);
        return D3DXERR_INVALIDDATA;
    };
    if (source.size() > kD3DXMaxShaderSource)
        return fail("error: the source of " + std::to_string(source.size()) + " bytes passes the limit of " +
                    std::to_string(kD3DXMaxShaderSource) + " bytes\n");
    // Only the start of the profile counts, so ps_2_0 and ps_3_0 compile alike. A null profile
    // becomes an empty text and fails as unknown.
    const std::string_view kind = profile != nullptr ? std::string_view(profile) : std::string_view();
    const bool texture = kind.starts_with("tx_");
    const bool pixel = kind.starts_with("ps_") || texture;
    if (!pixel && !kind.starts_with("vs_"))
        return fail("error: unknown profile " + std::string(kind) + "\n");
    std::string wrapped;
    if (texture) {
        if (entryPoint == nullptr || !wrapTextureFunction(source, entryPoint, wrapped))
            return fail(std::string("error: texture function ") + (entryPoint ? entryPoint : "") + " not found\n");
        // source is a view, so wrapped has to live until the compile is done; it is therefore
        // declared outside this block.
        source = wrapped;
        entryPoint = kTextureFillEntry;
    }
    std::string messages;
    std::vector<uint8_t> bytes;
    const bool compiled = compileIsolated(source, defines, include, entryPoint, pixel, messages, bytes, bounds);
    // Code shorter than the 8-byte header could not be read as a program, so it counts as a
    // failure even when the compile reported success.
    if (!compiled || bytes.size() < 8)
        return fail(messages.empty() ? std::string("error: no code\n") : messages);
    if (!messages.empty())
        handOutText(messages, errors);
    // The table must be made before the bytes are moved into the code buffer. It takes its own
    // copy of them, so the buffer and the table can be released in either order.
    if (table != nullptr)
        D3DXGetShaderConstantTable(reinterpret_cast<const uint32_t*>(bytes.data()), table);
    handOut(std::move(bytes), code);
    return D3D_OK;
}

// The registers of the table's stage, written through a shadow of the block, so that constants packed in one
// register keep each other.
class ConstantTable final : public ID3DXConstantTable {
public:
    // The maps, topLevel_ and children_ hold pointers into program_ and its names, so they are
    // filled after the program has been moved in, and the list of constants must not change later.
    // shadow_ is sized from program_, which works because program_ is declared before it. The 4
    // extra floats leave room for whole registers: a block of 20 bytes gives 5 + 4 = 9 floats,
    // enough for registers 0 and 1.
    explicit ConstantTable(D3DXProgram program, std::vector<uint8_t> code)
        : program_(std::move(program)), code_(std::move(code)),
          shadow_(std::max<size_t>(program_.blockBytes, 16) / 4 + 4, 0.0f)
    {
        children_.resize(program_.constants.size());
        for (size_t i = 0; i < program_.constants.size(); ++i) {
            const D3DXProgramConstant& c = program_.constants[i];
            // The handle given out for a constant is the address of its name, and this map
            // compares addresses, not text. If two constants share a name, byName_ keeps the
            // first.
            byHandle_.emplace(c.name.c_str(), &c);
            byName_.emplace(c.name, &c);
            // A member by its own name, an element by its array's.
            std::string_view label = c.name;
            if (label.ends_with(']'))
                label = label.substr(0, label.rfind('['));
            // The label is the last part of the path: "lights[1].color" gives "color", and
            // "outer.items[2]" first loses its index and then gives "items".
            const size_t dot = label.rfind('.');
            labels_.emplace_back(dot == std::string_view::npos ? label : label.substr(dot + 1));
            // The parent index is in range because d3dxReadProgram takes only parents that stand
            // before their members. Children keep the order of the list, so the index in
            // GetConstant follows the declaration.
            if (c.parent < 0)
                topLevel_.push_back(&c);
            else
                children_[size_t(c.parent)].push_back(&c);
        }
    }
    HRESULT QueryInterface(REFIID iid, void** object) override { return comQuerySingle(this, iid, kBufferIid, object); }
    COM_REFERENCE_COUNT();
    void* GetBufferPointer() override { return code_.data(); }
    uint32_t GetBufferSize() override { return uint32_t(code_.size()); }

    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override
    {
        if (desc == nullptr)
            return D3DERR_INVALIDCALL;
        *desc = {"Telvora HLSL", program_.pixel ? 0xFFFF0300u : 0xFFFE0300u, uint32_t(topLevel_.size())};
        return D3D_OK;
    }
    // Either out pointer may be null. The name in the description points into this table and lives
    // as long as it does.
    HRESULT GetConstantDesc(D3DXHANDLE handle, D3DXCONSTANT_DESC* desc, uint32_t* count) override
    {
        const D3DXProgramConstant* c = find(handle);
        if (c == nullptr)
            return D3DERR_INVALIDCALL;
        if (desc != nullptr) {
            // An array of structures has its elements as children, so the member count is taken
            // from the first element. An array of 3 structures with 2 members each reports 2, not
            // 3.
            const size_t members = c->parameterClass != D3DXPC_STRUCT ? 0
                                   : c->elements > 1 && !children(*c).empty()
                                       ? children(*children(*c).front()).size()
                                       : children(*c).size();
            *desc = {labels_[size_t(c - program_.constants.data())].c_str(), c->registerSet,
                     c->registerIndex, c->registerCount, c->parameterClass, c->type, c->rows, c->columns,
                     c->elements, uint32_t(members), c->bytes, nullptr};
        }
        if (count != nullptr)
            *count = 1;
        return D3D_OK;
    }
    // Anything that is not a sampler gives the largest uint32_t, as register 0 is a real answer.
    uint32_t GetSamplerIndex(D3DXHANDLE handle) override
    {
        const D3DXProgramConstant* c = find(handle);
        return c != nullptr && c->registerSet == D3DXRS_SAMPLER ? c->registerIndex : uint32_t(-1);
    }
    D3DXHANDLE GetConstant(D3DXHANDLE parent, uint32_t index) override
    {
        // Without a parent the index runs over the top-level constants, the same ones GetDesc
        // counts.
        if (parent == nullptr)
            return index < topLevel_.size() ? topLevel_[index]->name.c_str() : nullptr;
        const D3DXProgramConstant* c = find(parent);
        // An array of structures has no members of its own: the caller takes an element through
        // GetConstantElement first and then asks that for its members.
        if (c == nullptr || c->parameterClass != D3DXPC_STRUCT || c->elements > 1)
            return nullptr;
        const std::vector<const D3DXProgramConstant*>& members = children(*c);
        return index < members.size() ? members[index]->name.c_str() : nullptr;
    }
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) override
    {
        if (name == nullptr)
            return nullptr;
        if (parent == nullptr) {
            // Names are stored as full paths, so without a parent "light.color" finds the member
            // directly.
            const auto found = byName_.find(std::string_view(name));
            return found != byName_.end() ? found->second->name.c_str() : nullptr;
        }
        const D3DXProgramConstant* c = find(parent);
        if (c == nullptr || c->parameterClass != D3DXPC_STRUCT || c->elements > 1)
            return nullptr;
        const auto found = byName_.find(c->name + "." + name);
        return found != byName_.end() ? found->second->name.c_str() : nullptr;
    }
    D3DXHANDLE GetConstantElement(D3DXHANDLE handle, uint32_t index) override
    {
        // Elements have entries of their own only for arrays of structures. For an array of plain
        // values this returns null, and the array is set as a whole.
        const D3DXProgramConstant* c = find(handle);
        if (c == nullptr || c->parameterClass != D3DXPC_STRUCT || c->elements < 2)
            return nullptr;
        const std::vector<const D3DXProgramConstant*>& elements = children(*c);
        return index < elements.size() ? elements[index]->name.c_str() : nullptr;
    }
    HRESULT SetDefaults(IDirect3DDevice9*) override { return D3D_OK; }
    HRESULT SetValue(IDirect3DDevice9* device, D3DXHANDLE handle, const void* data, uint32_t bytes) override
    {
        const D3DXProgramConstant* c = find(handle);
        if (c == nullptr || data == nullptr || c->registerSet != D3DXRS_FLOAT4)
            return D3DERR_INVALIDCALL;
        // Takes the smaller of the given size and the constant's own, in whole floats: 10 bytes of
        // data for a float4 set 2 of them. The copy also frees the caller from any alignment.
        std::vector<float> values(std::min(bytes, c->bytes) / 4);
        std::memcpy(values.data(), data, values.size() * 4);
        return write(device, *c, values.data(), uint32_t(values.size()));
    }
    HRESULT SetBool(IDirect3DDevice9* device, D3DXHANDLE handle, int32_t value) override
    {
        // Any non-zero value is set as 1.0.
        return SetFloat(device, handle, value != 0 ? 1.0f : 0.0f);
    }
    HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE handle, int32_t value) override
    {
        return SetFloat(device, handle, float(value));
    }
    HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE handle, float value) override
    {
        return SetFloatArray(device, handle, &value, 1);
    }
    HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE handle, const float* data, uint32_t count) override
    {
        const D3DXProgramConstant* c = find(handle);
        // A count of 0 is allowed with null data: the registers are then sent again as they stand.
        if (c == nullptr || (data == nullptr && count != 0) || c->registerSet != D3DXRS_FLOAT4)
            return D3DERR_INVALIDCALL;
        return write(device, *c, data, count);
    }
    HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE handle, const float* vector4) override
    {
        const D3DXProgramConstant* c = find(handle);
        if (c == nullptr || vector4 == nullptr)
            return D3DERR_INVALIDCALL;
        // Limits the vector to the constant's own components, so a float3 takes 3 floats and
        // leaves the fourth, where another constant may be packed. Samplers are refused in
        // SetFloatArray.
        return SetFloatArray(device, handle, vector4, std::min(4u, c->columns * c->rows));
    }
    HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DMATRIX* matrix) override
    {
        const D3DXProgramConstant* c = find(handle);
        if (c == nullptr || matrix == nullptr || c->registerSet != D3DXRS_FLOAT4)
            return D3DERR_INVALIDCALL;
        float values[16];
        // The source is laid out row by row. For a constant kept by columns it is transposed, so
        // that each register receives one column; kept by rows, it is copied as it is.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                values[r * 4 + k] = c->parameterClass == D3DXPC_MATRIX_COLUMNS ? matrix->m[k][r] : matrix->m[r][k];
        // Cuts off the registers the constant does not have: a matrix that takes 3 registers gets
        // 12 of the 16 floats.
        return write(device, *c, values, std::min(16u, c->registerCount * 4));
    }

private:
    // c must be an entry of program_.constants and not a copy, since its index comes from its
    // address.
    const std::vector<const D3DXProgramConstant*>& children(const D3DXProgramConstant& c) const
    {
        return children_[size_t(&c - program_.constants.data())];
    }
    // Handles first, then names.
    const D3DXProgramConstant* find(D3DXHANDLE handle) const
    {
        if (handle == nullptr)
            return nullptr;
        // A handle is tried by address before it is read as text, so a plain name works wherever a
        // handle does. The second step also resolves a handle from another table if this one has a
        // constant of the same name.
        if (const auto found = byHandle_.find(handle); found != byHandle_.end())
            return found->second;
        const auto named = byName_.find(std::string_view(handle));
        return named != byName_.end() ? named->second : nullptr;
    }
    // Values go in order, the elements of an array of values (not matrices) each from its own place; then
    // the constant's registers are sent.
    HRESULT write(IDirect3DDevice9* device, const D3DXProgramConstant& c, const float* values, uint32_t count)
    {
        if (device == nullptr)
            return D3DERR_INVALIDCALL;
        // Both are counted in floats. A float at offset 20 has first = 5; its one register holds 4
        // floats, of which the one before it is taken off, so room is 3.
        const size_t first = c.offset / 4;
        const size_t room = size_t(c.registerCount) * 4 - c.offset % 16 / 4;
        const bool matrix = c.parameterClass == D3DXPC_MATRIX_ROWS || c.parameterClass == D3DXPC_MATRIX_COLUMNS;
        const uint32_t perElement = std::max(1u, c.rows * c.columns);
        // Values are spread when an element takes less than its stride. For float a[4] with stride
        // 16, value 2 goes to 2 * 4 + 0 = 8; for a float3 array, value 4 goes to 1 * 4 + 1 = 5.
        // Without this the values would run together into the gaps.
        const bool spread = c.elements > 1 && !matrix && c.stride >= perElement * 4;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = spread ? size_t(i / perElement) * (c.stride / 4) + i % perElement : i;
            // Values past the constant's registers or the shadow are dropped without an error, so
            // too large a count cannot overwrite the constants that follow.
            if (at >= room || first + at >= shadow_.size())
                break;
            shadow_[first + at] = values[i];
        }
        // Whole registers are sent from the shadow. With one float at offset 0 and another at 4,
        // setting the second sends register 0 with the first as it was last set.
        const float* registers = shadow_.data() + size_t(c.registerIndex) * 4;
        return program_.pixel ? device->SetPixelShaderConstantF(c.registerIndex, registers, c.registerCount)
                              : device->SetVertexShaderConstantF(c.registerIndex, registers, c.registerCount);
    }

    D3DXProgram program_;
    std::vector<uint8_t> code_;
    std::vector<float> shadow_;
    std::unordered_map<const char*, const D3DXProgramConstant*> byHandle_;
    std::unordered_map<std::string_view, const D3DXProgramConstant*> byName_;
    std::vector<const D3DXProgramConstant*> topLevel_;
    std::vector<std::string> labels_;
    // Per constant, its members or elements.
    std::vector<std::vector<const D3DXProgramConstant*>> children_;
};

bool readText(const wchar_t* path, ID3DXInclude* include, std::string& text, std::string& errors)
{
    // Without a path there is nothing to name in a message, so errors stays empty.
    if (path == nullptr)
        return false;
    if (include != nullptr) {
        const std::string name = stdWideToUtf8(path);
        const void* data = nullptr;
        uint32_t bytes = 0;
        if (FAILED(include->Open(D3DXINC_LOCAL, name.c_str(), nullptr, &data, &bytes)) || data == nullptr) {
            errors = "error: " + name + " not opened\n";
            return false;
        }
        // One byte more than the limit is kept, so a text that is too long still fails the size
        // check later and is not cut off and compiled. It is copied because it has to be closed
        // before the return.
        text.assign(static_cast<const char*>(data), std::min<size_t>(bytes, kD3DXMaxShaderSource + 1));
        include->Close(data);
        return true;
    }
    return d3dxReadSourceFile(path, text, errors);
}

}  // namespace

bool d3dxReadSourceFile(const wchar_t* path, std::string& text, std::string& errors)
{
    const std::string name = stdWideToUtf8(path);
    PosixFile file;
    if (!file.openRead(name)) {
        const int error = file.error();
        errors = "error: " + name + " not opened (" + (error == EINVAL ? "not a regular file" : errnoText(error)) +
                 ")\n";
        return false;
    }
    // Room for one byte past the limit: the callers' size check then catches a file that is too
    // long, without the rest of it being read.
    text.resize(kD3DXMaxShaderSource + 1);
    size_t got = 0;
    // A read may return fewer bytes than asked for, so it goes on until the end of the file or the
    // end of the room. The text is cut to what was read afterwards.
    while (got < text.size()) {
        const int64_t read = file.read(text.data() + got, text.size() - got);
        if (read < 0) {
            errors = "error: " + name + " not read (" + errnoText(file.error()) + ")\n";
            return false;
        }
        if (read == 0)
            break;
        got += size_t(read);
    }
    text.resize(got);
    return true;
}

// The new buffer is filled with zeros.
HRESULT D3DXCreateBuffer(uint32_t size, ID3DXBuffer** buffer)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = new D3DXBuffer(std::vector<uint8_t>(size));
    return D3D_OK;
}

// The child's side of compileIsolated: reads one request, compiles it and sends one result.
// Returns 0 when the result was sent, even if the source had errors, since the success byte tells
// that. 1 means it could not be sent, 2 that the request was cut off or malformed.
int d3dxServeShaderCompile(int in, int out)
{
    const auto never = std::chrono::steady_clock::time_point::max();
    Channel request(in, never);
    uint32_t magic = 0;
    uint32_t pixel = 0;
    uint32_t count = 0;
    uint32_t hasInclude = 0;
    uint32_t seconds = 0;
    std::string source;
    std::string entry;
    // The magic word is checked first, and the lengths and the macro count are checked before
    // memory is taken for them.
    if (!request.u32(magic) || magic != kCompileRequestMagic || !request.u32(pixel) ||
        !request.text(source, kD3DXMaxShaderSource) || !request.text(entry, 4096) || !request.u32(count) ||
        count > 4096)
        return 2;
    // Name and definition lie side by side, macro i at 2i and 2i + 1. The list gets its full size
    // here because the macros below point into its strings.
    std::vector<std::string> texts(size_t(count) * 2);
    for (std::string& text : texts)
        if (!request.text(text, kD3DXMaxShaderSource))
            return 2;
    if (!request.u32(hasInclude) || !request.u32(seconds))
        return 2;
    // The caller kills a compile past its limit; this one stops by itself should the caller be gone.
    alarm(seconds + 1);
    std::vector<D3DXMACRO> defines;
    for (size_t i = 0; i < texts.size(); i += 2)
        defines.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    // The null name ends the list, as compileHere looks for it and gets no count.
    defines.push_back({nullptr, nullptr});
    ChannelInclude include(request, out);
    // glslang needs this once per process before its first shader.
    glslang::InitializeProcess();
    std::string messages;
    std::vector<uint8_t> code;
    // Without a handler on the caller's side a null pointer is passed, so HandlerIncluder refuses
    // an #include here without asking over the channel.
    const bool done = compileHere(source, defines.data(), hasInclude != 0 ? &include : nullptr, entry.c_str(),
                                  pixel != 0, messages, code);
    // The whole answer is one write after the compile, in the order compileIsolated reads it: the
    // frame's kind, the success byte, the messages and the code.
    std::string answer(1, kResultFrame);
    answer += done ? '\1' : '\0';
    appendText(answer, messages);
    appendText(answer, std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
    return Channel(out, never).write(answer) ? 0 : 1;
}

// The unnamed parameter, the compile flags, has no effect. source is read by its length and needs
// no terminator. bounds may be null, which leaves just the fixed time limit.
HRESULT D3DXCompileShader(const char* source, uint32_t length, const D3DXMACRO* defines, ID3DXInclude* include,
                          const char* entryPoint, const char* profile, uint32_t, ID3DXBuffer** code,
                          ID3DXBuffer** errors, ID3DXConstantTable** table, D3DXCompileBounds* bounds)
{
    if (source == nullptr)
        return D3DERR_INVALIDCALL;
    return compile(std::string_view(source, length), defines, include, entryPoint, profile, code, errors, table,
                   bounds);
}

HRESULT D3DXCompileShaderFromFileW(const wchar_t* path, const D3DXMACRO* defines, ID3DXInclude* include,
                                   const char* entryPoint, const char* profile, uint32_t flags, ID3DXBuffer** code,
                                   ID3DXBuffer** errors, ID3DXConstantTable** table, D3DXCompileBounds* bounds)
{
    std::string text;
    std::string failure;
    // A handler passed as include opens the file itself too, not just what the file includes.
    if (!readText(path, include, text, failure)) {
        handOutText(failure, errors);
        return E_FAIL;
    }
    return D3DXCompileShader(text.data(), uint32_t(text.size()), defines, include, entryPoint, profile, flags, code,
                             errors, table, bounds);
}

// The macros, the include handler and the flags are taken but not used: the rewritten HLSL is
// compiled with neither macros nor includes, and under the fixed time limit alone.
HRESULT D3DXAssembleShader(const char* source, uint32_t length, const D3DXMACRO*, ID3DXInclude*, uint32_t,
                           ID3DXBuffer** code, ID3DXBuffer** errors)
{
    if (code != nullptr)
        *code = nullptr;
    if (errors != nullptr)
        *errors = nullptr;
    if (source == nullptr)
        return D3DERR_INVALIDCALL;
    // Checked here so that an oversized source is not rewritten first; compile checks the
    // rewritten text against the same limit again.
    if (length > kD3DXMaxShaderSource) {
        handOutText("error: the source of " + std::to_string(length) + " bytes passes the limit of " +
                        std::to_string(kD3DXMaxShaderSource) + " bytes\n",
                    errors);
        return D3DXERR_INVALIDDATA;
    }
    // The assembly runs as the HLSL it is rewritten into.
    D3DXAssembly assembly;
    std::string failure;
    if (!d3dxAssemblyToHlsl(std::string_view(source, length), assembly, failure)) {
        handOutText(failure, errors);
        return D3DXERR_INVALIDDATA;
    }
    // assembly owns the text that compile views, so it has to stay alive until the call returns.
    return compile(assembly.hlsl, nullptr, nullptr, "main", assembly.pixel ? "ps_3_0" : "vs_3_0", code, errors,
                   nullptr, nullptr);
}

HRESULT D3DXAssembleShaderFromFileW(const wchar_t* path, const D3DXMACRO* defines, ID3DXInclude* include,
                                    uint32_t flags, ID3DXBuffer** code, ID3DXBuffer** errors)
{
    std::string text;
    std::string failure;
    if (!readText(path, include, text, failure)) {
        if (code != nullptr)
            *code = nullptr;
        handOutText(failure, errors);
        return E_FAIL;
    }
    return D3DXAssembleShader(text.data(), uint32_t(text.size()), defines, include, flags, code, errors);
}

// code comes without a size, so its second word is taken as the length in bytes: the caller must
// pass memory that holds at least that many. The table keeps its own copy and does not refer to
// code afterwards.
HRESULT D3DXGetShaderConstantTable(const uint32_t* code, ID3DXConstantTable** table)
{
    if (table == nullptr)
        return D3DERR_INVALIDCALL;
    *table = nullptr;
    D3DXProgram program;
    if (!d3dxReadProgram(code, program))
        return D3DXERR_INVALIDDATA;
    uint32_t size = 0;
    std::memcpy(&size, reinterpret_cast<const uint8_t*>(code) + 4, 4);
    const auto* bytes = reinterpret_cast<const uint8_t*>(code);
    *table = new ConstantTable(std::move(program), std::vector<uint8_t>(bytes, bytes + size));
    return D3D_OK;
}

// Unpacks what writeProgram wrote, stopping at the first field that does not fit in the stated
// length. On false, program may be partly filled and should not be used. At least 8 bytes are
// demanded since the header counts in the length, and the subtraction below would wrap otherwise.
bool d3dxReadProgram(const uint32_t* code, D3DXProgram& program)
{
    if (code == nullptr || code[0] != kProgramMagic || code[1] < 8)
        return false;
    ProgramReader in(reinterpret_cast<const uint8_t*>(code) + 8, code[1] - 8);
    uint32_t pixel = 0;
    uint32_t count = 0;
    if (!in.u32(pixel) || !in.text(program.glsl) || !in.text(program.block) || !in.u32(program.blockBytes) ||
        !in.u32(count))
        return false;
    program.pixel = pixel != 0;
    program.inputs.clear();
    // The count is not used to reserve memory: a count that is too high ends the loop at the first
    // failed read.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t packed = 0;
        if (!in.u32(packed))
            return false;
        // The casts keep the lowest byte after each shift, so 0x00080305 gives usage 5, index 3,
        // location 8 and components 0.
        program.inputs.push_back({uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16), uint8_t(packed >> 24)});
    }
    if (!in.u32(count))
        return false;
    program.constants.clear();
    for (uint32_t i = 0; i < count; ++i) {
        D3DXProgramConstant c;
        if (!in.text(c.name))
            return false;
        uint32_t parent = 0;
        for (uint32_t* field : {&c.registerSet, &c.registerIndex, &c.registerCount, &c.parameterClass, &c.type,
                                &c.rows, &c.columns, &c.elements, &c.bytes, &c.offset, &parent, &c.stride})
            if (!in.u32(*field))
                return false;
        // A parent comes before its members.
        c.parent = int32_t(parent);
        // -1 is a top-level constant. A parent at or after its member is refused, which gives
        // ConstantTable valid indexes and rules out circles.
        if (c.parent < -1 || c.parent >= int32_t(i))
            return false;
        program.constants.push_back(std::move(c));
    }
    return true;
}

// Both stages take their names from here, so a vertex output and a pixel input with the same usage
// and index match when the program is linked.
std::string d3dxVaryingName(uint32_t usage, uint32_t usageIndex)
{
    return "d3d_v" + std::to_string(usage) + "_" + std::to_string(usageIndex);
}

// The fixed places 0 to 15 for vertex inputs; no two semantics share one. COLOR1 gives 3 + 1 = 4
// and TEXCOORD7 gives 5 + 7 = 12, just below TANGENT at 13. -1 means that the semantic has no
// fixed place, and mapInterface then looks for a free one.
int d3dxInputLocation(uint32_t usage, uint32_t usageIndex)
{
    switch (usage) {
    case D3DDECLUSAGE_POSITION: return usageIndex == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return usageIndex == 0 ? 1 : -1;
    case D3DDECLUSAGE_NORMAL: return usageIndex == 0 ? 2 : -1;
    case D3DDECLUSAGE_COLOR: return usageIndex < 2 ? 3 + int(usageIndex) : -1;
    case D3DDECLUSAGE_TEXCOORD: return usageIndex < 8 ? 5 + int(usageIndex) : -1;
    case D3DDECLUSAGE_TANGENT: return usageIndex == 0 ? 13 : -1;
    case D3DDECLUSAGE_BINORMAL: return usageIndex == 0 ? 14 : -1;
    case D3DDECLUSAGE_BLENDINDICES: return usageIndex == 0 ? 15 : -1;
    default: return -1;
    }
}
