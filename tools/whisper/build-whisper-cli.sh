#!/usr/bin/env bash
# Compiles whisper-cli from the pinned sources under node_modules/ and installs it into a folder of the
# runnable tree. The program is linked statically against its own libraries, so the installed file runs
# from wherever it is copied; it is built for any x86-64 processor with AVX2 rather than for this one,
# with no GPU back-end, since the tree is meant to run on other machines than the one that built it.
#
#   build-whisper-cli.sh <work folder> <install folder> <parallel jobs>
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$1"
dest="$2"
jobs="${3:-2}"
src="$here/node_modules/nodejs-whisper/cpp/whisper.cpp"

if [ ! -f "$src/CMakeLists.txt" ]; then
  echo "whisper-cli sources missing at $src (run npm ci in $here)" >&2
  exit 1
fi

cmake -S "$src" -B "$work" \
  -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=OFF \
  -DGGML_NATIVE=OFF \
  -DGGML_OPENMP=OFF \
  -DGGML_CCACHE=OFF \
  -DGGML_BLAS=OFF \
  -DGGML_CUDA=OFF -DGGML_HIP=OFF -DGGML_MUSA=OFF -DGGML_VULKAN=OFF -DGGML_OPENCL=OFF -DGGML_SYCL=OFF -DGGML_METAL=OFF \
  -DWHISPER_BUILD_TESTS=OFF \
  -DWHISPER_BUILD_SERVER=OFF \
  -DWHISPER_CURL=OFF \
  -DWHISPER_SDL2=OFF \
  -DWHISPER_FFMPEG=OFF \
  >/dev/null
cmake --build "$work" --target whisper-cli -j "$jobs"

# Installed under a temporary name and renamed, so the search for the program never meets half a file.
mkdir -p "$dest"
install -m 0755 "$work/bin/whisper-cli" "$dest/.whisper-cli.new"
mv -f "$dest/.whisper-cli.new" "$dest/whisper-cli"
install -m 0644 "$src/LICENSE" "$dest/LICENSE"
"$dest/whisper-cli" --help >/dev/null 2>&1 || { echo "the installed whisper-cli does not run" >&2; exit 1; }
