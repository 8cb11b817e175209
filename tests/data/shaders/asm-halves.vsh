vs_3_0
; the object's x and y halved straight into clip space, at half depth
dcl_position v0
dcl_position o0
def c0, 0.5, 0.5, 0, 1
def c1, 0, 0, 0.5, 0
mad o0, v0, c0, c1
