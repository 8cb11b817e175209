#pragma once
// Shader assembly (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0) rewritten as HLSL in the Direct3D 9 dialect, which the
// layer's shader compiler then takes: constant registers become the array c at register c0, samplers s0 ...
// at their registers, the declared inputs and outputs fields with their semantics. Internal to platform/d3d9.
//
// What it does not rewrite (the texture-matrix and bump instructions of the 1.x pixel programs, subroutines,
// predicates, integer and bool registers not defined in the program, vPos, vFace, oDepth) fails with the line
// it is on. Each statement carries a #line of its source line, so the compiler's own messages point there too.

#include <string>
#include <string_view>

struct D3DXAssembly {
    bool pixel = false;
    std::string hlsl;
};

// false with "line N: error: ..." lines in errors.
bool d3dxAssemblyToHlsl(std::string_view source, D3DXAssembly& out, std::string& errors);
