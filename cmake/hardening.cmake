# Hardening of every object and link of the project, through tvchan_options: the flags
# Debian's `dpkg-buildflags` gives with hardening=+all. They leave the arithmetic alone.
# Where the caller's flags (cmake/caller_flags.cmake) already choose one of these, for or
# against, the project adds nothing of its own: a later flag would override theirs.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

# Position-independent code and executables, so the loader places the program at a random
# address. Debian's g++ does this already; a compiler that does not is told so. A -static
# program has no loader to place it, and -pie added to it would be ignored or broken.
tvchan_caller_flag(tvchan_pie_flag "-f(no-)?(pic|PIC|pie|PIE)|-(no-)?pie|-static(-pie)?")
if(NOT tvchan_pie_flag)
  include(CheckPIESupported)
  # Its results are cached, but the caller's flags, which may change between two configures
  # of a folder, decide them.
  unset(CMAKE_CXX_LINK_PIE_SUPPORTED CACHE)
  unset(CMAKE_CXX_LINK_NO_PIE_SUPPORTED CACHE)
  check_pie_supported(LANGUAGES CXX)
  if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
endif()

tvchan_caller_flag(tvchan_stack_protector_flag "-f(no-)?stack-protector(-all|-strong|-explicit)?")
if(NOT tvchan_stack_protector_flag)
  target_compile_options(tvchan_options INTERFACE -fstack-protector-strong)
endif()
target_compile_options(tvchan_options INTERFACE -Wformat -Werror=format-security)

# Probes of the stack in each frame that grows it by a page or more, so that no frame
# jumps over the guard page below the stack into other memory. Not every processor's
# compiler has them, and the compiler is asked.
tvchan_caller_flag(tvchan_stack_clash_flag "-f(no-)?stack-clash-protection")
if(NOT tvchan_stack_clash_flag)
  unset(tvchan_has_stack_clash_protection CACHE)
  check_cxx_compiler_flag(-fstack-clash-protection tvchan_has_stack_clash_protection)
  if(tvchan_has_stack_clash_protection)
    target_compile_options(tvchan_options INTERFACE -fstack-clash-protection)
  endif()
endif()

# The relocations are resolved when the program starts and then made read-only. With the
# C++ runtime linked in, few symbols are left for the loader to bind.
tvchan_caller_linker_keyword(tvchan_relro_keyword "(no)?relro")
if(NOT tvchan_relro_keyword)
  target_link_options(tvchan_options INTERFACE "LINKER:-z,relro")
endif()
tvchan_caller_linker_keyword(tvchan_binding_keyword "now|lazy")
if(NOT tvchan_binding_keyword)
  target_link_options(tvchan_options INTERFACE "LINKER:-z,now")
endif()

# Indirect branch tracking and the shadow stack exist on x86 alone: other processors'
# compilers reject the flag, and the compiler is asked, not the name of the machine.
tvchan_caller_flag(tvchan_cf_protection_flag "-f(no-)?cf-protection(=.*)?")
if(NOT tvchan_cf_protection_flag)
  unset(tvchan_has_cf_protection CACHE)
  check_cxx_compiler_flag(-fcf-protection tvchan_has_cf_protection)
  if(tvchan_has_cf_protection)
    target_compile_options(tvchan_options INTERFACE -fcf-protection)
  endif()
endif()

# The checked variants of memcpy, read and the like, unless the compiler already defines
# _FORTIFY_SOURCE at an optimising level with the caller's flags, as Ubuntu's GCC does and
# as -D_FORTIFY_SOURCE=3 in the flags of Fedora or Arch does: defining it again with another
# level is a warning. glibc needs optimisation for them and warns without it, so they are
# asked for only where the build optimises. AddressSanitizer checks the same calls itself,
# and misses the checked variants, so the sanitizer and fuzz builds go without.
if(NOT TVCHAN_SANITIZE AND NOT TVCHAN_FUZZ)
  unset(tvchan_fortify_predefined CACHE)
  set(CMAKE_REQUIRED_FLAGS -O2)
  # A compiler that does not define it is the common case, not a failure: the check is quiet
  # and one plain line says what the build does.
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE
#error the compiler does not define _FORTIFY_SOURCE
#endif
int main() { return 0; }" tvchan_fortify_predefined)
  unset(CMAKE_REQUIRED_FLAGS)
  if(tvchan_fortify_predefined)
    message(STATUS "_FORTIFY_SOURCE: defined by the compiler, left to it")
  else()
    message(STATUS "_FORTIFY_SOURCE: defined by the build, as 2, where it optimises")
    if(CMAKE_CONFIGURATION_TYPES)
      target_compile_definitions(tvchan_options INTERFACE
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    else()
      # The build type's flags and the caller's decide whether the build optimises.
      unset(tvchan_build_optimises CACHE)
      set(CMAKE_TRY_COMPILE_CONFIGURATION "${CMAKE_BUILD_TYPE}")
      check_cxx_source_compiles("#ifndef __OPTIMIZE__
#error the build does not optimise
#endif
int main() { return 0; }" tvchan_build_optimises)
      unset(CMAKE_TRY_COMPILE_CONFIGURATION)
      if(tvchan_build_optimises)
        target_compile_definitions(tvchan_options INTERFACE _FORTIFY_SOURCE=2)
      endif()
    endif()
  endif()
  unset(CMAKE_REQUIRED_QUIET)
endif()
