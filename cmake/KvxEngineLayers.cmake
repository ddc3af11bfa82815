# The embedded database's folders depend one way only: a folder includes the
# headers of the folders below it and never of one above. From the bottom:
# common (errors), parse, values, compile (the catalogue, the compiler, the
# plans it makes and their cache), functions (what plans call inside
# SQLite), storage (the files, their commit, SQLite's errors as SQL
# Server's), execute (runs plans) and connection (the session, which owns the
# cache and runs the executor). One edge goes across: compile/ asks storage/'s
# error map whether a foreign key touches a table (compiler_output.cpp), and
# storage/ reads the catalogue; neither rule below forbids that.
# Each rule names a folder of src/platform/sqlengine/ and, after NOT, the
# folders its files must not include.
set(KVX_ENGINE_INCLUDE_RULES
    "common NOT parse values compile functions storage execute connection"
    "parse NOT values compile functions storage execute connection"
    "values NOT compile functions storage execute connection"
    "compile NOT functions execute connection"
    "functions NOT storage execute connection"
    "storage NOT execute connection"
    "execute NOT connection")

# Fails (FATAL_ERROR) naming the first include that goes up: run when the
# project is configured, and as the test engine.IncludesGoOneWay
# (cmake -DKVX_ENGINE_DIR=<dir> -P KvxEngineLayers.cmake), which sees files
# changed since.
function(kvx_check_engine_includes dir)
  foreach(rule ${KVX_ENGINE_INCLUDE_RULES})
    string(REPLACE " " ";" rule "${rule}")
    list(POP_FRONT rule folder)
    list(REMOVE_ITEM rule NOT)
    file(GLOB_RECURSE files ${dir}/${folder}/*.h ${dir}/${folder}/*.cpp ${dir}/${folder}/*.inc)
    foreach(file ${files})
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]platform/sqlengine/")
      foreach(line ${includes})
        foreach(above ${rule})
          if(line MATCHES "platform/sqlengine/${above}/")
            file(RELATIVE_PATH shown ${dir} ${file})
            message(FATAL_ERROR "${shown} includes a header of ${above}/, a folder above ${folder}/: ${line}\n"
                                "The engine's folders depend one way only (cmake/KvxEngineLayers.cmake).")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED KVX_ENGINE_DIR)
  kvx_check_engine_includes(${KVX_ENGINE_DIR})
endif()
