# The Octave package: the target octave_package (part of the default build) writes
# OCTAVE_PACKAGE_TARBALL, <build>/imu_log_readers-<version>.tar.gz, for `pkg install`. It holds
# DESCRIPTION, COPYING, INDEX, the help files in inst/, and in src/ the sources the MEX files
# need, a Makefile, and the built-in tests.
#   octave_package_add(READERS <name> ... [MCODE <name> ...])
# READERS are the MEX functions (matlab/<name>.cpp and its help file matlab/<name>.m each),
# MCODE the files written in m-code alone (the m-code functions, and Contents.m), which go into
# inst/ as they are. The package's own files are those of matlab/package/.

set(OCTAVE_PACKAGE_NAME imu_log_readers)
set(OCTAVE_PACKAGE_TARBALL "${CMAKE_BINARY_DIR}/${OCTAVE_PACKAGE_NAME}-${PROJECT_VERSION}.tar.gz")

function(octave_package_add)
  cmake_parse_arguments(ARG "" "" "READERS;MCODE" ${ARGN})
  # Honours SOURCE_DATE_EPOCH, so that a rebuild of the same sources gives the same DESCRIPTION.
  string(TIMESTAMP OCTAVE_PACKAGE_DATE "%Y-%m-%d" UTC)
  set(description "${CMAKE_BINARY_DIR}/octave_package/DESCRIPTION")
  configure_file("${CMAKE_SOURCE_DIR}/matlab/package/DESCRIPTION.in" "${description}" @ONLY)

  # The folders whose headers and sources the MEX files need, each copied whole.
  set(source_dirs core/include/imu_log core/include/imu_log/formats core/src core/src/formats
                  matlab/binding)
  set(patterns "")
  foreach(dir ${source_dirs})
    list(APPEND patterns "${CMAKE_SOURCE_DIR}/${dir}/*.h" "${CMAKE_SOURCE_DIR}/${dir}/*.cpp"
                         "${CMAKE_SOURCE_DIR}/${dir}/*.map")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  set(help_files "")
  foreach(name ${ARG_READERS})
    list(APPEND sources "${CMAKE_SOURCE_DIR}/matlab/${name}.cpp")
  endforeach()
  foreach(name ${ARG_READERS} ${ARG_MCODE})
    list(APPEND help_files "${CMAKE_SOURCE_DIR}/matlab/${name}.m")
  endforeach()
  file(GLOB package_files "${CMAKE_SOURCE_DIR}/matlab/package/*")
  list(APPEND package_files "${CMAKE_SOURCE_DIR}/core_sources.txt")

  add_custom_command(
    OUTPUT "${OCTAVE_PACKAGE_TARBALL}"
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}"
            "-DSTAGE_DIR=${CMAKE_BINARY_DIR}/octave_package/stage"
            "-DNAME=${OCTAVE_PACKAGE_NAME}" "-DDESCRIPTION=${description}"
            "-DSOURCE_DIRS=${source_dirs}" "-DREADERS=${ARG_READERS}" "-DMCODE=${ARG_MCODE}"
            "-DTARBALL=${OCTAVE_PACKAGE_TARBALL}"
            -P "${CMAKE_SOURCE_DIR}/cmake/stage_octave_package.cmake"
    DEPENDS ${sources} ${help_files} ${package_files} "${description}"
            "${CMAKE_SOURCE_DIR}/cmake/stage_octave_package.cmake"
    COMMENT "Octave package ${OCTAVE_PACKAGE_TARBALL}"
    VERBATIM)
  add_custom_target(octave_package ALL DEPENDS "${OCTAVE_PACKAGE_TARBALL}")
endfunction()
