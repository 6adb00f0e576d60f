# The floors hold: a source of one floor, compiled with that floor's include
# folders, finds the headers of its own floor and those below, and does not
# find those of a floor above. Each rule: the floor's target, a header it
# must see, a header it must not.
set(nuvekFloorRules
  "nuvek_core|core/Parallel.h|profile/XGridCheck.h"
  "nuvek_core|nuvek/Error.h|nuvek/Profile.h"
  "nuvek_profile|profile/NumberScanner.h|profile/pairs/ChunkedReader.h"
  "nuvek_profile|nuvek/ReadReport.h|nuvek/ProfileReader.h"
  "nuvek_profile_pairs|profile/pairs/ChunkedReader.h|profile/formats/TextLines.h"
  "nuvek_profile_dump|profile/dump/DumpFormat.h|profile/formats/TextLines.h"
  "nuvek_dsp|dsp/FftKernels.h|score/Ranking.h"
  "nuvek_dsp|nuvek/Profile.h|nuvek/ProfileDump.h"
  "nuvek_score|score/Ranking.h|batch/record/Record.h")
set(probeDir ${CMAKE_CURRENT_BINARY_DIR}/floor-probes)
file(MAKE_DIRECTORY ${probeDir})
foreach(rule ${nuvekFloorRules})
  string(REPLACE "|" ";" parts ${rule})
  list(GET parts 0 floor)
  list(GET parts 1 sees)
  list(GET parts 2 above)
  foreach(kind sees above)
    set(header ${${kind}})
    string(MAKE_C_IDENTIFIER "${header}" name)
    file(WRITE ${probeDir}/${floor}_${name}.cpp "#include \"${header}\"\n")
    set(test Floors.${floor}.${kind}.${name})
    add_test(NAME ${test}
      COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
        "-I$<JOIN:$<TARGET_PROPERTY:${floor},INCLUDE_DIRECTORIES>,;-I>"
        ${probeDir}/${floor}_${name}.cpp
      COMMAND_EXPAND_LISTS)
    if(kind STREQUAL "above")
      set_tests_properties(${test} PROPERTIES WILL_FAIL TRUE)
    endif()
  endforeach()
endforeach()
