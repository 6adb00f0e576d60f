#!/usr/bin/env bash
# Windows: a cross build for 64-bit Windows with mingw-w64 (posix threads)
# whose unit and golden tests run under wine64; the three programs end to end
# under Wine against the Linux build's output, byte for byte; the 10M-sample
# profile; the installed package with a consumer; the ZIP.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

missing=()
for package in g++-mingw-w64-x86-64-posix wine64 googletest libcli11-dev nlohmann-json3-dev groff-base \
  cmake ninja-build g++ python3; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
export WINEDEBUG=-all
export WINEPREFIX=$PWD/build/wine-prefix
wine=/usr/lib/wine/wine64

echo "== windows: GoogleTest from Debian's sources, cross-compiled"
toolchain=$PWD/cmake/x86_64-w64-mingw32.cmake
rm -rf build/windows-gtest build/windows
cmake -S /usr/src/googletest -B build/windows-gtest -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PWD/build/windows-gtest/install" >/dev/null
cmake --build build/windows-gtest >/dev/null
cmake --install build/windows-gtest >/dev/null

echo "== windows: library, programs and tests"
cmake --preset windows >build/windows.configure.log
cmake --build --preset windows >build/windows.build.log || { cat build/windows.build.log; exit 1; }
"$wine" wineboot -i >/dev/null 2>&1 || true

echo "== windows: unit and golden tests under wine64"
ctest --preset windows

# The Linux programs give the expected bytes.
if [ ! -x build/release/bin/nuvek ]; then
  CXXFLAGS="-Werror" cmake --preset release >/dev/null
fi
cmake --build --preset release >/dev/null
echo "== windows: the three programs end to end"
tests/windows/endtoend.sh build/release/bin build/windows/bin

echo "== windows: package, consumer and ZIP"
prefix=$PWD/build/windows-install
rm -rf "$prefix" build/windows-consumer
cmake --install build/windows --prefix "$prefix" >/dev/null
cmake -S examples/consumer -B build/windows-consumer -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
cmake --build build/windows-consumer >/dev/null
want=$(build/release/bin/nuvek examples/surface.prof)
# The consumer's own std::cout is in text mode, as any Windows program's: "\r\n".
got=$("$wine" build/windows-consumer/score_profile.exe examples/surface.prof | tr -d '\r')
[ "$got" = "$want" ] || { echo "the Windows consumer differs: $got"; exit 1; }
(cd build/windows && cpack -G ZIP >/dev/null)
zip=build/windows/nuvek-$(sed -n 's/^project(nuvek VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-win64.zip
python3 - "$zip" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
for wanted in ("bin/nuvek.exe", "bin/nuvek-batch.exe", "bin/nuvek-explain.exe", "man/nuvek.txt",
               "man/nuvek-batch.txt", "man/nuvek-explain.txt", "README.md"):
    if not any(name.endswith("-win64/" + wanted) for name in names):
        sys.exit(f"{sys.argv[1]} lacks {wanted}")
print(sys.argv[1], len(names), "files")
PY
echo "windows: $((SECONDS - started)) s"
