# One static library per source folder. Sources are collected by glob so that a
# new file needs no edit here; every folder depends only on the folders below it.
# gui is the GUI part: the widget side of the layers below the forms.
# app_window is the update's own window and the desktop look: the drawing half
# of app, above every layer its window stands on.
set(KVX_LAYERS platform core database app gui forms controls services reporting automation app_window)

# Precompiled headers: the Qt Core and standard headers most files include,
# compiled once for the layer libraries and once for the test programs (the
# libraries are compiled as position-independent code and the test programs as
# position-independent executables, and a precompiled header serves only the
# options it was made with). Turn it off to check that every file includes
# what it uses.
option(KVX_PRECOMPILE_HEADERS "Precompile the Qt and standard headers most files include" ON)
set(KVX_PCH_HEADERS
    <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMutex>
    <QObject> <QString> <QStringList> <QVariant>
    <algorithm> <array> <cstdint> <functional> <memory> <mutex> <optional> <string> <vector>)

# A header that does not fit a file's options is silently parsed again by
# GCC; make that an error, so that a target whose options drift from the
# header's owner is seen at once.
function(kvx_require_valid_pch target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Werror=invalid-pch)
  endif()
endfunction()

# The libraries' header is made by a target of its own that links Qt Core
# alone: GCC refuses a header made with a definition in every file compiled
# without it, so no library's private definitions may go into it.
function(kvx_precompile_library_headers target)
  if(NOT KVX_PRECOMPILE_HEADERS)
    return()
  endif()
  if(NOT TARGET kvx_pch)
    set(stub ${PROJECT_BINARY_DIR}/kvx_pch.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Carries the layer libraries' precompiled header.\n")
    add_library(kvx_pch OBJECT ${stub})
    target_link_libraries(kvx_pch PRIVATE Qt6::Core)
    target_precompile_headers(kvx_pch PRIVATE ${KVX_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM kvx_pch)
  kvx_require_valid_pch(${target})
endfunction()

# The first test program makes the tests' header, with the extra headers
# given; the others reuse it. All of them are built with the same options,
# definitions and libraries (tests/CMakeLists.txt), so the header fits each.
function(kvx_precompile_test_headers target)
  if(NOT KVX_PRECOMPILE_HEADERS)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY KVX_PCH_TEST_OWNER)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    kvx_require_valid_pch(${target})
  else()
    target_precompile_headers(${target} PRIVATE ${KVX_PCH_HEADERS} ${ARGN})
    set_property(GLOBAL PROPERTY KVX_PCH_TEST_OWNER ${target})
  endif()
endfunction()

function(kvx_add_layer name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_library(kvx_${name} STATIC ${srcs})
  target_include_directories(kvx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(kvx_${name} PRIVATE ${KVX_WARNINGS})
  set_target_properties(kvx_${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(kvx_${name} PUBLIC ${ARGN})
  kvx_precompile_library_headers(kvx_${name})
  set_property(GLOBAL APPEND PROPERTY KVX_LAYER_TARGETS kvx_${name})
endfunction()

# The family's type libraries travel with every program that creates automation
# objects: copies them into <target's folder>/KvxTLB after the target is built.
function(kvx_copy_type_libraries target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/data/KvxTLB
            $<TARGET_FILE_DIR:${target}>/KvxTLB
    COMMENT "Type libraries next to ${target}")
endfunction()

# Fails the configuration when one of the targets links Qt Widgets, directly or
# through anything it links: the layers below the forms reach widgets only
# through the hooks the GUI part installs.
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
      if(item MATCHES "^Qt6?::Widgets$")
        message(FATAL_ERROR "${top} links ${item}, directly or through a library it links; "
                            "widget code belongs in src/gui/")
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
