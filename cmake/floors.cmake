# DIZERUD_FLOORS: the folders of src/, bottom first, as src/floors.txt lists them (each line
# "folder: the floors it builds on"). The sources and the tests add their folders in this order;
# scripts/check-layers.py checks the includes against the same file.
set(DIZERUD_FLOORS_FILE ${PROJECT_SOURCE_DIR}/src/floors.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${DIZERUD_FLOORS_FILE})
file(STRINGS ${DIZERUD_FLOORS_FILE} dizerud_floor_lines REGEX "^[a-z][a-z0-9_]*:")
set(DIZERUD_FLOORS)
foreach(line IN LISTS dizerud_floor_lines)
    string(REGEX REPLACE ":.*" "" floor "${line}")
    list(APPEND DIZERUD_FLOORS ${floor})
endforeach()
if(NOT DIZERUD_FLOORS)
    message(FATAL_ERROR "${DIZERUD_FLOORS_FILE} names no folder")
endif()
