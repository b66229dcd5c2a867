# Hardening of every object and link of the project, through tvchan_options: the flags
# Debian's `dpkg-buildflags` gives with hardening=+all. They leave the arithmetic alone.

# Position-independent code and executables, so the loader places the program at a random
# address. Debian's g++ does this already; a compiler that does not is told so.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

target_compile_options(tvchan_options INTERFACE
  -fstack-protector-strong
  -Wformat -Werror=format-security)

# The relocations are resolved when the program starts and then made read-only. With the
# C++ runtime linked in, few symbols are left for the loader to bind.
target_link_options(tvchan_options INTERFACE "LINKER:-z,relro" "LINKER:-z,now")

# Indirect branch tracking and the shadow stack exist on x86-64 alone: other processors'
# compilers reject the flag.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_compile_options(tvchan_options INTERFACE -fcf-protection)
endif()

# The checked variants of memcpy, read and the like. glibc needs optimisation for them and
# warns (an error here) without it. AddressSanitizer checks the same calls itself, and
# misses the checked variants, so the sanitizer and fuzz builds go without.
if(NOT TVCHAN_SANITIZE AND NOT TVCHAN_FUZZ)
  target_compile_definitions(tvchan_options INTERFACE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
