# The Unicorn engine, 2.1 or newer, as the imported target Unicorn::engine.
#
# VORN_UNICORN_PREFIX names a prefix holding include/unicorn/unicorn.h and the library (the one
# scripts/engine unpacks under build/engine on Debian 12); empty means the system's. The library
# is linked by its full path, so every binary gets its directory in the run path and loads that
# engine, not another one installed on the system with the same soname.
set(VORN_UNICORN_REQUIRED 2.1)
set(VORN_UNICORN_PREFIX "" CACHE PATH "Prefix of Unicorn 2.1 or newer (empty: the system's)")

# A changed prefix searches again rather than keep the engine found before.
if(NOT "${VORN_UNICORN_PREFIX}" STREQUAL "${_VORN_UNICORN_PREFIX_SEARCHED}")
    unset(VORN_UNICORN_INCLUDE_DIR CACHE)
    unset(VORN_UNICORN_LIBRARY CACHE)
    set(_VORN_UNICORN_PREFIX_SEARCHED "${VORN_UNICORN_PREFIX}" CACHE INTERNAL "")
endif()
if(VORN_UNICORN_PREFIX)
    set(_unicorn_search HINTS ${VORN_UNICORN_PREFIX} NO_DEFAULT_PATH)
else()
    set(_unicorn_search)
endif()
find_path(VORN_UNICORN_INCLUDE_DIR unicorn/unicorn.h ${_unicorn_search}
    PATH_SUFFIXES include)
find_library(VORN_UNICORN_LIBRARY NAMES unicorn ${_unicorn_search}
    PATH_SUFFIXES lib lib/${CMAKE_LIBRARY_ARCHITECTURE})
if(NOT VORN_UNICORN_INCLUDE_DIR OR NOT VORN_UNICORN_LIBRARY)
    message(FATAL_ERROR "Unicorn not found: run scripts/dev, which installs or fetches "
        "Unicorn ${VORN_UNICORN_REQUIRED} or newer")
endif()

file(STRINGS ${VORN_UNICORN_INCLUDE_DIR}/unicorn/unicorn.h _unicorn_api
    REGEX "^#define UC_API_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE ".*UC_API_MAJOR ([0-9]+).*" "\\1" _major "${_unicorn_api}")
string(REGEX REPLACE ".*UC_API_MINOR ([0-9]+).*" "\\1" _minor "${_unicorn_api}")
string(REGEX REPLACE ".*UC_API_PATCH ([0-9]+).*" "\\1" _patch "${_unicorn_api}")
set(VORN_UNICORN_VERSION "${_major}.${_minor}.${_patch}")
if(VORN_UNICORN_VERSION VERSION_LESS VORN_UNICORN_REQUIRED)
    message(FATAL_ERROR "Unicorn ${VORN_UNICORN_VERSION} at ${VORN_UNICORN_INCLUDE_DIR} is "
        "older than ${VORN_UNICORN_REQUIRED}: run scripts/dev, which fetches a newer one into "
        "build/engine, or set VORN_UNICORN_PREFIX to one")
endif()
message(STATUS "Unicorn ${VORN_UNICORN_VERSION}: ${VORN_UNICORN_LIBRARY}")

if(NOT TARGET Unicorn::engine)
    add_library(Unicorn::engine SHARED IMPORTED)
    set_target_properties(Unicorn::engine PROPERTIES
        IMPORTED_LOCATION ${VORN_UNICORN_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${VORN_UNICORN_INCLUDE_DIR})
endif()
