# Every test that runs Windows code runs twice, once in a Wine prefix that
# reports the NT family and once in one that reports Windows 98 (the 9x
# family). Tests of one prefix never run side by side: the end sequence ends
# whatever else runs there.
set(VANTREL_WINE_NT "${CMAKE_BINARY_DIR}/wine-nt" CACHE PATH "Wine prefix of the NT family")
set(VANTREL_WINE_9X "${CMAKE_BINARY_DIR}/wine-9x" CACHE PATH "Wine prefix of the 9x family")

# A program that exits with 77 had a case that cannot run here (skip.h):
# ctest reports it skipped.
#   ONE_FAMILY_AT_A_TIME: the program keeps files beside itself (the unit
#   program's settings file), which the two families' runs would share.
function(vantrel_add_wine_test NAME TARGET)
    cmake_parse_arguments(ARG "ONE_FAMILY_AT_A_TIME" "TIMEOUT" "ARGS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    # tests/wine-run ends an overdue test itself a minute earlier, naming
    # the programs it left running.
    math(EXPR limit "${ARG_TIMEOUT} - 60")
    foreach(family nt 9x)
        if(family STREQUAL "nt")
            set(prefix ${VANTREL_WINE_NT})
        else()
            set(prefix ${VANTREL_WINE_9X})
        endif()
        set(locks wine-${family})
        if(ARG_ONE_FAMILY_AT_A_TIME)
            list(APPEND locks files-${TARGET})
        endif()
        # Each case's time, printed as it ends, shows where a hung test stopped.
        add_test(NAME ${NAME}.${family} COMMAND ${TARGET} --duration=true ${ARG_ARGS})
        set_tests_properties(${NAME}.${family} PROPERTIES
            ENVIRONMENT "WINEPREFIX=${prefix};WINEDEBUG=-all;VANTREL_FAMILY=${family};VANTREL_TEST_TIME_LIMIT=${limit}"
            RESOURCE_LOCK "${locks}"
            SKIP_RETURN_CODE 77
            TIMEOUT ${ARG_TIMEOUT})
    endforeach()
endfunction()

# Adds the wine tests of one program. Its cases that may have to be skipped
# on a machine form ctest tests of their own, so that a skip hides nothing
# else: "across bitness: ..." cases (they need a program of the other
# bitness) as NAME.bitness, "natively: ..." cases (they read an emulated
# process's memory) as NAME.native.
#   vantrel_add_wine_tests(NAME TARGET SOURCES... [ONE_FAMILY_AT_A_TIME])
function(vantrel_add_wine_tests NAME TARGET)
    cmake_parse_arguments(ARG "ONE_FAMILY_AT_A_TIME" "" "" ${ARGN})
    set(options)
    if(ARG_ONE_FAMILY_AT_A_TIME)
        set(options ONE_FAMILY_AT_A_TIME)
    endif()
    set(excluded)
    foreach(tag "across bitness" "natively")
        set(found)
        foreach(src ${ARG_UNPARSED_ARGUMENTS})
            file(STRINGS ${src} lines REGEX "TEST_CASE\\(\"${tag}:")
            if(lines)
                set(found 1)
            endif()
        endforeach()
        if(found)
            list(APPEND excluded "${tag}:*")
            if(tag STREQUAL "natively")
                set(suffix native)
            else()
                set(suffix bitness)
            endif()
            vantrel_add_wine_test(${NAME}.${suffix} ${TARGET} ${options} ARGS "--test-case=${tag}:*")
        endif()
    endforeach()
    if(excluded)
        string(REPLACE ";" "," excluded "${excluded}")
        vantrel_add_wine_test(${NAME} ${TARGET} ${options} ARGS "--test-case-exclude=${excluded}")
    else()
        vantrel_add_wine_test(${NAME} ${TARGET} ${options})
    endif()
endfunction()
