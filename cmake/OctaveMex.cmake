# Octave MEX files, built as `mkoctfile --mex` builds them: the flags come from mkoctfile itself.
#   octave_mex_add(<target> OUTPUT_NAME <name> SOURCES ... LINK ...)
# writes <name>.mex into READERS_MEX_DIR. A MEX file exports mexFunction alone: everything is
# compiled with hidden visibility, mexFunction marked for export (matlab/binding/mex_export.h),
# and on ELF platforms a version script keeps what the standard library instantiates local too.

find_program(MKOCTFILE_EXECUTABLE NAMES mkoctfile)
find_program(OCTAVE_CLI_EXECUTABLE NAMES octave-cli octave)

if(MKOCTFILE_EXECUTABLE)
  function(_mkoctfile_query variable)
    execute_process(COMMAND "${MKOCTFILE_EXECUTABLE}" -p ${variable}
                    OUTPUT_VARIABLE value ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(MKOCTFILE_${variable} "${value}" PARENT_SCOPE)
  endfunction()
  _mkoctfile_query(OCTINCLUDEDIR)
  _mkoctfile_query(DL_LDFLAGS)
  # A Windows DLL cannot leave Octave's functions to be found when Octave loads it, as a Linux
  # module does: it links Octave's libraries, as mkoctfile does there.
  if(WIN32)
    _mkoctfile_query(LFLAGS)
    _mkoctfile_query(OCTAVE_LIBS)
    _mkoctfile_query(LIBOCTINTERP)
    _mkoctfile_query(LIBOCTAVE)
    separate_arguments(OCTAVE_MEX_LINK_FLAGS WINDOWS_COMMAND "${MKOCTFILE_LFLAGS}")
    separate_arguments(OCTAVE_MEX_LIBRARIES WINDOWS_COMMAND
                       "${MKOCTFILE_OCTAVE_LIBS} ${MKOCTFILE_LIBOCTINTERP} ${MKOCTFILE_LIBOCTAVE}")
    list(REMOVE_DUPLICATES OCTAVE_MEX_LIBRARIES)
  else()
    set(OCTAVE_MEX_LINK_FLAGS "")
    set(OCTAVE_MEX_LIBRARIES "")
  endif()
  set(OCTAVE_MEX_FOUND TRUE)
  message(STATUS "Octave MEX: ${MKOCTFILE_EXECUTABLE} (headers in ${MKOCTFILE_OCTINCLUDEDIR})")
else()
  set(OCTAVE_MEX_FOUND FALSE)
  message(STATUS "Octave MEX: mkoctfile not found; Octave MEX files are not built")
endif()

# Linux and the other ELF systems' linkers take a version script; macOS's and Windows' do not.
if(UNIX AND NOT APPLE)
  set(OCTAVE_MEX_VERSION_SCRIPT "${CMAKE_SOURCE_DIR}/matlab/binding/mex_exports.map")
else()
  set(OCTAVE_MEX_VERSION_SCRIPT "")
endif()

function(octave_mex_add target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LINK" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  # mkoctfile puts both the folder and its parent on the include path.
  target_include_directories(${target} SYSTEM PRIVATE "${MKOCTFILE_OCTINCLUDEDIR}/.."
                                                      "${MKOCTFILE_OCTINCLUDEDIR}")
  target_link_libraries(${target} PRIVATE ${ARG_LINK} ${OCTAVE_MEX_LIBRARIES})
  separate_arguments(dl_flags UNIX_COMMAND "${MKOCTFILE_DL_LDFLAGS}")
  list(REMOVE_ITEM dl_flags "-shared")
  target_link_options(${target} PRIVATE ${dl_flags} ${OCTAVE_MEX_LINK_FLAGS})
  if(OCTAVE_MEX_VERSION_SCRIPT)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${OCTAVE_MEX_VERSION_SCRIPT}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${OCTAVE_MEX_VERSION_SCRIPT}")
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    PREFIX "" SUFFIX ".mex" OUTPUT_NAME "${ARG_OUTPUT_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${READERS_MEX_DIR}")
endfunction()
