# Installs the build into a scratch prefix, then builds and runs consumers of
# the installed library: through the CMake package (shared and static) and
# through pkg-config's static link line. A dependency missing from either
# package's link interface fails the static links.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake_consumer -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake_consumer)
run(${WORK_DIR}/cmake_consumer/consumer_static)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/cmake_consumer/consumer_shared)

# pkg-config: the static link line with the archive in place of -lsonmora.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB pc_dirs ${prefix}/lib*/pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dirs}
                        ${PKG_CONFIG} --static --cflags --libs sonmora
                RESULT_VARIABLE result OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config --static sonmora failed")
endif()
file(GLOB archive ${prefix}/lib*/libsonmora.a)
separate_arguments(flag_list UNIX_COMMAND "${flags}")
list(TRANSFORM flag_list REPLACE "^-lsonmora$" "${archive}")
run(${C_COMPILER} ${CONSUMER_DIR}/consumer.c -o ${WORK_DIR}/pkg_config_static ${flag_list})
run(${WORK_DIR}/pkg_config_static)
