#!/usr/bin/env bash
# Other processors: the x86-64 build with the plain C++ Gaussian lanes alone,
# natively; a cross build for 64-bit ARM Linux (NEON and portable lanes) whose
# unit, golden and CLI tests run under qemu-aarch64, every test giving the bits
# it gives on x86-64; and a cross build of the library and the tool for 64-bit
# RISC-V, a processor with the portable lanes alone, built but not run.
# Installs what a fresh Debian machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

missing=()
for tool in cmake:cmake ninja:ninja-build g++:g++ aarch64-linux-gnu-g++:g++-aarch64-linux-gnu \
  qemu-aarch64:qemu-user clang-tidy:clang-tidy riscv64-linux-gnu-g++:g++-riscv64-linux-gnu; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
for package in libgtest-dev googletest; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# Runs ctest in a build folder; prints the summary, and the whole log on failure.
run_tests() {
  local build=$1
  local log=$build/ctest.log
  if ! (cd "$build" && ctest -j "$(nproc)" --output-on-failure --no-tests=error) >"$log" 2>&1; then
    cat "$log"
    echo "tests failed in $build"
    exit 1
  fi
  sed -n '/tests passed/,$p' "$log"
}

echo "== other processors: x86-64 with the portable Gaussian lanes only"
rm -rf build/portable
cmake -S . -B build/portable -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUVEK_WERROR=ON -DNUVEK_PORTABLE_LANES=ON -DNUVEK_PYTHON=OFF \
  >build/portable.configure.log
cmake --build build/portable >build/portable.build.log || { cat build/portable.build.log; exit 1; }
run_tests build/portable
build/portable/tests/nuvek_tests --gtest_filter='GaussianFast.SupportedLevels*' | grep 'runs'

echo "== aarch64: GoogleTest from Debian's sources, cross-compiled"
toolchain=$PWD/cmake/aarch64-linux-gnu.cmake
rm -rf build/aarch64-gtest build/aarch64
cmake -S /usr/src/googletest -B build/aarch64-gtest -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PWD/build/aarch64-gtest/install" >/dev/null
cmake --build build/aarch64-gtest >/dev/null
cmake --install build/aarch64-gtest >/dev/null

echo "== aarch64: library, tool and tests, cross-compiled"
cmake -S . -B build/aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DNUVEK_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DGTest_DIR="$PWD/build/aarch64-gtest/install/lib/cmake/GTest" >build/aarch64.configure.log
grep 'Gaussian lanes' build/aarch64.configure.log
cmake --build build/aarch64 >build/aarch64.build.log || { cat build/aarch64.build.log; exit 1; }
# The NEON files compile only for aarch64, so they are tidied against this build.
git ls-files 'dsp/*Neon.cpp' | xargs clang-tidy -p build/aarch64 --quiet 2>/dev/null

echo "== aarch64: unit, golden and CLI tests under qemu-aarch64"
# The CLI tests start the aarch64 tool through the same emulator.
run_tests build/aarch64
qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/tests/nuvek_tests \
  --gtest_filter='GaussianFast.SupportedLevels*' | grep 'runs'

echo "== riscv64: library and tool, cross-compiled (not run)"
rm -rf build/riscv64
cmake -S . -B build/riscv64 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/riscv64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DNUVEK_WERROR=ON -DNUVEK_BUILD_TESTS=OFF >build/riscv64.configure.log
grep 'Gaussian lanes' build/riscv64.configure.log
cmake --build build/riscv64 >build/riscv64.build.log || { cat build/riscv64.build.log; exit 1; }
riscv64-linux-gnu-readelf -h build/riscv64/bin/nuvek | grep Machine
echo "other processors: $((SECONDS - started)) s"
