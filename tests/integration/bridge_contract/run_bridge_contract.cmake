# Generates the page's command file and its list of native error texts with
# bridge_contract_dump, then compares the committed files with them.
foreach(pair "--typescript;${COMMITTED};${OUT}" "--errors;${ERRORS_COMMITTED};${ERRORS_OUT}")
  list(GET pair 0 mode)
  list(GET pair 1 committed)
  list(GET pair 2 out)
  execute_process(COMMAND ${DUMP} ${mode} OUTPUT_FILE ${out} RESULT_VARIABLE dumped TIMEOUT 30)
  if(NOT dumped EQUAL 0)
    message(FATAL_ERROR "bridge_contract_dump ${mode} failed: ${dumped}")
  endif()
  execute_process(COMMAND ${PYTHON} ${CHECKER} --generated ${out} --committed ${committed}
    RESULT_VARIABLE checked TIMEOUT 30)
  if(NOT checked EQUAL 0)
    message(FATAL_ERROR "${committed} differs from what the native declarations generate")
  endif()
endforeach()
