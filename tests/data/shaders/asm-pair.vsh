vs_1_1
; the object's x and y halved straight into clip space, at half depth
dcl_position v0
def c0, 0.5, 0.5, 0, 1
def c1, 0, 0, 0.5, 0
def c2, 1, 0.5, 0, 1
mad oPos, v0, c0, c1
mov oD0, c2
