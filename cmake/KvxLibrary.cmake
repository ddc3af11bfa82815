# One library per source folder. Sources are collected by glob so that a new
# file needs no edit here; every folder depends only on the folders below it.
# gui is the GUI part: the widget side of the layers below the forms.
# app_window is the update's own window and the desktop look: the drawing half
# of app, above every layer its window stands on.
# sqlengine is the embedded database's engine, a library of its own inside
# platform/'s tree, above the platform's client API that it implements.
set(KVX_LAYERS platform sqlengine core database app gui forms controls services reporting automation app_window)
set(KVX_LAYER_DIR_sqlengine platform/sqlengine)

# Unity builds: a folder's (or a test program's) sources are compiled a few
# at a time, each batch as one translation unit, so that the Qt headers every
# file includes are read once a batch instead of once a file. A file that
# cannot share a batch sets SKIP_UNITY_BUILD_INCLUSION. Off, every file is
# compiled alone (quicker to rebuild after touching one file). With batches a
# precompiled header costs more to load in every batch than it saves: a
# clean build took a fifth more time with one.
option(KVX_UNITY_BUILD "Compile sources in batches of a few files" ON)
set(KVX_UNITY_BATCH_SIZE 8 CACHE STRING "Files a unity batch holds")
function(kvx_unity_build target)
  if(KVX_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KVX_UNITY_BATCH_SIZE})
    # A class in an unnamed namespace of one file of the batch, used as the
    # base of a class of the same file, looks to GCC like a class of another
    # file; the warning is an artefact of the batch.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# Every folder is compiled once, into an object library, and linked twice from
# those objects:
#   kvx_<folder>         a shared library (lib<folder>.so beside the program),
#                        which the program's module, the tools, the benchmarks
#                        and the test programs of the folders above link;
#                        linked with --no-undefined, so a call into a folder
#                        above fails to link (a folder's own test program
#                        links its objects: tests/CMakeLists.txt);
#   kvx_<folder>_static  an archive of the same objects, made on demand for
#                        the shipped libraries that carry a private copy of
#                        a folder (kvx_static_layer below).
# The first argument names the folder, the others what it links: the folders
# below (by their shared names) and outside libraries.
# A folder that lies inside another folder's tree names its own place with
# KVX_LAYER_DIR_<name> (relative to src/) before any layer is added; the
# enclosing folder's library leaves its files out.
function(kvx_add_layer name)
  if(DEFINED KVX_LAYER_DIR_${name})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${KVX_LAYER_DIR_${name}})
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  foreach(layer ${KVX_LAYERS})
    if(DEFINED KVX_LAYER_DIR_${layer} AND NOT layer STREQUAL name)
      list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${KVX_LAYER_DIR_${layer}}/")
    endif()
  endforeach()
  if(NOT srcs)
    return()
  endif()
  set(objects kvx_${name}_objects)
  add_library(${objects} OBJECT ${srcs})
  target_include_directories(${objects} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(${objects} PRIVATE ${KVX_WARNINGS})
  # A library exports only what its <folder>/<folder>_export.h macro marks:
  # what the folders above, the program's module, the tools and the shipped
  # libraries call; the rest binds inside the library and stays out of the
  # dynamic symbol table. A missing mark fails the caller's link.
  set_target_properties(${objects} PROPERTIES AUTOMOC ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The sanitized build checks the dynamic type of every object whose member
  # it calls, which needs the class's type information in every library that
  # makes such a call: there every class keeps its type information exported
  # (the functions and data stay hidden).
  if(KVX_SANITIZE)
    target_compile_options(${objects} PRIVATE -fvisibility-ms-compat)
  endif()
  # Usage requirements only: an object library links nothing.
  target_link_libraries(${objects} PUBLIC ${ARGN})
  kvx_unity_build(${objects})

  add_library(kvx_${name} SHARED $<TARGET_OBJECTS:${objects}>)
  target_include_directories(kvx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(kvx_${name} PUBLIC ${ARGN})
  target_link_options(kvx_${name} PRIVATE -Wl,--no-undefined)
  set_target_properties(kvx_${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  set_property(GLOBAL APPEND PROPERTY KVX_LAYER_TARGETS kvx_${name})
  set_property(GLOBAL PROPERTY KVX_LAYER_LINKS_${name} ${ARGN})
endfunction()

# The archive kvx_<folder>_static of one folder's objects, for a shipped
# library that keeps its own copy of that folder, hidden behind
# --exclude-libs, so that it never binds to (or stands in for) the program's
# copy. The folders below it are not in the archive: the library links
# their shared libraries (kvx_shipped_library_from_host,
# src/plugins/CMakeLists.txt), which are the program's, so that the session,
# the settings and the hooks it reaches through them are the program's own,
# and there is never a second copy of them in the process.
# Returns the archive's name in the variable named by out.
function(kvx_static_layer name out)
  set(static kvx_${name}_static)
  if(NOT TARGET ${static})
    add_library(${static} STATIC $<TARGET_OBJECTS:kvx_${name}_objects>)
    target_include_directories(${static} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    get_property(links GLOBAL PROPERTY KVX_LAYER_LINKS_${name})
    list(FILTER links EXCLUDE REGEX "^kvx_")
    target_link_libraries(${static} PUBLIC ${links})
  endif()
  set(${out} ${static} PARENT_SCOPE)
endfunction()

# Links the objects of a folder and of every folder below it into target,
# with the outside libraries they use and none of the folders' shared
# libraries: one copy of every folder, for a program that loads no library
# linking those.
function(kvx_link_layer_objects target name)
  get_property(done TARGET ${target} PROPERTY KVX_LINKED_OBJECTS)
  if(name IN_LIST done)
    return()
  endif()
  set_property(TARGET ${target} APPEND PROPERTY KVX_LINKED_OBJECTS ${name})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kvx_${name}_objects>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  get_property(links GLOBAL PROPERTY KVX_LAYER_LINKS_${name})
  foreach(link ${links})
    # Matched first: the condition's ${} is read before the match is made.
    set(folder "")
    if(link MATCHES "^kvx_(.+)$")
      set(folder ${CMAKE_MATCH_1})
    endif()
    if(folder AND TARGET kvx_${folder}_objects)
      kvx_link_layer_objects(${target} ${folder})
    else()
      target_link_libraries(${target} PRIVATE ${link})
    endif()
  endforeach()
endfunction()

# The family's type libraries travel with every program that creates automation
# objects: copied into <target's folder>/KvxTLB before the target is linked,
# or into <folder>/KvxTLB when a folder is given (a program whose session's
# root folder is another). One copy step per folder, which every program of
# that folder waits for: programs of one folder copying at the same time made
# one of them fail.
function(kvx_copy_type_libraries target)
  if(ARGC GREATER 1)
    set(dir ${ARGV1})
  else()
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  endif()
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  string(MAKE_C_IDENTIFIER "${dir}" key)
  set(copy kvx_type_libraries_${key})
  if(NOT TARGET ${copy})
    add_custom_target(${copy}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/data/KvxTLB ${dir}/KvxTLB
      COMMENT "Type libraries in ${dir}")
  endif()
  add_dependencies(${target} ${copy})
endfunction()

# Fails the configuration when one of the targets links Qt Widgets, Qt Gui or a
# window-system library, directly or through anything it links: the layers
# below the forms reach the GUI application only through the hooks the GUI
# part installs, and an unattended run maps no window library.
function(kvx_check_no_widgets)
  foreach(top ${ARGN})
    if(NOT TARGET ${top})
      continue()
    endif()
    set(pending ${top})
    set(seen "")
    list(LENGTH pending left)
    while(left GREATER 0)
      list(POP_FRONT pending item)
      list(LENGTH pending left)
      # $<LINK_ONLY:x> still links x; other generator expressions are left out.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(NOT TARGET ${item} OR item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      if(item MATCHES "^Qt6?::(Widgets|Gui|OpenGL)$" OR item MATCHES "^X11::")
        message(FATAL_ERROR "${top} links ${item}, directly or through a library it links; "
                            "widget and window code belongs in src/gui/")
      endif()
      get_target_property(type ${item} TYPE)
      set(props INTERFACE_LINK_LIBRARIES)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND props LINK_LIBRARIES)
      endif()
      foreach(prop ${props})
        get_target_property(deps ${item} ${prop})
        if(deps)
          list(APPEND pending ${deps})
          list(LENGTH pending left)
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()
