#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again.
#
#   scripts/setup.sh [run|test] [--print]
#
# run:  what building and running the service takes (scripts/run.sh): the compilers, the build tools, the
#       libraries the engine and the service link or load, and the fonts text draws with (one covering Chinese,
#       Japanese and Korean for what the others lack).
# test: run, plus what the tests and fuzz runs take (scripts/test.sh): GoogleTest, clang with its runtime
#       and its linker lld, the de_DE locale, Chromium, Node and the browser test's npm packages. The default.
# --print lists what the profile needs, each item with "installed" or "missing", and installs nothing.
set -euo pipefail
usage_options=own
. "$(dirname "$0")/usage.sh"

profile=test
print=0
for arg in "$@"; do
  case "$arg" in
    run | test) profile="$arg" ;;
    --print) print=1 ;;
    *) usage_refuse "unknown argument '$arg'" ;;
  esac
done

run_packages=(
  build-essential cmake ninja-build ccache pkg-config bison
  libpoco-dev libexpat1-dev zlib1g-dev libminizip-dev
  libdeflate-dev
  libjpeg62-turbo-dev libpng-dev libtiff-dev libopenjp2-7-dev libcrypto++-dev rapidjson-dev
  libglu1-mesa-dev libosmesa6-dev libbullet-dev libopenexr-dev
  glslang-dev libspirv-cross-c-shared-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev libgsf-1-dev libopenal-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core
  fonts-wqy-zenhei
)
test_packages=(
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev lld
  locales
  chromium
)
packages=("${run_packages[@]}")
if [ "$profile" = test ]; then packages+=("${test_packages[@]}"); fi

browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
# Node and npm come from Debian unless an npm is already on the path.
if [ "$profile" = test ] && ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi
# Tests check that number text ignores a process locale with a decimal comma.
locale_present() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'
}
# The browser page test (tests/browser) drives Chromium with the npm client its lock file pins.
npm_current() {
  cmp -s "$browser_tests/package-lock.json" "$browser_tests/node_modules/.installed-lock.json"
}

if ((print)); then
  for p in "${packages[@]}"; do
    if installed "$p"; then echo "package $p installed"; else echo "package $p missing"; fi
  done
  if [ "$profile" = test ]; then
    if locale_present; then echo "locale de_DE.UTF-8 installed"; else echo "locale de_DE.UTF-8 missing"; fi
    if npm_current; then echo "npm ci tests/browser installed"; else echo "npm ci tests/browser missing"; fi
  fi
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$profile" = test ]; then
  locale_present || $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
  if ! npm_current; then
    (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$browser_tests/package-lock.json" "$browser_tests/node_modules/.installed-lock.json"
  fi
fi
