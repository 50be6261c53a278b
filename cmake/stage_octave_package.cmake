# Lays out the Octave package in STAGE_DIR/NAME and packs it into TARBALL (run by the target
# octave_package with cmake -P). Only what the MEX files need goes in: the sources of
# SOURCE_DIRS, each READER's mexFunction file and help file, the MCODE functions, and the files
# of matlab/package/. src/ keeps the repository's folders, so that the includes hold as they are.
file(REMOVE_RECURSE "${STAGE_DIR}")
set(root "${STAGE_DIR}/${NAME}")
file(MAKE_DIRECTORY "${root}/src" "${root}/inst")

file(COPY "${DESCRIPTION}" "${SOURCE_DIR}/matlab/package/COPYING"
     "${SOURCE_DIR}/matlab/package/INDEX" DESTINATION "${root}")
file(COPY "${SOURCE_DIR}/matlab/package/Makefile" "${SOURCE_DIR}/matlab/package/imu_log_readers-tst"
          "${SOURCE_DIR}/core_sources.txt" DESTINATION "${root}/src")
foreach(dir ${SOURCE_DIRS})
  file(GLOB sources "${SOURCE_DIR}/${dir}/*.h" "${SOURCE_DIR}/${dir}/*.cpp"
                    "${SOURCE_DIR}/${dir}/*.map")
  file(COPY ${sources} DESTINATION "${root}/src/${dir}")
endforeach()
foreach(name ${READERS})
  file(COPY "${SOURCE_DIR}/matlab/${name}.cpp" DESTINATION "${root}/src/matlab")
endforeach()
foreach(name ${READERS} ${MCODE})
  file(COPY "${SOURCE_DIR}/matlab/${name}.m" DESTINATION "${root}/inst")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${TARBALL}" "${NAME}"
                WORKING_DIRECTORY "${STAGE_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not pack ${TARBALL}")
endif()
