# The flags of whoever builds the project: CXXFLAGS and LDFLAGS as CMake took them at the
# first configure, or CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS given on the command line,
# with those of the build type (of every build type, for a generator that has several).
# A packager's flags are added to the project's, and where both set the same thing, the
# packager's stand: the project leaves out its own (cmake/hardening.cmake).

if(CMAKE_CONFIGURATION_TYPES)
  set(tvchan_caller_configurations ${CMAKE_CONFIGURATION_TYPES})
else()
  set(tvchan_caller_configurations "${CMAKE_BUILD_TYPE}")
endif()
set(tvchan_caller_compile_flags "${CMAKE_CXX_FLAGS}")
set(tvchan_caller_link_flags "${CMAKE_EXE_LINKER_FLAGS}")
foreach(configuration IN LISTS tvchan_caller_configurations)
  if(configuration)
    string(TOUPPER "${configuration}" configuration)
    string(APPEND tvchan_caller_compile_flags " ${CMAKE_CXX_FLAGS_${configuration}}")
    string(APPEND tvchan_caller_link_flags " ${CMAKE_EXE_LINKER_FLAGS_${configuration}}")
  endif()
endforeach()
separate_arguments(tvchan_caller_compile_options UNIX_COMMAND "${tvchan_caller_compile_flags}")
separate_arguments(tvchan_caller_link_options UNIX_COMMAND "${tvchan_caller_link_flags}")

# tvchan_caller_flag(RESULT PATTERN): RESULT is the first of the caller's compile and link
# options that PATTERN matches whole, or empty. The compiler driver sees the compile flags on
# the link line too, where some of them (-Ofast, -ffast-math) pick start-up files.
function(tvchan_caller_flag result pattern)
  foreach(flag IN LISTS tvchan_caller_compile_options tvchan_caller_link_options)
    if(flag MATCHES "^(${pattern})$")
      set(${result} "${flag}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()

# tvchan_caller_linker_keyword(RESULT PATTERN): RESULT is the first linker keyword of the
# caller's link flags that PATTERN matches whole, such as relro in -Wl,-z,relro or in
# -Xlinker -z -Xlinker relro, or empty.
function(tvchan_caller_linker_keyword result pattern)
  foreach(flag IN LISTS tvchan_caller_link_options tvchan_caller_compile_options)
    string(REGEX REPLACE "^-Wl," "" flag "${flag}")
    string(REPLACE "," ";" words "${flag}")
    foreach(word IN LISTS words)
      string(REGEX REPLACE "^-z" "" word "${word}")
      if(word MATCHES "^(${pattern})$")
        set(${result} "${word}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()
