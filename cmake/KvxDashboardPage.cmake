# The resources of the dashboard pages, gathered beside the program into
# <build>/Sulvano/BMP/ under the names the page refers to: our widget script,
# Apache ECharts (installed from the npm registry into data/dashboard/
# node_modules by scripts/install-deps.sh, pinned in its package-lock.json),
# Debian's jQuery and four Tango images of the widget cards. The page also
# names the family's own chart, grid and scroll scripts and style sheets, whose
# work our widget script does on ECharts: each of those names is answered by
# a short file that says so, so that the page asks for nothing that is not
# there.
set(KVX_DASHBOARD_SOURCE ${PROJECT_SOURCE_DIR}/data/dashboard)
set(KVX_ECHARTS_FILE ${KVX_DASHBOARD_SOURCE}/node_modules/echarts/dist/echarts.min.js CACHE FILEPATH
    "Apache ECharts for the dashboard pages")
set(KVX_JQUERY_FILE /usr/share/javascript/jquery/jquery.min.js CACHE FILEPATH "jQuery for the dashboard pages")
if(NOT EXISTS ${KVX_ECHARTS_FILE})
  message(FATAL_ERROR "Apache ECharts is missing (${KVX_ECHARTS_FILE}): run scripts/install-deps.sh")
endif()

function(kvx_add_dashboard_page target)
  set(out ${PROJECT_BINARY_DIR}/Sulvano/BMP)
  set(pairs
      "${KVX_DASHBOARD_SOURCE}/dashboard.js=vis360"
      "${KVX_ECHARTS_FILE}=jqpljs"
      "${KVX_JQUERY_FILE}=jquery"
      "${KVX_ICON_THEME_DIR}/actions/view-refresh.png=spinner"
      "${KVX_ICON_THEME_DIR}/mimetypes/image-x-generic.png=imageexport"
      "${KVX_ICON_THEME_DIR}/mimetypes/x-office-spreadsheet.png=export"
      "${KVX_ICON_THEME_DIR}/actions/process-stop.png=fab9")
  set(outputs)
  set(commands)
  set(depends)
  foreach(pair ${pairs})
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 src)
    list(GET parts 1 name)
    list(APPEND outputs ${out}/${name})
    list(APPEND depends ${src})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${out}/${name})
  endforeach()
  set(done_by_our_script
      jpercl fab5 fab3 scroll fab7 fab2 fab4 jcntxr jcnaxt jcatxr jhighl jpntla jcnvol jdatax jcurre jbarre jqcnlr
      pie donut tablesort bubble gauge)
  set(done_by_our_style jqplcs vis360cs)
  set(stand_in_dir ${PROJECT_BINARY_DIR}/dashboard_stand_ins)
  foreach(name ${done_by_our_script} ${done_by_our_style})
    file(WRITE ${stand_in_dir}/${name}.new
         "/* ${name}: the dashboard widget script (vis360) does this work on Apache ECharts. */\n")
    file(COPY_FILE ${stand_in_dir}/${name}.new ${stand_in_dir}/${name} ONLY_IF_DIFFERENT)
    list(APPEND outputs ${out}/${name})
    list(APPEND depends ${stand_in_dir}/${name})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${stand_in_dir}/${name} ${out}/${name})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
                     ${commands}
                     DEPENDS ${depends}
                     COMMENT "Gathering the dashboard page resources")
  add_custom_target(kvx_dashboard_page DEPENDS ${outputs})
  add_dependencies(${target} kvx_dashboard_page)
endfunction()
