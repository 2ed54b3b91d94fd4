# Writes a short raw float signal, enhances it with the tool in every mode and
# checks the output files and the summary.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${TIDEWELL} process ${WORK_DIR}/missing.wav ${WORK_DIR}/out.wav RESULT_VARIABLE missing_result
                OUTPUT_QUIET ERROR_QUIET)
if(NOT missing_result EQUAL 2)
  message(FATAL_ERROR "a missing input should exit with 2, got ${missing_result}")
endif()
execute_process(COMMAND ${TIDEWELL} process a.wav b.wav --anc loud RESULT_VARIABLE usage_result OUTPUT_QUIET ERROR_QUIET)
if(NOT usage_result EQUAL 1)
  message(FATAL_ERROR "a bad option should exit with 1, got ${usage_result}")
endif()
# 0.5 s of silence as raw floats at 16 kHz: 8000 zero samples.
execute_process(COMMAND head -c 32000 /dev/zero OUTPUT_FILE ${WORK_DIR}/in.f32)
# A rate the library refuses: the tool names it, the rule and a conversion.
foreach(rate 22050 11025)
  execute_process(COMMAND ${TIDEWELL} process ${WORK_DIR}/in.f32 ${WORK_DIR}/out_${rate}.wav --rate-in ${rate}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE complaint)
  if(NOT result EQUAL 3 OR NOT complaint MATCHES "is at ${rate} Hz" OR NOT complaint MATCHES "multiples of 100 Hz"
     OR NOT complaint MATCHES "sox -t raw [^\n]* -r ${rate} [^\n]*in.f32 -r 48000 ")
    message(FATAL_ERROR "an input at ${rate} Hz should exit with 3 and explain the rate, got ${result}: ${complaint}")
  endif()
endforeach()
execute_process(COMMAND ${TIDEWELL} process ${WORK_DIR}/in.f32 ${WORK_DIR}/out.wav --rate-in 16000 --rate-out 22050
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE complaint)
if(NOT result EQUAL 3 OR NOT complaint MATCHES "output rate 22050 Hz given with --rate-out"
   OR NOT complaint MATCHES "at most 96000 Hz")
  message(FATAL_ERROR "an output rate of 22050 Hz should exit with 3 and explain the rate, got ${result}: ${complaint}")
endif()
foreach(mode off low high)
  execute_process(COMMAND ${TIDEWELL} process ${WORK_DIR}/in.f32 ${WORK_DIR}/out_${mode}.wav --rate-in 16000
                          --rate-out 44100 --anc ${mode} --agc --aeq --vad-csv ${WORK_DIR}/vad_${mode}.csv
                  RESULT_VARIABLE result OUTPUT_VARIABLE summary)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tidewell process --anc ${mode} failed (${result}): ${summary}")
  endif()
  if(NOT summary MATCHES "duration: +0.50 s \\(50 frames\\)" OR NOT summary MATCHES "real-time factor")
    message(FATAL_ERROR "unexpected summary: ${summary}")
  endif()
  file(STRINGS ${WORK_DIR}/vad_${mode}.csv rows)
  list(LENGTH rows row_count)
  if(NOT row_count EQUAL 51)
    message(FATAL_ERROR "expected a header and 50 VAD rows, got ${row_count}")
  endif()
  file(SIZE ${WORK_DIR}/out_${mode}.wav size)
  # 50 frames of 441 float samples plus the header.
  if(size LESS 88200)
    message(FATAL_ERROR "output too small: ${size} bytes")
  endif()
endforeach()
