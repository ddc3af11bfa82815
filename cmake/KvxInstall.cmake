# The installation, laid out as the program reads it, and its Debian packages.
#
#   <prefix>/lib/kovara/            the installation root (KokDizin): the
#                                   program, its module and the framework's
#                                   libraries, Ortak/ (the shipped libraries),
#                                   TEMELSET/ (the business-area library),
#                                   KvxTLB/, Temalar/, the page scripts of
#                                   Sulvano/ and Bemrosa/, the schema db/, the
#                                   tools kvx-makedb and kvx-sql, and
#                                   registry/machine.json, the machine hive a
#                                   new installation starts with
#   <prefix>/bin/efatcari           the program on the path (a link)
#   <prefix>/lib/systemd/system/    kovara-efatcari@.service and .timer, the
#                                   nightly unattended run of one database
#                                   (/lib/systemd/system/ for the prefix /usr,
#                                   where Debian 12 keeps packaged units)
#   <prefix>/share/doc/<package>/   copyright and changelog.gz
#   <prefix>/share/man/man1/        efatcari.1.gz
#
# The build tree is laid out the same way, so the files are taken from where
# the build puts them. Every program and library finds the libraries it needs
# from its own folder ($ORIGIN), wherever the root lies.
#
#   cmake --install build [--prefix /usr/local]
#   bash scripts/package.sh [folder]   the packages, root /usr/lib/kovara:
#     kovara-efatcari          the unattended update: the program, the
#                              framework's layers below the forms, the shipped
#                              libraries an unattended run loads, the type
#                              libraries, the schema, the tools and the units;
#                              its scripts create the user kovara,
#                              /var/lib/kovara for the embedded databases and,
#                              when there is none, /etc/kovara/registry/
#                              machine.json, which purge removes
#     kovara-efatcari-desktop  the update window: the program's module, the
#                              layers from the forms up, the other shipped
#                              libraries, the look and the page scripts
# Two install components carry the two halves (update, desktop); a plain
# cmake --install installs both.
set(KVX_INSTALL_ROOT lib/kovara)

get_property(kvx_layer_targets GLOBAL PROPERTY KVX_LAYER_TARGETS)
set_target_properties(${kvx_layer_targets} efatcari_module kvx-makedb kvx-sql PROPERTIES INSTALL_RPATH "$ORIGIN")
# In the build tree they look beside themselves too, so that a copy of the
# programs laid out as the installation runs from wherever it is: the tests
# start one as other users, who may not enter the folder the build lies in.
set_target_properties(${kvx_layer_targets} kvx-makedb kvx-sql PROPERTIES BUILD_RPATH "$ORIGIN")

# The layers the executable links, whatever it links through: the rest are
# loaded only with the program's module, for a window.
set(kvx_unattended_layers "")
get_target_property(kvx_pending efatcari LINK_LIBRARIES)
while(kvx_pending)
  list(POP_FRONT kvx_pending layer)
  if(layer IN_LIST kvx_layer_targets AND NOT layer IN_LIST kvx_unattended_layers)
    list(APPEND kvx_unattended_layers ${layer})
    string(REGEX REPLACE "^kvx_" "" folder ${layer})
    get_property(links GLOBAL PROPERTY KVX_LAYER_LINKS_${folder})
    list(APPEND kvx_pending ${links})
  endif()
endwhile()
set(kvx_window_layers ${kvx_layer_targets})
list(REMOVE_ITEM kvx_window_layers ${kvx_unattended_layers})

install(TARGETS efatcari kvx-makedb kvx-sql ${kvx_unattended_layers}
        RUNTIME DESTINATION ${KVX_INSTALL_ROOT} COMPONENT update
        LIBRARY DESTINATION ${KVX_INSTALL_ROOT} COMPONENT update)
install(TARGETS efatcari_module ${kvx_window_layers}
        LIBRARY DESTINATION ${KVX_INSTALL_ROOT} COMPONENT desktop)

# The shipped libraries, each in the folder of the root the build put it in.
# An unattended run loads the connection settings' and the message texts'
# libraries; the others draw or serve windows.
set(kvx_unattended_shipped kvx_dbxc kvx_messages)
get_property(kvx_shipped GLOBAL PROPERTY KVX_SHIPPED_TARGETS)
foreach(target ${kvx_shipped})
  get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
  file(RELATIVE_PATH folder ${PROJECT_BINARY_DIR} ${dir})
  set(component desktop)
  if(target IN_LIST kvx_unattended_shipped)
    set(component update)
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION ${KVX_INSTALL_ROOT}/${folder} COMPONENT ${component})
endforeach()

install(DIRECTORY ${PROJECT_BINARY_DIR}/KvxTLB DESTINATION ${KVX_INSTALL_ROOT} COMPONENT update)
install(DIRECTORY ${PROJECT_BINARY_DIR}/Temalar ${PROJECT_BINARY_DIR}/Sulvano ${PROJECT_BINARY_DIR}/Bemrosa
        DESTINATION ${KVX_INSTALL_ROOT} COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/db/kovara_common.sql ${PROJECT_SOURCE_DIR}/db/company.sql
        DESTINATION ${KVX_INSTALL_ROOT}/db COMPONENT update)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/machine.json DESTINATION ${KVX_INSTALL_ROOT}/registry COMPONENT update)

# The link on the path and the units name the prefix the files are installed
# under, which is known only when they are installed (cmake --install --prefix).
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../${KVX_INSTALL_ROOT}/efatcari \"\${bin}/efatcari\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/efatcari\")
  set(units \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(units /lib/systemd/system)
  endif()
  set(units \"\$ENV{DESTDIR}\${units}\")
  foreach(unit kovara-efatcari@.service kovara-efatcari@.timer)
    set(KVX_BINDIR \"\${CMAKE_INSTALL_PREFIX}/bin\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/systemd/\${unit}\" \"\${units}/\${unit}\" @ONLY)
    message(STATUS \"Installing: \${units}/\${unit}\")
  endforeach()" COMPONENT update)

# Each package's copyright and changelog, and the program's manual page.
# The changelog's one entry is this version's, dated when the build was
# configured (or SOURCE_DATE_EPOCH). Compressed as Debian keeps them.
set(CPACK_PACKAGE_CONTACT "Kovara Linux Ekibi <linux@kovara.com.tr>")
string(TIMESTAMP KVX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
foreach(file ${PROJECT_BINARY_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/packaging/man/efatcari.1)
  get_filename_component(name ${file} NAME)
  execute_process(COMMAND gzip -9nc ${file} OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/${name}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/efatcari.1)
foreach(package kovara-efatcari:update kovara-efatcari-desktop:desktop)
  string(REPLACE ":" ";" package ${package})
  list(GET package 0 name)
  list(GET package 1 component)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION share/doc/${name} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/packaging/efatcari.1.gz DESTINATION share/man/man1 COMPONENT update)

# The Debian packages. Their dependencies are the packages of the libraries
# the files link (dpkg-shlibdeps), and what they load by name: Qt's platform
# plugins (a window needs one) and the browser's helper process.
set(CPACK_PACKAGE_NAME kovara-efatcari)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kovara)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL update desktop)
set(CPACK_COMPONENT_DESKTOP_DEPENDS update)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE kovara-efatcari)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The framework's libraries are the packages' own, in their root folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_UPDATE_PACKAGE_NAME kovara-efatcari)
set(CPACK_DEBIAN_UPDATE_DESCRIPTION "Kovara e-invoice taxpayer list update
efatcari keeps a Kovara company database's list of registered e-invoice
taxpayers current: it downloads the published list, stages it in work
tables, removes duplicates and merges it into the party tables. This
package runs it unattended, a systemd timer per company; the update window
comes with kovara-efatcari-desktop.")
set(CPACK_DEBIAN_UPDATE_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_UPDATE_PACKAGE_RECOMMENDS "qt6-translations-l10n, tdsodbc")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME kovara-efatcari-desktop)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "Kovara e-invoice taxpayer list update window
The window of efatcari (efatcari WINDOW <database> <branch>), which runs
the update of a company's registered e-invoice taxpayers while a bar
moves, with the Kovara desktop framework's forms, controls, embedded
browser pages and look.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6webenginecore6-bin")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(KVX_PACKAGE_ROOT ${CPACK_PACKAGING_INSTALL_PREFIX}/${KVX_INSTALL_ROOT})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postinst.in ${PROJECT_BINARY_DIR}/packaging/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
set(CPACK_DEBIAN_UPDATE_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/postinst
                                              ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
                                              ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
# The window's package has no maintainer scripts. CPack would write a
# postinst and a postrm that call ldconfig for it, as it has libraries under
# /usr/lib, unless the package names scripts of those names; its libraries
# are private (found through the runpath, not the linker's cache), so it
# names two that do not exist, and CPack writes none.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/desktop/postinst
                                               ${PROJECT_BINARY_DIR}/packaging/desktop/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
