# Writes the native command table with bridge_contract_dump, then checks the page's tables
# against it.
execute_process(COMMAND ${DUMP} OUTPUT_FILE ${OUT} RESULT_VARIABLE dumped TIMEOUT 30)
if(NOT dumped EQUAL 0)
  message(FATAL_ERROR "bridge_contract_dump failed: ${dumped}")
endif()
execute_process(COMMAND ${PYTHON} ${CHECKER} --native ${OUT} --commands ${COMMANDS} --modes ${MODES}
  RESULT_VARIABLE checked TIMEOUT 30)
if(NOT checked EQUAL 0)
  message(FATAL_ERROR "the page's command tables differ from the native command table")
endif()
