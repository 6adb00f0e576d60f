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

# One list of instruction-set files a target processor: the sets the build
# holds (core/SimdLevels*.cpp, which alone asks the processor what it runs)
# and each kernel family's table and loops for them.
target_sources(nuvek_lib PRIVATE dsp/GaussianPortable.cpp dsp/FftButterflies.cpp)
if(NUVEK_LANES STREQUAL "x86")
  target_sources(nuvek_lib PRIVATE
    core/SimdLevelsX86.cpp core/SpinPauseX86.cpp dsp/KernelTablesX86.cpp
    dsp/GaussianSse2.cpp dsp/GaussianAvx2.cpp dsp/GaussianAvx512.cpp dsp/FftAvx2.cpp)
  set_source_files_properties(dsp/GaussianAvx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
  set_source_files_properties(dsp/GaussianAvx512.cpp PROPERTIES COMPILE_OPTIONS "-mavx512f")
  # Without -mfma: the butterflies' products round on their own.
  set_source_files_properties(dsp/FftAvx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
elseif(NUVEK_LANES STREQUAL "neon")
  target_sources(nuvek_lib PRIVATE
    core/SimdLevelsNeon.cpp core/SpinPausePortable.cpp dsp/KernelTablesNeon.cpp
    dsp/GaussianNeon.cpp dsp/FftNeon.cpp)
else()
  target_sources(nuvek_lib PRIVATE
    core/SimdLevelsPortable.cpp core/SpinPausePortable.cpp dsp/KernelTablesPortable.cpp)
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
  target_link_libraries(nuvek_lib PUBLIC atomic)
  set(NUVEK_PC_EXTRA_LIBS " -latomic")
endif()
