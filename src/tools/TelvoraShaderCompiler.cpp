// Compiles one HLSL shader for the program that started it: the request on standard input, the answer on
// standard output.
#include "platform/d3d9/D3DXShader.h"

#include <unistd.h>

int main() { return d3dxServeShaderCompile(STDIN_FILENO, STDOUT_FILENO); }
