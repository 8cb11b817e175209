// Geometry drawing of the OpenGL render state: buffer bindings and client arrays, indexed draws, the
// immediate-mode drawing operations, the list of shell buffers with its pools, semantic matrices and the
// subdivided sphere.

#include <algorithm>
#include <cstring>

#include "device/opengl/GglRenderState.h"
#include "device/opengl/glRenderBuffer.h"
#include "traversal/GFvfVertexArray.h"

namespace {

// Client array kinds 0 to 7 and the state each enables.
constexpr GLenum kClientStates[8] = {GL_VERTEX_ARRAY,
                                     GL_VERTEX_WEIGHT_ARRAY_EXT,
                                     GL_NORMAL_ARRAY,
                                     GL_COLOR_ARRAY,
                                     GL_SECONDARY_COLOR_ARRAY_EXT,
                                     GL_FOG_COORDINATE_ARRAY_EXT,
                                     GL_VERTEX_ARRAY,
                                     GL_VERTEX_ARRAY};

// Bits 8 to 23 of a client array mask stand for texture coordinate arrays, and bits 0 to 7 for the
// entries of kClientStates.
constexpr int32_t kTexCoordKinds = 16;
// Lies past bit 31, so it has no place in a 32-bit array mask; enableClientArray handles it apart
// and gives back 0.
constexpr int32_t kEdgeFlagKind = 33;
// Deeper spheres would be millions of triangles.
constexpr int32_t kMaxSphereDepth = 8;

// Together with kIcosahedronZ this makes each corner a unit vector: 0.525731² + 0.850651² is about
// 1. subdivideTriangle relies on that when it uses a corner as its own normal.
constexpr float kIcosahedronX = 0.525731f;
constexpr float kIcosahedronZ = 0.850651f;
constexpr Point3<float> kIcosahedronVertices[12] = {
    {-kIcosahedronX, 0.0f, kIcosahedronZ}, {kIcosahedronX, 0.0f, kIcosahedronZ},
    {-kIcosahedronX, 0.0f, -kIcosahedronZ}, {kIcosahedronX, 0.0f, -kIcosahedronZ},
    {0.0f, kIcosahedronZ, kIcosahedronX},  {0.0f, kIcosahedronZ, -kIcosahedronX},
    {0.0f, -kIcosahedronZ, kIcosahedronX}, {0.0f, -kIcosahedronZ, -kIcosahedronX},
    {kIcosahedronZ, kIcosahedronX, 0.0f},  {-kIcosahedronZ, kIcosahedronX, 0.0f},
    {kIcosahedronZ, -kIcosahedronX, 0.0f}, {-kIcosahedronZ, -kIcosahedronX, 0.0f},
};
// Count-prefixed face records.
constexpr int32_t kIcosahedronFaces[20][4] = {
    {3, 0, 4, 1},  {3, 0, 9, 4},  {3, 9, 5, 4},  {3, 4, 5, 8},  {3, 4, 8, 1},  {3, 8, 10, 1}, {3, 8, 3, 10},
    {3, 5, 3, 8},  {3, 5, 2, 3},  {3, 2, 7, 3},  {3, 7, 10, 3}, {3, 7, 6, 10}, {3, 7, 11, 6}, {3, 11, 0, 6},
    {3, 0, 1, 6},  {3, 6, 1, 10}, {3, 9, 0, 11}, {3, 9, 11, 2}, {3, 9, 2, 5},  {3, 7, 2, 11},
};

// Lighting off while a helper line drawing lasts, back on afterwards when it was on.
class UnlitScope {
public:
    // The held lighting flag is read once here and never written, so it describes the device again
    // as soon as the scope ends.
    explicit UnlitScope(GglRenderState& gl) : gl_(gl), wasLit_(gl.lighting)
    {
        if (wasLit_)
            gl_.glDisable(GL_LIGHTING);
    }
    // A copy would switch lighting back on when the first of the two ends, while the other is
    // still drawing.
    UnlitScope(const UnlitScope&) = delete;
    UnlitScope& operator=(const UnlitScope&) = delete;
    ~UnlitScope()
    {
        if (wasLit_)
            gl_.glEnable(GL_LIGHTING);
    }

private:
    GglRenderState& gl_;
    bool wasLit_;
};

// Every index refers to a vertex of the array; GL would read outside it otherwise.
bool indicesWithin(const int32_t* indices, int32_t count, int32_t vertexCount)
{
    // An empty list passes, so callers check the count themselves.
    for (int32_t i = 0; i < count; ++i) {
        if (indices[i] < 0 || indices[i] >= vertexCount)
            return false;
    }
    return true;
}

}  // namespace

// Buffers and arrays.

bool GglRenderState::bindArrayBuffer(GLuint name)
{
    // The held name stands in for asking GL, so a binding made without going through here would
    // leave it stale. False means the buffer was already bound and no GL call was made.
    if (name == boundArrayBuffer)
        return false;
    if (glBindBufferARB != nullptr)
        glBindBufferARB(GL_ARRAY_BUFFER, name);
    else if (glBindBuffer != nullptr)
        glBindBuffer(GL_ARRAY_BUFFER, name);
    boundArrayBuffer = name;
    return true;
}

bool GglRenderState::bindElementBuffer(GLuint name)
{
    if (name == boundElementBuffer)
        return false;
    if (glBindBufferARB != nullptr)
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, name);
    else if (glBindBuffer != nullptr)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    boundElementBuffer = name;
    return true;
}

void GglRenderState::deleteBuffer(GLuint name)
{
    if (name == 0)
        return;
    if (glDeleteBuffersARB != nullptr)
        glDeleteBuffersARB(1, &name);
    else if (glDeleteBuffers != nullptr)
        glDeleteBuffers(1, &name);
    // GL drops the binding of a deleted buffer, and the held name has to follow. Otherwise a new
    // buffer given the same name would look already bound and the bind would be skipped.
    if (boundArrayBuffer == name)
        boundArrayBuffer = 0;
    if (boundElementBuffer == name)
        boundElementBuffer = 0;
}

// Points GL at one array and enables it. The result is the bit of the kind, to be collected for
// disableClientArrays, or 0 when nothing was enabled. GL takes the pointer together with the array
// buffer bound at this moment: an offset into it, or a client address when none is bound. The
// right buffer must therefore be bound first.
uint32_t GglRenderState::enableClientArray(int32_t kind, GLint size, GLenum type, GLsizei stride,
                                           const void* pointer)
{
    switch (kind) {
    case kArrayVertices:
        glVertexPointer(size, type, stride, pointer);
        break;
    case 1:
        if (glVertexWeightPointerEXT == nullptr)
            return 0;
        glVertexWeightPointerEXT(size, type, stride, pointer);
        break;
    case kArrayNormals:
        glNormalPointer(type, stride, pointer);
        break;
    case kArrayColors:
        glColorPointer(size, type, stride, pointer);
        break;
    case 4:
        // A missing extension leaves the array out of the mask instead of failing, and the draw
        // goes on without it.
        if (!hasSecondaryColor || glSecondaryColorPointerEXT == nullptr)
            return 0;
        glSecondaryColorPointerEXT(size, type, stride, pointer);
        break;
    case 5:
        if (glFogCoordPointerEXT == nullptr)
            return 0;
        glFogCoordPointerEXT(type, stride, pointer);
        break;
    case kEdgeFlagKind:
        glEdgeFlagPointer(stride, pointer);
        return 0;
    default: {
        const int32_t unit = kind - kArrayTexCoords;
        // Without multi-texturing every unit would land on unit 0.
        if (unit < 0 || unit >= kTexCoordKinds || unit >= std::max(maxTextureUnits, 1))
            return 0;
        // The client unit stays on this one after the return. Callers put it back to unit 0 once
        // their arrays are set.
        glClientActiveTextureARB(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glTexCoordPointer(size, type, stride, pointer);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        return 1u << kind;
    }
    }
    // Reached only by the cases that break out of the switch; the texture coordinate kinds have
    // enabled their own state and returned.
    glEnableClientState(kClientStates[kind]);
    return 1u << kind;
}

// Works from the mask alone and leaves enabledClientArrays untouched, so a caller that disables
// the held arrays must also store the new mask.
void GglRenderState::disableClientArrays(uint32_t mask)
{
    bool unitChanged = false;
    for (int32_t bit = 0; bit < 8 + kTexCoordKinds; ++bit) {
        if ((mask & (1u << bit)) == 0)
            continue;
        if (bit < 8) {
            glDisableClientState(kClientStates[bit]);
            continue;
        }
        glClientActiveTextureARB(static_cast<GLenum>(GL_TEXTURE0 + bit - kArrayTexCoords));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        unitChanged = true;
    }
    // Texture coordinate calls elsewhere expect client unit 0; the switch is skipped when no
    // texture bit was set.
    if (unitChanged)
        glClientActiveTextureARB(GL_TEXTURE0);
}

// Replaces the whole set of enabled arrays with the described ones, all sharing one stride, and
// remembers the new mask.
uint32_t GglRenderState::setClientArrays(int32_t count, const GglArrayDescription* descriptions, GLsizei stride)
{
    // The old arrays go first: one that the new layout lacks would stay enabled, and GL would
    // still read through its old pointer.
    disableClientArrays(enabledClientArrays);
    uint32_t mask = 0;
    // Going backwards, the first description is applied last, so it wins when two name the same
    // kind.
    for (int32_t i = count - 1; i >= 0; --i) {
        const GglArrayDescription& description = descriptions[i];
        mask |= enableClientArray(description.kind, description.count, description.type, stride,
                                  description.pointer);
    }
    // Any bit above the low eight means a texture coordinate array moved the client unit.
    if ((mask & ~0xFFu) != 0)
        glClientActiveTextureARB(GL_TEXTURE0);
    enabledClientArrays = mask;
    return mask;
}

// The vertex buffer must be bound before this call, because the element offsets are handed over as
// pointers and have a meaning only inside a bound buffer.
uint32_t GglRenderState::setBufferArrays(const glRenderBuffer& buffer)
{
    GglArrayDescription descriptions[glRenderBuffer::kMaxElements];
    // Keeps the loop inside the fixed local array whatever count the buffer holds; a negative
    // count gives no arrays.
    const int32_t count = std::clamp(buffer.elementCount, 0, glRenderBuffer::kMaxElements);
    for (int32_t e = 0; e < count; ++e) {
        const glRenderBuffer::Element& element = buffer.elements[e];
        descriptions[e].count = element.components;
        descriptions[e].type = element.type;
        // With an array buffer bound, GL reads the pointer as a byte offset from the start of that
        // buffer.
        descriptions[e].pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(element.offset));
        descriptions[e].kind = element.usage;
    }
    return setClientArrays(count, descriptions, buffer.stride);
}

// Size of one vertex's share of an array: 3 components of GL_FLOAT give 12 bytes, 4 of
// GL_UNSIGNED_BYTE give 4. A type not listed gives 0.
int32_t GglRenderState::glArrayBytes(const GglArrayDescription& description)
{
    switch (description.type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return description.count;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2 * description.count;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return 4 * description.count;
    case GL_DOUBLE:
        return 8 * description.count;
    default:
        return 0;
    }
}

void GglRenderState::copyVertices(const GglArrayDescription& description, void* destination, int32_t stride,
                                  int32_t count, const Point3<float>* points)
{
    // The description's pointer is used as a byte offset into the destination, not as an address
    // of its own.
    auto* out = static_cast<uint8_t*>(destination) + reinterpret_cast<uintptr_t>(description.pointer);
    if (description.type == GL_FLOAT && description.count == 3) {
        // Tightly packed positions have the same layout as the source points, so a single copy
        // does. Any other stride goes point by point and leaves the bytes between positions as
        // they were.
        if (stride == 0 || stride == 12) {
            std::memcpy(out, points, static_cast<size_t>(count) * 12);
            return;
        }
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(out + static_cast<size_t>(i) * stride, &points[i], 12);
        return;
    }
    // Fewer than three components cut the point short, and a fourth is filled with 1. So (5, 6, 7)
    // becomes 5, 6 for two components and 5, 6, 7, 1 for four.
    const int32_t components = std::clamp(static_cast<int32_t>(description.count), 0, 4);
    // A stride of 0 means packed records: with two components each one starts 8 bytes after the
    // last.
    const int32_t step = stride != 0 ? stride : 4 * components;
    for (int32_t i = 0; i < count; ++i) {
        const float values[4] = {points[i].x, points[i].y, points[i].z, 1.0f};
        std::memcpy(out + static_cast<size_t>(i) * step, values, static_cast<size_t>(components) * 4);
    }
}

// The end is the highest index that may occur, inclusive, and the lowest is taken as 0. The range
// only helps the driver, so the plain glDrawElements fallback draws the same.
void GglRenderState::drawRangeElements(GLenum mode, GLuint end, GLsizei count, GLenum type, const void* indices)
{
    if (hasGL12 && glDrawRangeElements != nullptr)
        glDrawRangeElements(mode, 0, end, count, type, indices);
    else if (hasDrawRangeElements && drawRangeElementsEntry != nullptr)
        drawRangeElementsEntry(mode, 0, end, count, type, indices);
    else
        glDrawElements(mode, count, type, indices);
}

// Render buffers.

int32_t GglRenderState::addRenderBuffer(glRenderBuffer* buffer)
{
    // The list holds a reference of its own, apart from any the caller has.
    buffer->addRef();
    // An emptied slot is filled before the list grows, so the positions returned for other buffers
    // stay valid.
    for (size_t i = 0; i < renderBuffers.size(); ++i) {
        if (renderBuffers[i] == nullptr) {
            renderBuffers[i] = buffer;
            return static_cast<int32_t>(i);
        }
    }
    renderBuffers.push_back(buffer);
    return static_cast<int32_t>(renderBuffers.size() - 1);
}

// Looks for a buffer with this key whose two level lists both reach the wanted values, and stores
// the chosen level values in its selection. The result is not given an extra reference.
glRenderBuffer* GglRenderState::findRenderBuffer(int32_t key, int32_t a, int32_t b)
{
    // Takes the first level in list order that reaches the limit. With limits 10, 20 and 50, a
    // wanted 15 picks the level of 20, and 60 finds none. The levels must ascend for this to be
    // the closest fit.
    auto firstAtOrAbove = [](const std::vector<glRenderBuffer::Level>& levels, int32_t limit) {
        return std::find_if(levels.begin(), levels.end(),
                            [limit](const glRenderBuffer::Level& level) { return level.limit >= limit; });
    };
    for (GVertexBuffer* entry : renderBuffers) {
        // Empty slots fall out here too, since a dynamic_cast of null gives null.
        auto* buffer = dynamic_cast<glRenderBuffer*>(entry);
        if (buffer == nullptr || buffer->key != key)
            continue;
        const auto first = firstAtOrAbove(buffer->levels[0], a);
        if (first == buffer->levels[0].end())
            continue;
        buffer->selection[0] = first->value;
        const auto second = firstAtOrAbove(buffer->levels[1], b);
        if (second != buffer->levels[1].end()) {
            buffer->selection[1] = second->value;
            return buffer;
        }
    }
    return nullptr;
}

// Hands back the first pool of the same vertex layout that can take both ranges, with their places
// in vertexAt and indexAt. When none has room the result is null, and largest is the biggest
// matching pool, or null if there was none.
glRenderBuffer* GglRenderState::findPool(uint32_t attributeMask, int32_t vertexBytes, int32_t indexBytes,
                                         int32_t& vertexAt, int32_t& indexAt, const glRenderBuffer*& largest)
{
    largest = nullptr;
    for (GVertexBuffer* entry : renderBuffers) {
        auto* pool = dynamic_cast<glRenderBuffer*>(entry);
        if (pool == nullptr || !pool->isPool || pool->attributeMask != attributeMask || pool->vertexBuffer == 0)
            continue;
        // takeRanges is the test and the reservation in one, so a pool is returned as soon as it
        // succeeds.
        if (pool->takeRanges(vertexBytes, indexBytes, vertexAt, indexAt))
            return pool;
        if (largest == nullptr || pool->dataSize > largest->dataSize)
            largest = pool;
    }
    return nullptr;
}

// Cuts the buffers loose without deleting any GL name. They stay in the list, but with no render
// state fillDynamicBuffer and drawIndexedBuffer turn them away.
void GglRenderState::detachRenderBuffers()
{
    for (GVertexBuffer* entry : renderBuffers) {
        if (auto* buffer = dynamic_cast<glRenderBuffer*>(entry)) {
            buffer->renderState = nullptr;
            buffer->vertexBuffer = 0;
            buffer->elementBuffer = 0;
        }
    }
}

// Semantic matrices: the held and derived matrices of the abstract part; codes outside its groups (the
// texture matrices among them) give the identity.

const Matrix& GglRenderState::getSemanticMatrix(int32_t code)
{
    if (code >= kMatrixWorld && code < kMatrixViewProjection + 4) {
        if (const Matrix* matrix = getMatrix(code))
            return *matrix;
    }
    // One scratch matrix serves every fallback and is reset each time, since a holder of the
    // reference sees later changes to it. Copy the result if it must outlast other use of the
    // scratch matrix.
    scratchMatrix.setIdentity();
    return scratchMatrix;
}

// Immediate drawing.

int32_t GglRenderState::drawPolygon(int32_t, int32_t count, const Point3<float>* points, const Point3<float>* normals,
                                    const Point3<float>* colors, int32_t texCoordSets,
                                    const Point3<float>* const* texCoords, const int32_t* indices, int32_t indexCount,
                                    const Point3<float>* defaultNormal)
{
    // The count is the number of points available, while indexCount is the number of corners drawn
    // when indices are given.
    if (count < 3 || points == nullptr)
        return -1;
    // With clockwise fronts and one-sided lighting the normals are turned round, both the default
    // one and those per corner.
    const bool flip = frontClockwise && !twoSidedLighting;
    const bool multi = hasMultitexture && texCoordSets > 1 && texCoords != nullptr;
    glBegin(GL_POLYGON);
    // Set once before the first corner, the normal stays current in GL and so applies to the whole
    // polygon.
    if (normals == nullptr && defaultNormal != nullptr) {
        const float sign = flip ? -1.0f : 1.0f;
        glNormal3f(sign * defaultNormal->x, sign * defaultNormal->y, sign * defaultNormal->z);
    }
    const int32_t n = indices != nullptr ? indexCount : count;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = indices != nullptr ? indices[k] : k;
        // A bad index drops its corner instead of reading outside the arrays; the polygon closes
        // over the remaining ones.
        if (i < 0 || i >= count)
            continue;
        if (colors != nullptr)
            glColor4f(colors[i].x, colors[i].y, colors[i].z, currentAlpha);
        if (normals != nullptr) {
            if (flip)
                glNormal3f(-normals[i].x, -normals[i].y, -normals[i].z);
            else
                glNormal3fv(&normals[i].x);
        }
        // Only x and y of the point are read, as u and v. Set 0 takes the plain call, which works
        // without multi-texturing; the further sets go to their own units below.
        if (texCoordSets > 0 && texCoords != nullptr && texCoords[0] != nullptr)
            glTexCoord2fv(&texCoords[0][i].x);
        if (multi) {
            for (int32_t set = 1; set < std::min(texCoordSets, kMaxFixedFunctionUnits); ++set) {
                if (texCoords[set] != nullptr)
                    glMultiTexCoord2fvARB(static_cast<GLenum>(GL_TEXTURE0 + set), &texCoords[set][i].x);
            }
        }
        glVertex3fv(&points[i].x);
    }
    glEnd();
    return 0;
}

bool GglRenderState::drawLine(const Point3<float>& from, const Point3<float>& to)
{
    // The two points are opposite corners of a box along the axes. When they differ in one
    // coordinate only, as (0, 0, 0) and (1, 0, 0) do, all the edges fall on the single segment
    // between them.
    UnlitScope unlit(*this);
    drawBoxLines(from, to);
    return true;
}

void GglRenderState::drawBoxLines(const Point3<float>& min, const Point3<float>& max)
{
    // The corners go round the rectangle in order, because the loops below join neighbours;
    // another order would draw diagonals. Four edges along z and two loops of four make the twelve
    // edges of the box.
    const float corners[4][2] = {{min.x, min.y}, {min.x, max.y}, {max.x, max.y}, {max.x, min.y}};
    glBegin(GL_LINES);
    for (const auto& corner : corners) {
        glVertex3f(corner[0], corner[1], min.z);
        glVertex3f(corner[0], corner[1], max.z);
    }
    glEnd();
    for (const float z : {min.z, max.z}) {
        glBegin(GL_LINE_LOOP);
        for (const auto& corner : corners)
            glVertex3f(corner[0], corner[1], z);
        glEnd();
    }
}

// Expects twelve floats, x y z for each of four corners in order around the loop.
bool GglRenderState::drawLineLoop(const float* points)
{
    UnlitScope unlit(*this);
    glBegin(GL_LINE_LOOP);
    for (int32_t i = 0; i < 4; ++i)
        glVertex3fv(points + 3 * i);
    glEnd();
    return true;
}

bool GglRenderState::drawTexturedRect(float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1,
                                      float v1)
{
    // Array state left from buffer draws is cleared, and the held names and mask are cleared with
    // it so that they keep matching the device.
    if (useVertexBufferObject) {
        bindArrayBuffer(0);
        bindElementBuffer(0);
        disableClientArrays(enabledClientArrays);
        enabledClientArrays = 0;
    }
    UnlitScope unlit(*this);
    glBegin(GL_POLYGON);
    glTexCoord2f(u0, v0);
    glVertex3f(x0, y0, z);
    glTexCoord2f(u0, v1);
    glVertex3f(x0, y1, z);
    glTexCoord2f(u1, v1);
    glVertex3f(x1, y1, z);
    glTexCoord2f(u1, v0);
    glVertex3f(x1, y0, z);
    glEnd();
    ++drawCalls;
    // The four-cornered polygon counts as two triangles.
    primitivesDrawn += 2;
    return true;
}

// Fills width * height floats without gaps, so the caller's array must be at least that large.
bool GglRenderState::readDepth(int32_t x, int32_t y, int32_t width, int32_t height, float* depths)
{
    if (width < 1 || height < 1 || depths == nullptr)
        return false;
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Rows of floats are already multiples of 4 bytes, so this alignment adds no padding. With 8,
    // a row of 3 depths would take 16 bytes instead of 12 and run past a tightly sized array. The
    // former setting is put back afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    return true;
}

bool GglRenderState::drawStencilPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t alignment,
                                       const uint8_t* values)
{
    // GL accepts only the row alignments 1, 2, 4 and 8. The source rows must be padded to match:
    // with a width of 5 and an alignment of 4, each row takes 8 bytes.
    if (width < 1 || height < 1 || values == nullptr || (alignment != 1 && alignment != 2 && alignment != 4 &&
                                                         alignment != 8) || !stencilPresent)
        return false;
    drawWindowPixels(x, y, width, height, alignment, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values);
    return true;
}

bool GglRenderState::drawLuminancePixels(int32_t x, int32_t y, int32_t width, int32_t height, const float* values)
{
    if (width < 1 || height < 1 || values == nullptr)
        return false;
    drawWindowPixels(x, y, width, height, 4, GL_LUMINANCE, GL_FLOAT, values);
    return true;
}

void GglRenderState::drawWindowPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t alignment,
                                      GLenum format, GLenum type, const void* values)
{
    // The attribute stack gives back every switch below, so the held state stays what the device has.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT | GL_PIXEL_MODE_BIT);
    // Pixels drawn by glDrawPixels pass through fog, texturing and the fragment tests like any
    // others, so each of these would alter or discard them.
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_TEXTURE_2D);
    // Clip planes act on the raster position, and a clipped position makes GL ignore the whole
    // drawing.
    for (int32_t plane = 0; plane < maxClipPlanes; ++plane)
        glDisable(static_cast<GLenum>(GL_CLIP_PLANE0 + plane));
    glPixelZoom(1.0f, 1.0f);
    // The raster position in window coordinates: identity matrices and an orthographic map of the viewport.
    GLint port[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, port);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit becomes one pixel: with a viewport of 0, 0, 800, 600 the position (100, 50) lands
    // on window pixel (100, 50). The lower bound of 1 keeps the range from being empty, which
    // glOrtho rejects.
    glOrtho(port[0], port[0] + std::max(port[2], 1), port[1], port[1] + std::max(port[3], 1), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The position goes through the matrices current at this call, so they must be in place before
    // it. A point outside the viewport is invalid in GL and nothing is drawn.
    glRasterPos2i(x, y);
    // Pixel store settings are client state, which glPushAttrib does not save, so this one is
    // saved and put back by hand.
    GLint unpackAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glDrawPixels(width, height, format, type, values);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    // Each matrix stack is popped under its own mode. The matrix mode is not among the pushed
    // attributes, so it is left at GL_MODELVIEW.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    ++drawCalls;
}

int32_t GglRenderState::drawArrays(GFvfVertexArray&, int32_t, int32_t, int32_t)
{
    return 0;
}

int32_t GglRenderState::drawIndexed(GFvfVertexArray& vertices, int32_t type, int32_t count, const int32_t* indices)
{
    // All input is checked before any GL state changes. The result is 0 for refused input as well
    // as for a finished draw.
    if (vertices.data == nullptr || vertices.vertexCount <= 0 || count <= 0 || indices == nullptr ||
        (vertices.format & GFvfVertexArray::kPosition) == 0 || !indicesWithin(indices, count, vertices.vertexCount))
        return 0;
    // The arrays are in client memory.
    bindArrayBuffer(0);
    // With an element buffer still bound, GL would take the index pointer for an offset into it.
    bindElementBuffer(0);
    disableClientArrays(enabledClientArrays);
    // The arrays enabled below are kept in a local mask and disabled before the return, so the
    // held mask stays 0 throughout.
    enabledClientArrays = 0;

    const auto* base = static_cast<const uint8_t*>(vertices.data);
    const GLsizei stride = vertices.stride;
    // All arrays are interleaved in one record: they share the stride and differ only in where
    // they start.
    uint32_t mask = enableClientArray(kArrayVertices, 3, GL_FLOAT, stride, base);
    if ((vertices.format & GFvfVertexArray::kNormal) != 0)
        mask |= enableClientArray(kArrayNormals, 3, GL_FLOAT, stride, base + vertices.normalOffset());
    // Packed A8R8G8B8 lies in memory as blue, green, red, alpha.
    const bool diffuse = (vertices.format & GFvfVertexArray::kDiffuse) != 0;
    if (diffuse)
        mask |= enableClientArray(kArrayColors, GL_BGRA, GL_UNSIGNED_BYTE, stride, base + vertices.diffuseOffset());
    // Sets beyond the available texture units add no bit and are left out of the draw.
    for (int32_t set = 0; set < vertices.texCoordSets(); ++set)
        mask |= enableClientArray(kArrayTexCoords + set, vertices.texCoordComponents(set), GL_FLOAT, stride,
                                  base + vertices.texCoordOffset(set));
    drawRangeElements(primitiveToGl(type), static_cast<GLuint>(vertices.vertexCount - 1), count, GL_UNSIGNED_INT,
                      indices);
    disableClientArrays(mask);
    glClientActiveTextureARB(GL_TEXTURE0);
    // A colour array leaves the current colour undefined: the held one goes back.
    if (diffuse)
        glColor4f(currentColor.x, currentColor.y, currentColor.z, currentColor.w);
    primitivesDrawn += count / 3;
    ++drawCalls;
    return 0;
}

// Dynamic buffers: records of position, packed colour and u v, over a fixed 16-bit index list, each made
// once at its full size and refilled in place.

bool GglRenderState::createDynamicBuffer(GVertexBuffer*& buffer, int32_t vertexCount,
                                         std::span<const uint16_t> indices)
{
    // The caller's former buffer is given up first, so a refusal below leaves the caller with null
    // and not with the old buffer.
    refReleaseObject(buffer);
    buffer = nullptr;
    if (!useVertexBufferObject || vertexCount <= 0 || indices.empty())
        return false;
    auto* made = glRenderBuffer::create(this);
    buffer = made;
    // This reference belongs to the caller's pointer; addRenderBuffer takes a second one for the
    // list.
    made->addRef();
    // Packed A8R8G8B8 lies in memory as blue, green, red, alpha.
    made->elements[0] = {3, GL_FLOAT, 0, glRenderBuffer::kUsagePosition};
    made->elements[1] = {GL_BGRA, GL_UNSIGNED_BYTE, 12, glRenderBuffer::kUsageColor};
    made->elements[2] = {2, GL_FLOAT, 16, glRenderBuffer::kUsageTexCoord};
    made->elementCount = 3;
    // 12 bytes of position, 4 of colour and 8 of u v. Records passed to fillDynamicBuffer must
    // have this layout; four of them take 96 bytes.
    made->stride = 24;
    made->dataSize = vertexCount * made->stride;
    made->indexCount = static_cast<int32_t>(indices.size());
    made->indexType = GL_UNSIGNED_SHORT;
    made->maxIndex = vertexCount - 1;
    uint32_t names[2] = {0, 0};
    glGenBuffersARB(2, names);
    made->vertexBuffer = names[0];
    made->elementBuffer = names[1];
    bindArrayBuffer(names[0]);
    // Null data reserves the storage without filling it; fillDynamicBuffer writes the records
    // later.
    glBufferDataARB(GL_ARRAY_BUFFER, made->dataSize, nullptr, GL_DYNAMIC_DRAW);
    bindElementBuffer(names[1]);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size_bytes()), indices.data(),
                    GL_STATIC_DRAW);
    // Unbound again, so that array pointers set next for client memory are not taken as offsets
    // into these buffers.
    bindArrayBuffer(0);
    bindElementBuffer(0);
    // GL keeps an error until it is asked for, so this one query covers all the calls above. On
    // failure the buffer is released before it has joined the list.
    if (glGetError() != GL_NO_ERROR) {
        refReleaseObject(buffer);
        buffer = nullptr;
        return false;
    }
    addRenderBuffer(made);
    return true;
}

bool GglRenderState::fillDynamicBuffer(GVertexBuffer& buffer, const void* records, int32_t bytes)
{
    auto* held = dynamic_cast<glRenderBuffer*>(&buffer);
    // Refuses a buffer of another render state or a detached one, and data larger than the
    // reserved storage.
    if (held == nullptr || held->renderState != this || !held->isValid() || bytes < 0 || bytes > held->dataSize)
        return false;
    bindArrayBuffer(held->vertexBuffer);
    // Writing starts at the front of the buffer; records past the given bytes keep their former
    // content.
    glBufferSubDataARB(GL_ARRAY_BUFFER, 0, bytes, records);
    bindArrayBuffer(0);
    return true;
}

// Draws the first triangles of the fixed index list over the first vertexCount records. The
// indices used must all lie below vertexCount, which is not checked here.
int32_t GglRenderState::drawIndexedBuffer(GVertexBuffer& buffer, int32_t vertexCount, int32_t triangles)
{
    auto* held = dynamic_cast<glRenderBuffer*>(&buffer);
    // For example, 4 vertices of 24 bytes need 96 bytes of data, and 2 triangles need 6 indices. A
    // request beyond either size gives -1 before anything is bound.
    if (held == nullptr || held->renderState != this || !held->isValid() || vertexCount <= 0 ||
        vertexCount * held->stride > held->dataSize || triangles < 0 || 3 * triangles > held->indexCount)
        return -1;
    // Bound before setBufferArrays, whose offsets refer to the array buffer bound at that time.
    bindArrayBuffer(held->vertexBuffer);
    const uint32_t mask = setBufferArrays(*held);
    bindElementBuffer(held->elementBuffer);
    // The null pointer is offset 0 in the bound element buffer, read as 16-bit indices.
    drawRangeElements(GL_TRIANGLES, static_cast<GLuint>(vertexCount - 1), 3 * triangles, GL_UNSIGNED_SHORT, nullptr);
    // The arrays are switched off but both buffers stay bound, which is why drawing from client
    // memory binds 0 first.
    disableClientArrays(mask);
    enabledClientArrays = 0;
    // A colour array leaves the current colour undefined: the held one goes back.
    glColor4f(currentColor.x, currentColor.y, currentColor.z, currentColor.w);
    primitivesDrawn += triangles;
    ++drawCalls;
    return 0;
}

// The subdivided sphere.

void GglRenderState::drawSubdividedSphere(float radius, const Point3<float>& centre, int32_t depth,
                                          bool vertexNormals, bool faceNormals)
{
    // Each level splits a triangle into four: depth 0 gives 20 triangles, depth 2 gives 320 and
    // depth 8 gives 1,310,720.
    depth = std::clamp(depth, 0, kMaxSphereDepth);
    glPushMatrix();
    // Moved to the centre, then scaled, so that the centre itself is not scaled.
    glTranslatef(centre.x, centre.y, centre.z);
    glScalef(radius, radius, radius);
    glBegin(GL_TRIANGLES);
    // Entry 0 of a face record is its corner count, so the corners start at entry 1.
    for (const auto& face : kIcosahedronFaces)
        subdivideTriangle(depth, kIcosahedronVertices[face[1]], kIcosahedronVertices[face[2]],
                          kIcosahedronVertices[face[3]], vertexNormals, faceNormals);
    glEnd();
    glPopMatrix();
}

// Emits only normals and vertices, so it has to run between glBegin and glEnd. The corners must be
// unit vectors.
void GglRenderState::subdivideTriangle(int32_t depth, const Point3<float>& a, const Point3<float>& b,
                                       const Point3<float>& c, bool vertexNormals, bool faceNormals)
{
    if (depth > 0) {
        // The middle of an edge lies inside the sphere; normalizing pushes it out to the surface.
        const Point3<float> ab = (a + b).normalized();
        const Point3<float> bc = (b + c).normalized();
        const Point3<float> ac = (a + c).normalized();
        // Three corner triangles and the middle one, each listed in the turning direction of a, b,
        // c. The face normal below and face culling depend on that direction.
        subdivideTriangle(depth - 1, a, ab, ac, vertexNormals, faceNormals);
        subdivideTriangle(depth - 1, ab, bc, ac, vertexNormals, faceNormals);
        subdivideTriangle(depth - 1, ac, bc, c, vertexNormals, faceNormals);
        subdivideTriangle(depth - 1, ab, b, bc, vertexNormals, faceNormals);
        return;
    }
    if (faceNormals) {
        // The faces turn clockwise seen from outside: this order points the normal outwards, as the
        // corner normals do.
        const Point3<float> normal = (c - a).cross(b - a).normalized();
        glNormal3fv(&normal.x);
    }
    for (const Point3<float>* corner : {&a, &b, &c}) {
        // On a unit sphere around the origin a point is its own outward normal. When both kinds
        // are asked for, this one replaces the face normal, as it is set later.
        if (vertexNormals)
            glNormal3fv(&corner->x);
        glVertex3fv(&corner->x);
    }
}
