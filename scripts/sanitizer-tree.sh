# Sourced by scripts/test.sh and scripts/fuzz.sh: the sanitizer tree, build/test. clang compiles the engine
# once there for the tests and the fuzz targets (libFuzzer coverage, AddressSanitizer, UBSan); the tests and
# fuzz-all link in the same tree.
sanitizer_tree=build/test

sanitizer_configure() {
  # CMake cannot switch a tree's compiler: a tree that another compiler configured is made anew.
  if [ -f "$sanitizer_tree/CMakeCache.txt" ] &&
    ! grep -q '^CMAKE_CXX_COMPILER:FILEPATH=.*clang++$' "$sanitizer_tree/CMakeCache.txt"; then
    echo "sanitizer tree: $sanitizer_tree was configured with another compiler; making it anew" >&2
    rm -rf "$sanitizer_tree"
  fi
  CC=clang CXX=clang++ cmake -S . -B "$sanitizer_tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVORA_FUZZ=ON \
    -DTELVORA_TESTS=ON
}
