# The layering script over a small tree: Tav's folders may include only those below them, in the
# order Core <- FS <- Persist, with Tav's other folders above all three and apart from one another;
# the editor's parts likewise in the order Core <- Brushes <- Gizmos <- Tools; the back ends reach no
# header of the world model, which the device core below them may. An exception of the
# script lets one file include one named header against the order, and that header only.
# Each case plants an include in a fresh copy of the tree and checks the script's verdict.
# Invoked by CTest as: cmake -DSCRIPT=<check-layering.sh> -DWORK=<scratch folder> -P LayeringTest.cmake

# A tree that keeps the order: each folder includes those it may.
set(base_files
    "Tav/Core/crA.h|#include \"Tav/Core/crB.h\""
    "Tav/Core/crB.h|"
    "Tav/FS/fsA.h|#include \"Tav/Core/crA.h\""
    "Tav/Persist/crP.h|#include \"Tav/FS/fsA.h\"\n#include \"Tav/Core/crA.h\""
    "Tav/Net/netA.h|#include \"Tav/Persist/crP.h\""
    "Tav/Sound/sndA.h|#include \"Tav/FS/fsA.h\""
    "Platform/Plat.h|"
    "Orb/ScriptLib/luaIoLib.h|"
    "Orb/World/Realm.h|"
    "Editor/Core/edA.h|"
    "Editor/Brushes/edB.h|#include \"Editor/Core/edA.h\""
    "Editor/Gizmos/edG.h|#include \"Editor/Brushes/edB.h\""
    "Orb/.keep|"
    "Gx/.keep|")

# file|included header|expected: "ok" or the folder named in the failure
set(cases
    "Tav/Core/crC.cpp|Tav/Core/crA.h|ok"
    "Tav/FS/fsB.cpp|Tav/Core/crB.h|ok"
    "Tav/Persist/crQ.cpp|Tav/FS/fsA.h|ok"
    "Tav/Net/netB.cpp|Tav/Persist/crP.h|ok"
    "Tav/Core/crC.cpp|Tav/FS/fsA.h|Tav/Core"
    "Tav/Core/crC.h|Tav/Persist/crP.h|Tav/Core"
    "Tav/FS/fsB.cpp|Tav/Persist/crP.h|Tav/FS"
    "Tav/Persist/crQ.h|Tav/Net/netA.h|Tav/Persist"
    "Tav/Core/crC.cpp|Tav/Sound/sndA.h|Tav/Core"
    "Tav/Net/netB.cpp|Tav/Sound/sndA.h|Tav/Net"
    "Editor/Brushes/edC.cpp|Editor/Core/edA.h|ok"
    "Editor/Tools/edT.cpp|Editor/Gizmos/edG.h|ok"
    "Editor/Core/edC.cpp|Editor/Brushes/edB.h|Editor/Core"
    "Editor/Brushes/edC.h|Editor/Gizmos/edG.h|Editor/Brushes"
    # The script's exception for the script state covers the header it names, not another.
    "Orb/Script/luaState.cpp|Orb/ScriptLib/luaIoLib.h|ok"
    "Orb/Script/luaState.cpp|Orb/World/Realm.h|Orb/Script"
    # The back ends tell the engine through the device core, which may reach the services record.
    "Gx/Device/gxCore.cpp|Orb/World/Realm.h|ok"
    "Gx/D3D9/d3d9A.cpp|Orb/World/Realm.h|Gx/D3D9"
    "Gx/GL/glA.cpp|Orb/World/Realm.h|Gx/GL")

set(tree ${WORK}/layering)
# Writes the base tree with the given "file|header" includes planted and runs the script over it.
function(run_over_tree planted_includes)
    file(REMOVE_RECURSE ${tree})
    foreach(entry ${base_files})
        string(FIND "${entry}" "|" bar)
        string(SUBSTRING "${entry}" 0 ${bar} path)
        math(EXPR start "${bar} + 1")
        string(SUBSTRING "${entry}" ${start} -1 text)
        string(REPLACE "\\n" "\n" text "${text}")
        file(WRITE ${tree}/${path} "// fixture\n${text}\n")
    endforeach()
    foreach(include ${planted_includes})
        string(REPLACE "|" ";" fields "${include}")
        list(GET fields 0 planted)
        list(GET fields 1 header)
        file(WRITE ${tree}/${planted} "// planted\n#include \"${header}\"\n")
    endforeach()
    execute_process(COMMAND bash ${SCRIPT} ${tree} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(rc ${rc} PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

# The includes that keep the order go into one tree (each in a file of its own): the script
# passes over them all, so over each alone. Each one that breaks the order gets a tree of its own.
set(allowed)
set(allowed_names)
foreach(case ${cases})
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 planted)
    list(GET fields 1 header)
    list(GET fields 2 expected)
    if(expected STREQUAL "ok")
        list(APPEND allowed "${planted}|${header}")
        string(APPEND allowed_names "\n  ${planted} including ${header}")
    else()
        run_over_tree("${planted}|${header}")
        string(FIND "${err}" "layering: ${expected} includes a " named)
        string(FIND "${err}" "${planted}:2:" located)
        if(rc EQUAL 0 OR named EQUAL -1 OR located EQUAL -1)
            message(SEND_ERROR "${planted} including ${header}: expected a failure naming ${expected}, "
                "exit ${rc}\n${err}")
        endif()
    endif()
endforeach()
list(LENGTH allowed nAllowed)
if(nAllowed EQUAL 0)
    message(FATAL_ERROR "no case keeps the order")
endif()
run_over_tree("${allowed}")
if(NOT rc EQUAL 0)
    message(SEND_ERROR "expected to pass:${allowed_names}\nexit ${rc}\n${err}")
endif()
file(REMOVE_RECURSE ${tree})
