# oru_add_resources(<target> QRC <name> PREFIX <prefix> [NAME <rcc name>] FILES <alias> <file> [<alias> <file>...])
#
# Writes <name>.qrc into the current binary folder, listing each <file> as <prefix>/<alias>, and compiles it with
# rcc into the object library <target>. The resource initialiser is named after NAME (default: the target), which is
# what Q_INIT_RESOURCE names where a static library must register the resources by hand. A relative <file> is
# relative to the current binary folder. rcc runs after every listed file has been made (rendered, compiled):
# AUTORCC would scan the .qrc before generated files exist.
function(oru_add_resources target)
    cmake_parse_arguments(R "" "QRC;PREFIX;NAME" "FILES" ${ARGN})
    if(NOT R_QRC OR NOT R_PREFIX OR NOT R_FILES)
        message(FATAL_ERROR "oru_add_resources(${target}): QRC, PREFIX and FILES are required")
    endif()
    if(NOT R_NAME)
        set(R_NAME ${target})
    endif()
    list(LENGTH R_FILES count)
    math(EXPR odd "${count} % 2")
    if(odd)
        message(FATAL_ERROR "oru_add_resources(${target}): FILES takes pairs of alias and file")
    endif()

    set(entries)
    set(inputs)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET R_FILES ${i} alias)
        list(GET R_FILES ${j} file)
        string(APPEND entries "    <file alias=\"${alias}\">${file}</file>\n")
        get_filename_component(input ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
        list(APPEND inputs ${input})
    endforeach()

    set(qrc ${CMAKE_CURRENT_BINARY_DIR}/${R_QRC}.qrc)
    file(GENERATE OUTPUT ${qrc} CONTENT "<RCC>\n  <qresource prefix=\"${R_PREFIX}\">\n${entries}  </qresource>\n</RCC>\n")
    set(cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_${R_QRC}.cpp)
    add_custom_command(
        OUTPUT ${cpp}
        COMMAND Qt5::rcc --name ${R_NAME} --output ${cpp} ${qrc}
        DEPENDS ${qrc} ${inputs}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        VERBATIM)
    add_library(${target} OBJECT ${cpp})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(${target} PRIVATE Qt5::Core)
endfunction()
