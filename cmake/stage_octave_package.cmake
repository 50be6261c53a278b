# Lays out the Octave package in STAGE_DIR/NAME and packs it into TARBALL (run by the target
# octave_package with cmake -P). Only what the MEX files need goes in: the sources of
# SOURCE_DIRS, the READERS' help files, the MCODE functions, and the files of package/.
file(REMOVE_RECURSE "${STAGE_DIR}")
set(root "${STAGE_DIR}/${NAME}")
file(MAKE_DIRECTORY "${root}/src" "${root}/inst")

file(COPY "${DESCRIPTION}" "${SOURCE_DIR}/package/COPYING" "${SOURCE_DIR}/package/INDEX"
     DESTINATION "${root}")
file(COPY "${SOURCE_DIR}/package/Makefile" "${SOURCE_DIR}/package/imu_log_readers-tst"
          "${SOURCE_DIR}/core_sources.txt" DESTINATION "${root}/src")
foreach(dir ${SOURCE_DIRS})
  file(GLOB sources "${SOURCE_DIR}/${dir}/*.h" "${SOURCE_DIR}/${dir}/*.cpp")
  file(COPY ${sources} DESTINATION "${root}/src/${dir}")
endforeach()
foreach(name ${READERS} ${MCODE})
  file(COPY "${SOURCE_DIR}/${name}/${name}.m" DESTINATION "${root}/inst")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${TARBALL}" "${NAME}"
                WORKING_DIRECTORY "${STAGE_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not pack ${TARBALL}")
endif()
