# The faces see the core through its public headers alone: every "imu_log/..." they include is in
# core/include/imu_log/, and nothing of core/src/ (by any path) is named from matlab/ or
# python/src/.
#   cmake -DSOURCE_DIR=<repository> -P check_includes.cmake
file(GLOB_RECURSE face_files "${SOURCE_DIR}/matlab/*.h" "${SOURCE_DIR}/matlab/*.cpp"
     "${SOURCE_DIR}/python/src/*.h" "${SOURCE_DIR}/python/src/*.cpp")
set(faults "")
foreach(file ${face_files})
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(header MATCHES "^imu_log/")
      if(NOT EXISTS "${SOURCE_DIR}/core/include/${header}")
        list(APPEND faults "${file}: ${header} is no public header of the core")
      endif()
    elseif(header MATCHES "^(matlab|python)/")
      # the face's own files
    elseif(header MATCHES "core/")
      list(APPEND faults "${file}: ${header} is the core's own")
    elseif(EXISTS "${SOURCE_DIR}/core/src/${header}")
      list(APPEND faults "${file}: ${header} is the core's own")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "faces include more than the core's public headers:\n${text}")
endif()
