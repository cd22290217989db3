# tsbdj_write_link_graph(file): writes, as a CMake script for
# CheckArchitecture.cmake, what every target of the source tree links (tests
# and benchmarks left out). Called deferred at the end of the top-level
# folder, when every target_link_libraries call has been read.
#   graph_targets         the targets
#   graph_type_<id>       their TYPE
#   graph_links_<id>      what they name in target_link_libraries, of any
#                         kind (PUBLIC, PRIVATE, INTERFACE)
#   graph_passes_<id>     what they hand on to whatever links them (for a
#                         static library its private links too)
#   graph_unreadable      link items in generator expressions the check
#                         cannot follow
# <id> is the target name made a C identifier.

# Drops the generator expressions CMake uses for plain links ($<LINK_ONLY:>,
# $<BUILD_INTERFACE:>) and the install-only ones; anything else is reported.
function(tsbdj_plain_link_items out unreadable)
    set(items)
    set(bad)
    foreach(item IN LISTS ARGN)
        if(item MATCHES "^\\$<(LINK_ONLY|BUILD_INTERFACE):([^$<>]+)>$")
            set(item "${CMAKE_MATCH_2}")
        elseif(item MATCHES "^\\$<INSTALL_INTERFACE:")
            continue()
        elseif(item MATCHES "\\$<")
            list(APPEND bad "${item}")
            continue()
        endif()
        if(TARGET "${item}")
            get_target_property(real "${item}" ALIASED_TARGET)
            if(real)
                set(item "${real}")
            endif()
        endif()
        list(APPEND items "${item}")
    endforeach()
    list(REMOVE_DUPLICATES items)
    set(${out} "${items}" PARENT_SCOPE)
    set(${unreadable} "${bad}" PARENT_SCOPE)
endfunction()

function(tsbdj_write_link_graph file)
    set(skipped ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
    set(folders ${CMAKE_SOURCE_DIR})
    set(targets)
    while(folders)
        list(POP_FRONT folders folder)
        get_property(sub DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        foreach(s IN LISTS sub)
            if(NOT s IN_LIST skipped)
                list(APPEND folders ${s})
            endif()
        endforeach()
        get_property(defined DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND targets ${defined})
    endwhile()

    set(text "")
    set(kept)
    set(unreadable)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY)$")
            continue()
        endif()
        list(APPEND kept ${t})
        get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
        if(NOT interface)
            set(interface)
        endif()
        set(direct ${interface})
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(own ${t} LINK_LIBRARIES)
            if(own)
                list(APPEND direct ${own})
            endif()
        endif()
        tsbdj_plain_link_items(links bad1 ${direct})
        tsbdj_plain_link_items(passes bad2 ${interface})
        foreach(b IN LISTS bad1 bad2)
            list(APPEND unreadable "${t}: ${b}")
        endforeach()
        string(MAKE_C_IDENTIFIER "${t}" id)
        string(APPEND text "set(graph_type_${id} [==[${type}]==])\n")
        string(APPEND text "set(graph_links_${id} [==[${links}]==])\n")
        string(APPEND text "set(graph_passes_${id} [==[${passes}]==])\n")
    endforeach()
    list(REMOVE_DUPLICATES unreadable)
    file(WRITE "${file}"
        "# Written by tests/architecture/LinkGraph.cmake when the build was configured.\n"
        "set(graph_targets [==[${kept}]==])\n"
        "set(graph_unreadable [==[${unreadable}]==])\n"
        "${text}")
endfunction()
