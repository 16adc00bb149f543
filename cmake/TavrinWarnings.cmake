# tavrin_set_warnings(<target>): the project's warning flags on one target.
function(tavrin_set_warnings target)
  # -Wrestrict is off: GCC 12 reports false positives inside libstdc++'s string
  # concatenation at -O2 and above (GCC bug 105329).
  target_compile_options(${target} PRIVATE -Wall -Wextra
                         $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  if(TAVRIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
