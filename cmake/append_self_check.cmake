# Appends the self-check trailer to a freshly linked program file:
#   "\n" "TARNWICK-SELF-CHECK SHA256 " <SHA-256 of the file as linked> "\n"
# Run as: cmake -DPROGRAM=<file> -P append_self_check.cmake
if(NOT PROGRAM)
    message(FATAL_ERROR "append_self_check: PROGRAM not given")
endif()
set(marker "TARNWICK-SELF-CHECK SHA256 ")
string(LENGTH "${marker}" marker_length)
math(EXPR trailer_length "1 + ${marker_length} + 64 + 1")

# A file that already ends in a trailer has been stamped since its last link.
file(SIZE "${PROGRAM}" size)
if(size GREATER trailer_length)
    math(EXPR offset "${size} - ${trailer_length}")
    file(READ "${PROGRAM}" tail OFFSET ${offset} LIMIT ${trailer_length} HEX)
    string(HEX "\n${marker}" marker_hex)
    string(FIND "${tail}" "${marker_hex}" found)
    if(found EQUAL 0)
        return()
    endif()
endif()

file(SHA256 "${PROGRAM}" digest)
file(APPEND "${PROGRAM}" "\n${marker}${digest}\n")
