// The anchor of the frame benchmarks: a raw off-screen Mesa program, no engine, that draws a wavy lit grid
// of COLUMNS x ROWS cells (two triangles each, as scripts/grid-world.sh writes it) from one vertex and one
// index buffer object at WIDTHxHEIGHT and reads each frame back as BGRA, as the engine's frame path does.
// The grid is lit as that world asks: its DirectionalLight and the viewer's headlight, its material's
// ambient, diffuse and specular terms seen from a local viewer, back faces culled (the grid is solid),
// through the default viewpoint's field of view; with "faceted" each triangle has its own three vertices
// with its face normal, as a world without a creaseAngle is drawn; "textured" draws the faceted grid with
// a 16x16 checker texture (mipmapped, trilinear) across it, modulating the lit colour, as the grid world with
// a PixelTexture and no texture coordinates of its own.
// The colour buffer is BGRA as the engine's. The rasteriser bins each frame's triangles into 64 KB blocks
// (some 20 MB for 80k triangles) that it frees when the frame ends: the heap keeps them, as the engine's
// does, instead of handing them back to the system and faulting them in again every frame.
// Prints the mean milliseconds of frames 2..N of draw plus read-back.
// Usage: telvora-osmesa-anchor-bench COLUMNS ROWS [FRAMES] [WIDTHxHEIGHT] [faceted|textured]

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#include <dlfcn.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/ToolArguments.h"

namespace {

template <class Function>
Function symbol(void* library, OSMESAproc (*lookup)(const char*), const char* name)
{
    using Generic = void (*)();
    auto found = reinterpret_cast<Generic>(dlsym(library, name));
    if (found == nullptr && lookup != nullptr)
        found = reinterpret_cast<Generic>(lookup(name));
    return reinterpret_cast<Function>(found);
}

}  // namespace

const char* const kUsage =
    "usage: telvora-osmesa-anchor-bench COLUMNS ROWS [FRAMES] [WIDTHxHEIGHT] [faceted|textured]\n"
    "Draws a lit wavy grid of COLUMNS x ROWS cells with raw off-screen Mesa, no engine, and prints the mean\n"
    "milliseconds of frames 2..N (default 30) of draw plus read-back at WIDTHxHEIGHT (default 512x384).\n";

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 2, 5, kUsage); answered >= 0)
        return answered;
    const int columns = std::atoi(argv[1]);
    const int rows = std::atoi(argv[2]);
    const int frames = argc > 3 ? std::atoi(argv[3]) : 30;
    int width = 512;
    int height = 384;
    if (argc > 4 && std::sscanf(argv[4], "%dx%d", &width, &height) != 2)
        return 2;
    const bool textured = argc > 5 && std::strcmp(argv[5], "textured") == 0;
    const bool faceted = textured || (argc > 5 && std::strcmp(argv[5], "faceted") == 0);
    if (columns < 1 || rows < 1 || frames < 2 || width < 1 || height < 1 || (argc > 5 && !faceted))
        return 2;

    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    void* library = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "no libOSMesa.so.8\n");
        return 1;
    }
    auto lookup = reinterpret_cast<OSMESAproc (*)(const char*)>(dlsym(library, "OSMesaGetProcAddress"));
    auto createContext = symbol<OSMesaContext (*)(const int*, OSMesaContext)>(library, lookup,
                                                                              "OSMesaCreateContextAttribs");
    auto makeCurrent =
        symbol<GLboolean (*)(OSMesaContext, void*, GLenum, GLsizei, GLsizei)>(library, lookup, "OSMesaMakeCurrent");
    auto destroyContext = symbol<void (*)(OSMesaContext)>(library, lookup, "OSMesaDestroyContext");
#define GL_ENTRY(type, name) auto name = symbol<type>(library, lookup, #name)
    GL_ENTRY(void (*)(GLenum), glEnable);
    GL_ENTRY(void (*)(GLenum, GLenum, const GLfloat*), glLightfv);
    GL_ENTRY(void (*)(GLenum, GLenum, const GLfloat*), glMaterialfv);
    GL_ENTRY(void (*)(GLenum, GLenum, GLfloat), glMaterialf);
    GL_ENTRY(void (*)(GLenum, GLint), glLightModeli);
    GL_ENTRY(void (*)(GLenum, const GLfloat*), glLightModelfv);
    GL_ENTRY(void (*)(GLenum), glMatrixMode);
    GL_ENTRY(void (*)(), glLoadIdentity);
    GL_ENTRY(void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble), glFrustum);
    GL_ENTRY(void (*)(GLfloat, GLfloat, GLfloat), glTranslatef);
    GL_ENTRY(void (*)(GLint, GLint, GLsizei, GLsizei), glViewport);
    GL_ENTRY(void (*)(GLfloat, GLfloat, GLfloat, GLfloat), glClearColor);
    GL_ENTRY(void (*)(GLbitfield), glClear);
    GL_ENTRY(void (*)(GLsizei, GLuint*), glGenBuffers);
    GL_ENTRY(void (*)(GLenum, GLuint), glBindBuffer);
    GL_ENTRY(void (*)(GLenum, GLsizeiptr, const void*, GLenum), glBufferData);
    GL_ENTRY(void (*)(GLenum), glEnableClientState);
    GL_ENTRY(void (*)(GLint, GLenum, GLsizei, const void*), glVertexPointer);
    GL_ENTRY(void (*)(GLenum, GLsizei, const void*), glNormalPointer);
    GL_ENTRY(void (*)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*), glDrawRangeElements);
    GL_ENTRY(void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*), glReadPixels);
    GL_ENTRY(void (*)(GLenum, GLint), glPixelStorei);
    GL_ENTRY(void (*)(), glFinish);
    GL_ENTRY(void (*)(GLsizei, GLuint*), glGenTextures);
    GL_ENTRY(void (*)(GLenum, GLuint), glBindTexture);
    GL_ENTRY(void (*)(GLenum, GLenum, GLint), glTexParameteri);
    GL_ENTRY(void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*), glTexImage2D);
    GL_ENTRY(void (*)(GLenum, GLenum, GLint), glTexEnvi);
    GL_ENTRY(void (*)(GLint, GLenum, GLsizei, const void*), glTexCoordPointer);
#undef GL_ENTRY
    if (createContext == nullptr || makeCurrent == nullptr || glGenBuffers == nullptr || glDrawRangeElements == nullptr ||
        glReadPixels == nullptr) {
        std::fprintf(stderr, "missing entry points\n");
        return 1;
    }
    const int attributes[] = {OSMESA_FORMAT, OSMESA_BGRA, OSMESA_DEPTH_BITS, 24, OSMESA_PROFILE, OSMESA_COMPAT_PROFILE, 0};
    OSMesaContext context = createContext(attributes, nullptr);
    std::vector<uint8_t> surface(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (context == nullptr || !makeCurrent(context, surface.data(), GL_UNSIGNED_BYTE, width, height)) {
        std::fprintf(stderr, "no context\n");
        return 1;
    }

    // Position and normal per vertex, interleaved; the grid's normals from its wave.
    std::vector<float> vertices;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            const float x = -1.0f + 2.0f * static_cast<float>(c) / static_cast<float>(columns);
            const float y = -1.0f + 2.0f * static_cast<float>(r) / static_cast<float>(rows);
            const float z = 0.08f * std::sin(7.0f * x) * std::cos(5.0f * y);
            const float dx = 0.56f * std::cos(7.0f * x) * std::cos(5.0f * y);
            const float dy = -0.4f * std::sin(7.0f * x) * std::sin(5.0f * y);
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            vertices.insert(vertices.end(), {x, y, z, -dx / length, -dy / length, 1.0f / length});
        }
    }
    std::vector<uint32_t> indices;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const auto a = static_cast<uint32_t>(r * (columns + 1) + c);
            const uint32_t b = a + 1;
            const auto d = static_cast<uint32_t>(a + static_cast<uint32_t>(columns) + 1);
            const uint32_t e = d + 1;
            indices.insert(indices.end(), {a, b, e, a, e, d});
        }
    }
    if (faceted) {
        std::vector<float> corners;
        std::vector<uint32_t> order;
        corners.reserve(indices.size() * 6);
        order.reserve(indices.size());
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            const float* p[3];
            for (size_t k = 0; k < 3; ++k)
                p[k] = &vertices[size_t(indices[t + k]) * 6];
            const float ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
            const float vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
            float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (length > 0.0f) {
                nx /= length;
                ny /= length;
                nz /= length;
            }
            for (size_t k = 0; k < 3; ++k) {
                order.push_back(static_cast<uint32_t>(corners.size() / 6));
                corners.insert(corners.end(), {p[k][0], p[k][1], p[k][2], nx, ny, nz});
            }
        }
        vertices.swap(corners);
        indices.swap(order);
    }
    // Textured: each record gains s and t, the grid's x and y taken to 0..1.
    const size_t floats = textured ? 8 : 6;
    if (textured) {
        std::vector<float> withCoordinates;
        withCoordinates.reserve(vertices.size() / 6 * 8);
        for (size_t v = 0; v + 5 < vertices.size(); v += 6) {
            withCoordinates.insert(withCoordinates.end(), vertices.begin() + std::ptrdiff_t(v),
                                   vertices.begin() + std::ptrdiff_t(v + 6));
            withCoordinates.insert(withCoordinates.end(), {(vertices[v] + 1.0f) * 0.5f, (vertices[v + 1] + 1.0f) * 0.5f});
        }
        vertices.swap(withCoordinates);
    }
    GLuint buffers[2] = {0, 0};
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    const auto stride = static_cast<GLsizei>(floats * sizeof(float));
    glVertexPointer(3, GL_FLOAT, stride, nullptr);
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
    if (textured) {
        if (glGenTextures == nullptr || glTexImage2D == nullptr || glTexCoordPointer == nullptr) {
            std::fprintf(stderr, "missing entry points\n");
            return 1;
        }
        std::vector<uint8_t> checker(16 * 16 * 3);
        for (size_t texel = 0; texel < 16 * 16; ++texel) {
            const bool light = ((texel % 16) / 4 + (texel / 16) / 4) % 2 == 0;
            checker[texel * 3] = light ? 240 : 40;
            checker[texel * 3 + 1] = light ? 240 : 120;
            checker[texel * 3 + 2] = light ? 240 : 40;
        }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, checker.data());
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(6 * sizeof(float)));
    }

    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_NORMALIZE);
    glEnable(GL_CULL_FACE);
    // Lights in eye space (the modelview is still the identity): the world's light, then the headlight.
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat direction[4] = {0.4f, 0.5f, 1.0f, 0.0f};
    const GLfloat headlight[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    for (GLenum light : {GLenum(GL_LIGHT0), GLenum(GL_LIGHT1)}) {
        glLightfv(light, GL_AMBIENT, black);
        glLightfv(light, GL_DIFFUSE, white);
        glLightfv(light, GL_SPECULAR, white);
    }
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glLightfv(GL_LIGHT1, GL_POSITION, headlight);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    const GLfloat ambient[4] = {0.16f, 0.11f, 0.05f, 1.0f};
    const GLfloat diffuse[4] = {0.8f, 0.55f, 0.25f, 1.0f};
    const GLfloat specular[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 25.6f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double aspect = static_cast<double>(width) / height;
    // The default field of view, pi / 4, across the smaller side.
    const double half = 0.1 * std::tan(0.785398 / 2.0);
    const double halfWidth = aspect >= 1.0 ? half * aspect : half;
    const double halfHeight = aspect >= 1.0 ? half : half / aspect;
    glFrustum(-halfWidth, halfWidth, -halfHeight, halfHeight, 0.1, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -2.6f);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    std::vector<uint8_t> readBack(surface.size());
    double total = 0.0;
    for (int frame = 1; frame <= frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(vertices.size() / floats - 1),
                            static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, readBack.data());
        glFinish();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (frame > 1)
            total += ms;
    }
    std::printf("anchor %d triangles, %dx%d: draw + read-back %.2f ms (mean of frames 2..%d)\n",
                2 * columns * rows, width, height, total / (frames - 1), frames);
    destroyContext(context);
    return 0;
}
