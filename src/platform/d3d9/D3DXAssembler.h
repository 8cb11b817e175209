#pragma once
// Shader assembly (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0) rewritten as HLSL in the Direct3D 9 dialect, which the
// layer's shader compiler then takes: constant registers become the array c at register c0, samplers s0 ...
// at their registers, the declared inputs and outputs fields with their semantics. Internal to platform/d3d9.
//
// The program's registers are static globals, so that each subroutine (label lN) becomes a function over them;
// calls nest as deep as the shader model allows (1 in vs_2_0, else 4) and never recurse. The predicate p0 is a
// float4 of 1 and 0. The bump-environment instructions of 1.x pixel programs read the matrices the device writes
// from its texture stage states (kD3DXBumpEnvironmentConstant); without declarations there, the 3 x 3 matrix
// lookups sample cube maps and texreg2rgb volumes. vPos counts pixels from the top left, centres on whole
// numbers; vFace is 1 on front faces and -1 on back ones.
//
// What it does not rewrite (integer and bool registers not defined in the program, ret inside a block) fails
// with the line it is on. Each statement carries a #line of its
// source line, so the compiler's own messages point there too.

#include <string>
#include <string_view>

struct D3DXAssembly {
    bool pixel = false;
    std::string hlsl;
};

// false with "line N: error: ..." lines in errors.
bool d3dxAssemblyToHlsl(std::string_view source, D3DXAssembly& out, std::string& errors);
