# The HOME and TMPDIR every test of the suite runs with: made fresh and empty before the first
# test (MODE=prepare), and found empty again after the last (MODE=check), so that a test that
# leaves a file, or a program it runs that writes in HOME or TMPDIR, fails the suite by name.
#   cmake -DMODE=prepare|check -DHOME_DIR=DIR -DTMP_DIR=DIR -P test_directories.cmake
# What a failed check lists stays in place to be looked at, until the next run's prepare.
cmake_minimum_required(VERSION 3.25)

set(directories "${HOME_DIR}" "${TMP_DIR}")
foreach(dir IN LISTS directories)
    if(NOT IS_ABSOLUTE "${dir}")
        message(FATAL_ERROR "test_directories: '${dir}' is not an absolute path")
    endif()
endforeach()

if(MODE STREQUAL "prepare")
    foreach(dir IN LISTS directories)
        file(REMOVE_RECURSE "${dir}")
        file(MAKE_DIRECTORY "${dir}")
    endforeach()
elseif(MODE STREQUAL "check")
    set(left "")
    foreach(dir IN LISTS directories)
        # Directories too, so that an empty one left behind counts; links are not followed.
        file(GLOB_RECURSE found LIST_DIRECTORIES true "${dir}/*")
        list(APPEND left ${found})
    endforeach()
    if(left)
        list(SORT left)
        list(JOIN left "\n  " listing)
        message(FATAL_ERROR "the tests left these in HOME (${HOME_DIR}) or TMPDIR (${TMP_DIR}):"
                            "\n  ${listing}")
    endif()
    message(STATUS "HOME and TMPDIR are empty after the tests")
else()
    message(FATAL_ERROR "test_directories: MODE is prepare or check, not '${MODE}'")
endif()
