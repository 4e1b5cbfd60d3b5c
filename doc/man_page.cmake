# cmake -DSCDOC=scdoc -DSOURCE=morv.1.scd -DPAGE=morv.1 -DVERSION=v
#       -DSOURCE_DATE_EPOCH=seconds -P man_page.cmake
# Writes the manual page: its footer names the version, and its date is
# SOURCE_DATE_EPOCH's (which scdoc honours), never the build's.
file(READ ${SOURCE} text)
string(REGEX REPLACE "^(morv\\(1\\) \"MORV)\"" "\\1 ${VERSION}\"" text "${text}")
file(WRITE ${PAGE}.scd "${text}")
set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${PAGE}.scd OUTPUT_FILE ${PAGE}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}")
endif()
