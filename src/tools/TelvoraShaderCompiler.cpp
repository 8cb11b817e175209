// Compiles one HLSL shader for the program that started it: the request on standard input, the answer on
// standard output.
#include "platform/d3d9/D3DXShader.h"
#include "tools/ToolArguments.h"

#include <unistd.h>

namespace {

const char* const kUsage =
    "usage: telvora-shader-compiler\n"
    "Not run by hand: the Direct3D 9 back end starts it for each HLSL compile and hands it the request on\n"
    "standard input; the answer comes on standard output.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 0, 0, kUsage); answered >= 0)
        return answered;
    return d3dxServeShaderCompile(STDIN_FILENO, STDOUT_FILENO);
}
