# The core is built in layers, one folder each, from the bottom up:
#
#   meter -> store -> charts -> export -> session -> app
#
# with hotplug/ below meter and shared with the plug-in. Each layer is an
# object library whose include folders are its own and those of the layers
# below it, so an include that reaches up a layer does not compile. All of
# them are collected into meterdeskcore.

# md_add_layer(<folder> [BELOW <target>] [EXCLUDE <file>...])
# Adds md<folder> from the sources in <folder>/, built on the layer BELOW.
# A folder without sources gives no target, so a layer can come and go
# without touching the build; the globs pick up files as they are added.
function(md_add_layer folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "BELOW" "EXCLUDE")
    set(dir ${CMAKE_SOURCE_DIR}/${folder})
    file(GLOB cpp CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB other CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.ui)
    foreach(file ${arg_EXCLUDE})
        list(REMOVE_ITEM cpp ${dir}/${file})
    endforeach()
    set(name md${folder})
    if(cpp)
        add_library(${name} OBJECT ${cpp} ${other})
        # The objects end up in a shared library.
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_include_directories(${name} PUBLIC ${dir})
        target_link_libraries(${name} PUBLIC ${arg_BELOW} Qt5::Core Qt5::Gui Qt5::Widgets Qt5::SerialPort)
    elseif(other)
        add_library(${name} INTERFACE ${other})
        target_include_directories(${name} INTERFACE ${dir})
        target_link_libraries(${name} INTERFACE ${arg_BELOW})
    endif()
endfunction()
