# Every figure of the program must be the same on every build, which holds only while each
# float operation rounds to binary32 as written (src/calculator/binary32_arithmetic.hpp).
include(CheckCXXSourceCompiles)

# Fast math lets the compiler reorder operations, replace divisions by reciprocals and drop
# the special cases of zeros, infinities and NaNs, and the last bits of the figures follow.
# src/calculator/binary32_arithmetic.hpp refuses it from the macros the compiler defines,
# but not every such flag defines one, and -Ofast, -ffast-math and
# -funsafe-math-optimizations on the link line also link crtfastmath.o, which flushes
# subnormals to zero at start-up whatever the optimisation of the compiled code. So the
# caller's flags are refused here, by name.
set(tvchan_fast_math_flags
  -Ofast -ffast-math -funsafe-math-optimizations -fassociative-math -freciprocal-math
  -fno-signed-zeros -ffinite-math-only -fno-honor-infinities -fno-honor-nans -fapprox-func
  -ffp-model=fast "-fdenormal-fp-math(-f32)?=(preserve-sign|positive-zero).*"
  -fsingle-precision-constant -mdaz-ftz)
list(JOIN tvchan_fast_math_flags "|" tvchan_fast_math_pattern)
tvchan_caller_flag(tvchan_fast_math_flag "${tvchan_fast_math_pattern}")
if(tvchan_fast_math_flag)
  message(FATAL_ERROR "tvchan cannot be built with ${tvchan_fast_math_flag}, because fast "
    "math changes the last bits of its single-precision answers.")
endif()

# x87 arithmetic (32-bit x86) keeps float results in extended precision between operations.
# Whether the compiler evaluates that way is asked of the compiler with the caller's flags:
# CMake's processor name is the machine's, not the target's, when a 32-bit compiler runs on
# a 64-bit kernel. Where SSE2 arithmetic makes it binary32, the build asks for that, unless
# the caller chose a floating-point unit; otherwise binary32_arithmetic.hpp stops the build.
set(tvchan_eval_method_source "#include <cfloat>
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error float expressions are not evaluated in binary32
#endif
int main() { return 0; }")
# Asked again at each configure, since the compiler or its flags may have changed.
unset(tvchan_binary32_evaluation CACHE)
unset(tvchan_binary32_evaluation_sse CACHE)
check_cxx_source_compiles("${tvchan_eval_method_source}" tvchan_binary32_evaluation)
tvchan_caller_flag(tvchan_fpmath_flag "-mfpmath=.*")
if(NOT tvchan_binary32_evaluation AND NOT tvchan_fpmath_flag)
  set(CMAKE_REQUIRED_FLAGS "-msse2 -mfpmath=sse")
  check_cxx_source_compiles("${tvchan_eval_method_source}" tvchan_binary32_evaluation_sse)
  unset(CMAKE_REQUIRED_FLAGS)
  if(tvchan_binary32_evaluation_sse)
    target_compile_options(tvchan_options INTERFACE -msse2 -mfpmath=sse)
  endif()
endif()
