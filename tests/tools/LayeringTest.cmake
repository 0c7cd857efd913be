# The layering script over a small tree: Tav's folders may include only those below them, in the
# order Core <- FS <- Persist, with Tav's other folders above all three and apart from one another.
# Each case plants one include in a fresh copy of the tree and checks the script's verdict.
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
    "Tav/Net/netB.cpp|Tav/Sound/sndA.h|Tav/Net")

set(tree ${WORK}/layering)
foreach(case ${cases})
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 planted)
    list(GET fields 1 header)
    list(GET fields 2 expected)
    file(REMOVE_RECURSE ${tree})
    foreach(entry ${base_files})
        string(FIND "${entry}" "|" bar)
        string(SUBSTRING "${entry}" 0 ${bar} path)
        math(EXPR start "${bar} + 1")
        string(SUBSTRING "${entry}" ${start} -1 text)
        string(REPLACE "\\n" "\n" text "${text}")
        file(WRITE ${tree}/${path} "// fixture\n${text}\n")
    endforeach()
    file(WRITE ${tree}/${planted} "// planted\n#include \"${header}\"\n")
    execute_process(COMMAND bash ${SCRIPT} ${tree} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(expected STREQUAL "ok")
        if(NOT rc EQUAL 0)
            message(SEND_ERROR "${planted} including ${header}: expected to pass, exit ${rc}\n${err}")
        endif()
    else()
        string(FIND "${err}" "layering: ${expected} includes a folder after it" named)
        string(FIND "${err}" "${planted}:2:" located)
        if(rc EQUAL 0 OR named EQUAL -1 OR located EQUAL -1)
            message(SEND_ERROR "${planted} including ${header}: expected a failure naming ${expected}, "
                "exit ${rc}\n${err}")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE ${tree})
