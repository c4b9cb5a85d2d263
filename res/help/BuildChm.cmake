# Compiles help.chm; run as a script (cmake -P) by the help's build rule.
# The pages are UTF-8 and say so; the project and contents files are read in
# the help's own code page (Chinese, PRC), so they are converted to GBK.
foreach(var SOURCE_DIR WORK_DIR OUTPUT CHMCMD ICONV)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BuildChm.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOURCE_DIR}/html DESTINATION ${WORK_DIR})
foreach(name help.hhp toc.hhc)
  execute_process(COMMAND ${ICONV} -f UTF-8 -t GBK ${SOURCE_DIR}/${name}
                  OUTPUT_FILE ${WORK_DIR}/${name}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "help.chm: ${name} is not valid for the GBK code page: ${err}")
  endif()
endforeach()

# chmcmd reports some faults (a missing page, an unreadable project) only in
# its output and may still exit with 0, so its words are checked as well.
execute_process(COMMAND ${CHMCMD} help.hhp
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
if(NOT rc EQUAL 0 OR said MATCHES "Warning|Error|rror:|exception|Can't|Unable")
  message(FATAL_ERROR "chmcmd failed (exit ${rc}):\n${said}")
endif()
if(NOT EXISTS ${WORK_DIR}/help.chm)
  message(FATAL_ERROR "chmcmd wrote no help.chm:\n${said}")
endif()
file(READ ${WORK_DIR}/help.chm signature LIMIT 4 HEX)
if(NOT signature STREQUAL "49545346")
  message(FATAL_ERROR "help.chm does not start with the ITSF signature")
endif()
file(COPY_FILE ${WORK_DIR}/help.chm ${OUTPUT})
