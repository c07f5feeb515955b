# Generates the page's command file with bridge_contract_dump, then compares the committed one
# with it.
execute_process(COMMAND ${DUMP} --typescript OUTPUT_FILE ${OUT} RESULT_VARIABLE dumped TIMEOUT 30)
if(NOT dumped EQUAL 0)
  message(FATAL_ERROR "bridge_contract_dump failed: ${dumped}")
endif()
execute_process(COMMAND ${PYTHON} ${CHECKER} --generated ${OUT} --committed ${COMMITTED}
  RESULT_VARIABLE checked TIMEOUT 30)
if(NOT checked EQUAL 0)
  message(FATAL_ERROR "the page's command file differs from the native command rows")
endif()
