# Fails when a catalogue has an entry without its translation: every text
# the program shows has its English, or the build says which are missing.
# cmake -DTS_FILE=... -DSTAMP=... -P CheckComplete.cmake
file(READ "${TS_FILE}" ts)
string(REGEX MATCHALL "<source>[^<]*</source>[ \n\t]*<translation type=\"unfinished\"" unfinished "${ts}")
list(LENGTH unfinished count)
if(count GREATER 0)
  string(REGEX REPLACE "<translation type=\"unfinished\"" "" names "${unfinished}")
  message(FATAL_ERROR "${TS_FILE}: ${count} text(s) without a translation:\n${names}\n"
                      "Run cmake --build <build> --target qelvar_ui_lupdate, then translate them.")
endif()
file(TOUCH "${STAMP}")
