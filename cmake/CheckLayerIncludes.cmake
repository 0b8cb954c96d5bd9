# Runs as a test: a layer sees its own headers but none of the layers above.
#
#   cmake -DCXX=<compiler> -DFLAGS=<a|b|...> -DINCLUDES=<dir|dir|...>
#         -DDEFINES=<def|def|...> -DOWN=<header> -DABOVE=<header|header|...>
#         -DWORK=<folder> -P CheckLayerIncludes.cmake
#
# Each header is included by its bare name, as the code does. The one from
# the layer itself must go through the preprocessor with the layer's include
# folders and definitions, which shows the command is sound (Qt's headers
# found, Qt's own checks met); every header from above must fail to compile,
# and fail as not found, not for some other reason.
foreach(var CXX INCLUDES OWN WORK)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CheckLayerIncludes: ${var} not given")
    endif()
endforeach()
string(REPLACE "|" ";" FLAGS "${FLAGS}")
string(REPLACE "|" ";" INCLUDES "${INCLUDES}")
string(REPLACE "|" ";" DEFINES "${DEFINES}")
string(REPLACE "|" ";" ABOVE "${ABOVE}")
list(TRANSFORM INCLUDES PREPEND "-I")
list(TRANSFORM DEFINES PREPEND "-D")
file(MAKE_DIRECTORY ${WORK})

function(probe header mode outcome output)
    get_filename_component(name ${header} NAME)
    string(MAKE_C_IDENTIFIER ${name} id)
    set(source ${WORK}/probe_${id}.cpp)
    file(WRITE ${source} "#include \"${name}\"\n")
    execute_process(COMMAND ${CXX} ${FLAGS} ${DEFINES} ${INCLUDES} ${mode} ${source}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(${outcome} ${rc} PARENT_SCOPE)
    set(${output} "${out}" PARENT_SCOPE)
endfunction()

probe(${OWN} "-E;-o;${WORK}/own.ii" rc out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the layer's own ${OWN} does not preprocess with the layer's own flags:\n${out}")
endif()
foreach(header ${ABOVE})
    probe(${header} -fsyntax-only rc out)
    get_filename_component(name ${header} NAME)
    string(REPLACE "." "\\." pattern ${name})
    if(rc EQUAL 0)
        message(SEND_ERROR "reaches up: ${header} is visible from this layer")
    elseif(NOT out MATCHES "${pattern}'? ?:? ?(No such file|file not found)")
        message(SEND_ERROR "${name} failed for another reason than not being found:\n${out}")
    else()
        message(STATUS "not visible, as it should be: ${header}")
    endif()
endforeach()
