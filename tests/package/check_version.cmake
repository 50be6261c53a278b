# The version in VERSION is the one the README shows and the CHANGELOG's latest entry names.
#   cmake -DSOURCE_DIR=<repository> -P check_version.cmake
file(STRINGS "${SOURCE_DIR}/VERSION" version LIMIT_COUNT 1)
file(READ "${SOURCE_DIR}/README.md" readme)
file(READ "${SOURCE_DIR}/CHANGELOG.md" changelog)
string(FIND "${readme}" "version ${version}" in_readme)
string(REGEX MATCH "\n## ([^\n]*)" latest "${changelog}")
if(in_readme EQUAL -1)
  message(FATAL_ERROR "README.md does not show version ${version}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "the latest CHANGELOG.md entry is '${CMAKE_MATCH_1}', not ${version}")
endif()
message(STATUS "version ${version} in VERSION, README.md and CHANGELOG.md")
