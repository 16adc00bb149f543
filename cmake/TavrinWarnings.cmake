# tavrin_set_warnings(<target>): the project's warning flags on one target.
function(tavrin_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TAVRIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
