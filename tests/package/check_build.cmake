# Configures and builds the project afresh in BUILD_DIR, as a user would, and checks that every
# reader's MEX file and help file are in the one folder a user adds to the path.
#   cmake -DSOURCE_DIR=<repository> -DBUILD_DIR=<folder> -DGENERATOR=<generator>
#         -DREADERS=<name,name,...> -DMEX_SUFFIX=.mex -DMEX_FOLDER=<folder under BUILD_DIR>
#         [-DCONFIG=<configuration>] [-DCONFIGURE_ARGS=<arg,arg,...>]
#         [-DEXPECT_OUTPUT=<text the configure step prints>] -P check_build.cmake
# With CONFIG (a multi-config generator) only that configuration is built, and no help file
# may lie outside its folder, where it would stand for MEX files that are not beside it.
string(REPLACE "," ";" readers "${READERS}")
string(REPLACE "," ";" configure_args "${CONFIGURE_ARGS}")

file(REMOVE_RECURSE "${BUILD_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G "${GENERATOR}"
                        ${configure_args}
                OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${configure_output}")
endif()
if(EXPECT_OUTPUT)
  string(FIND "${configure_output}" "${EXPECT_OUTPUT}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "configure did not say '${EXPECT_OUTPUT}':\n${configure_output}")
  endif()
endif()

set(build_args --build "${BUILD_DIR}" --parallel 4)
if(CONFIG)
  list(APPEND build_args --config "${CONFIG}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${build_args}
                OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "build failed:\n${build_output}")
endif()

set(missing "")
foreach(name ${readers})
  foreach(file "${name}${MEX_SUFFIX}" "${name}.m")
    if(NOT EXISTS "${BUILD_DIR}/${MEX_FOLDER}/${file}")
      list(APPEND missing "${MEX_FOLDER}/${file}")
    endif()
  endforeach()
  if(CONFIG AND EXISTS "${BUILD_DIR}/mex/${name}.m")
    list(APPEND missing "(no mex/${name}.m outside the configuration's folder)")
  endif()
endforeach()
if(missing)
  file(GLOB_RECURSE found RELATIVE "${BUILD_DIR}" "${BUILD_DIR}/mex/*")
  message(FATAL_ERROR "missing: ${missing}\nthe build wrote: ${found}")
endif()
message(STATUS "${MEX_FOLDER} holds the MEX and help files of ${readers}")
file(REMOVE_RECURSE "${BUILD_DIR}")
