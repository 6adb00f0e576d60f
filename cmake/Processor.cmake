# What depends on the processor the build is for.
#
# The kernels' instruction sets: plain C++ everywhere; on x86-64 also SSE2,
# AVX2 and AVX-512, picked at run time; on aarch64 also Advanced SIMD (NEON),
# which every such processor has. Only the x86-64 files get x86 instruction-set
# flags, and only they ask the processor what it runs. NUVEK_LANES (x86, neon
# or portable) tells the tests.
option(NUVEK_PORTABLE_LANES "Build only the plain C++ Gaussian lanes, whatever the processor" OFF)

set(nuvekProcessor ${CMAKE_SYSTEM_PROCESSOR})
if(APPLE AND CMAKE_OSX_ARCHITECTURES)
  list(LENGTH CMAKE_OSX_ARCHITECTURES nuvekArchitectures)
  if(nuvekArchitectures GREATER 1)
    message(FATAL_ERROR "Build one architecture at a time: the lane sets differ between them")
  endif()
  set(nuvekProcessor ${CMAKE_OSX_ARCHITECTURES})
endif()
string(TOLOWER "${nuvekProcessor}" nuvekProcessor)

if(NUVEK_PORTABLE_LANES)
  set(NUVEK_LANES portable)
elseif(nuvekProcessor MATCHES "^(x86_64|amd64|x64)$")
  set(NUVEK_LANES x86)
elseif(nuvekProcessor MATCHES "^(aarch64|arm64)$")
  set(NUVEK_LANES neon)
else()
  set(NUVEK_LANES portable)
endif()
message(STATUS "Gaussian lanes for ${nuvekProcessor}: ${NUVEK_LANES}")

# One list of instruction-set files a target processor, per floor: the sets
# the build holds (core/SimdLevels*.cpp, which alone asks the processor what
# it runs) and each kernel family's table and loops for them. dsp/ gives its
# files their instruction-set flags.
if(NUVEK_LANES STREQUAL "x86")
  set(NUVEK_CORE_PROCESSOR_SOURCES SimdLevelsX86.cpp SpinPauseX86.cpp)
  set(NUVEK_DSP_PROCESSOR_SOURCES KernelTablesX86.cpp GaussianSse2.cpp GaussianAvx2.cpp GaussianAvx512.cpp FftAvx2.cpp)
elseif(NUVEK_LANES STREQUAL "neon")
  set(NUVEK_CORE_PROCESSOR_SOURCES SimdLevelsNeon.cpp SpinPausePortable.cpp)
  set(NUVEK_DSP_PROCESSOR_SOURCES KernelTablesNeon.cpp GaussianNeon.cpp FftNeon.cpp)
else()
  set(NUVEK_CORE_PROCESSOR_SOURCES SimdLevelsPortable.cpp SpinPausePortable.cpp)
  set(NUVEK_DSP_PROCESSOR_SOURCES KernelTablesPortable.cpp)
endif()

# Some processors (riscv64 with GCC, for one) have no one-byte atomic
# instructions: std::atomic and std::barrier then call into libatomic.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <atomic>
int main() {
    std::atomic<unsigned char> flag{0};
    unsigned char expected = 0;
    return flag.compare_exchange_strong(expected, 1) ? 0 : 1;
}" NUVEK_ATOMICS_BUILT_IN)
set(NUVEK_PC_EXTRA_LIBS "")
if(NOT NUVEK_ATOMICS_BUILT_IN)
  set(NUVEK_EXTRA_LIBS atomic)
  set(NUVEK_PC_EXTRA_LIBS " -latomic")
endif()
