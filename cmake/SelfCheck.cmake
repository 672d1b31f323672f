# tarnwick_self_check(<target>): after every link, append the check value the
# program verifies at start (see src/shell/self_check.h).
function(tarnwick_self_check target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
                -P ${PROJECT_SOURCE_DIR}/cmake/append_self_check.cmake
        VERBATIM)
endfunction()
