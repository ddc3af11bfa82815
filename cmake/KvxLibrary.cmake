# One static library per source folder. Sources are collected by glob so that a
# new file needs no edit here; every folder depends only on the folders below it.
set(KVX_LAYERS platform core database app forms controls services reporting automation)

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
