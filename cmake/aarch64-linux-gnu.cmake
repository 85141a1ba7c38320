# Cross-building for 64-bit ARM with Debian's g++-aarch64-linux-gnu; the programs run under qemu-user.
# Use: cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# ctest and gtest_discover_tests start every test program through this.
set(G729_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "Where qemu-aarch64 finds the ARM loader and libraries")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${G729_AARCH64_SYSROOT})

# Libraries and packages come from the ARM side only (plus any prefix the caller adds, such as a cross-built gtest);
# programs such as pkg-config come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH ${G729_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config is the build machine's, but the .pc files it reads must be the ARM side's: the build machine's
# would hand x86-64 libraries to the ARM link.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:${G729_AARCH64_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
