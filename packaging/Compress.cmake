# cmake -DGZIP=gzip -DINPUT=file -DOUTPUT=file.gz -P Compress.cmake
# At the highest level, with neither the file's name nor its time in the header.
execute_process(COMMAND ${GZIP} -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT}.part COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${OUTPUT}.part ${OUTPUT})
