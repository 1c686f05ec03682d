# Cross build for linux/arm64 with Debian's g++-aarch64-linux-gnu. libcurl's
# headers come from the arm64 libcurl4-openssl-dev, installed beside the host's
# with multiarch (dpkg --add-architecture arm64). GCC finds ld.lld only as
# aarch64-linux-gnu-ld.lld, which Debian does not have, so the program is linked
# by GNU ld and its start-up functions are not grouped.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The static program's libcurl is C (cmake/TuvoStatic.cmake).
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
# pkg-config reads the arm64 packages' files, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
