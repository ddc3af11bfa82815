# The framework's image pack: the pictures of the image-resource library
# (button glyphs, window icons) and of the menu image library, compiled into
# the program as Qt resources.
#
# The family's own pictures are not ours to ship. data/icons/*.map say, one
# line per resource name, which icon of a freely licensed theme that Debian
# packages (Tango, public domain: tango-icon-theme) stands for it. At configure
# time each mapped icon is copied into the build tree under its resource name
# and listed in a generated .qrc; an icon that is missing stops the configure
# step with its name. The menu image code table (data/icons/menu_image_codes.txt)
# travels in the same pack.
#
# Layout inside the pack (resource root ":/kvx/images/"):
#   <library>/<kind>/<resource name>   e.g. KvxGrpRc/png/PNGOK_16,
#                                      KovaraMenuRc/rcdata/KOVARAMENURED_0236
#   menu_image_codes.txt
# The code reaches it through forms/menu_images_pack.h, which also runs the
# pack's initialiser (a static library would otherwise drop it).

set(KVX_ICON_THEME_DIR /usr/share/icons/Tango/16x16 CACHE PATH
    "Folder of the 16x16 icons the image pack is made from")

# Copies the icons of one mapping file into Out/<Library>/ and appends their
# .qrc lines to the variable named by QrcVar. Each line of the file is
# "<kind> <name> <icon>", or "<name> <icon>" when DefaultKind is given.
function(kvx_icon_pack_library MapFile Library DefaultKind Out QrcVar)
  file(STRINGS ${MapFile} lines)
  set(entries "")
  set(seen "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(REGEX MATCHALL "[^ \t]+" fields "${line}")
    list(LENGTH fields count)
    if(count EQUAL 0)
      continue()
    endif()
    if(DefaultKind AND count EQUAL 2)
      set(kind ${DefaultKind})
      list(GET fields 0 name)
      list(GET fields 1 icon)
    elseif(NOT DefaultKind AND count EQUAL 3)
      list(GET fields 0 kind)
      list(GET fields 1 name)
      list(GET fields 2 icon)
    else()
      message(FATAL_ERROR "Image pack: ${MapFile}: cannot read the line \"${line}\"")
    endif()
    if("${kind}/${name}" IN_LIST seen)
      message(FATAL_ERROR "Image pack: ${MapFile}: ${name} is mapped twice")
    endif()
    list(APPEND seen "${kind}/${name}")
    set(source ${KVX_ICON_THEME_DIR}/${icon})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "Image pack: the icon ${icon} for ${Library} ${kind} ${name} is missing "
                          "(looked for ${source}; install tango-icon-theme or fix ${MapFile})")
    endif()
    # COPYONLY follows the theme's symbolic links and copies the bytes.
    configure_file(${source} ${Out}/${Library}/${kind}/${name}.png COPYONLY)
    string(APPEND entries "    <file alias=\"${Library}/${kind}/${name}\">${Library}/${kind}/${name}.png</file>\n")
  endforeach()
  set(${QrcVar} "${${QrcVar}}${entries}" PARENT_SCOPE)
endfunction()

function(kvx_add_icon_pack target)
  set(data ${PROJECT_SOURCE_DIR}/data/icons)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/kvx_image_pack)
  set(qrc_files "")
  kvx_icon_pack_library(${data}/image_library.map KvxGrpRc "" ${out} qrc_files)
  kvx_icon_pack_library(${data}/menu_library.map KovaraMenuRc rcdata ${out} qrc_files)
  configure_file(${data}/menu_image_codes.txt ${out}/menu_image_codes.txt COPYONLY)
  string(APPEND qrc_files "    <file>menu_image_codes.txt</file>\n")
  file(CONFIGURE OUTPUT ${out}/kvx_image_pack.qrc
       CONTENT "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/kvx/images\">\n${qrc_files}</qresource>\n</RCC>\n"
       @ONLY)
  qt6_add_resources(pack_sources ${out}/kvx_image_pack.qrc)
  target_sources(${target} PRIVATE ${pack_sources})
  set_property(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${data}/image_library.map ${data}/menu_library.map ${data}/menu_image_codes.txt)
endfunction()
