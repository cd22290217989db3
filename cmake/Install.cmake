# The installation, for one user or for a machine:
#     cmake --install build --prefix ~/.local
# puts under the prefix
#   lib/tsbdj/               the installation folder: tsbdj, updater,
#                            liblame_enc.so and cps.kyl, writable by whoever
#                            installed them, so that the updater can replace them
#   libexec/tsbdj/local-service and share/tsbdj/service-root/
#                            the local service and the web site it serves
#   bin/tsbdj                the command: starts the local service's user unit
#                            and the console
#   bin/tsbdj-uninstall      removes all of the above (settings, recordings and
#                            anything else in the installation folder stay)
#   share/applications/, share/icons/hicolor/<size>/apps/, share/metainfo/
#                            the desktop entry, its icon and the AppStream data
#   share/systemd/user/tsbdj-local-service.service
#                            the local service as a systemd user unit
# At the end it grants the service the capability to bind port 80 (sudo
# setcap, said in the terminal) and enables the user unit, so the console
# finds the service after login. TSBDJ_INSTALL_NO_SETUP=1 in the environment
# leaves out these two steps (the tests do); DESTDIR does too.
if(TSBDJ_UNIT_ONLY)
    return()
endif()
set(TSBDJ_APP_ID jp.kumoyama.TsubameDJ)
set(desktop_dir ${CMAKE_SOURCE_DIR}/resources/desktop)

install(TARGETS tsbdj updater RUNTIME DESTINATION lib/tsbdj)
install(TARGETS lame_enc cps LIBRARY DESTINATION lib/tsbdj)
install(TARGETS local-service RUNTIME DESTINATION libexec/tsbdj)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/local-service/service-root/ DESTINATION share/tsbdj/service-root)
install(FILES ${desktop_dir}/screenshot-console.png DESTINATION share/tsbdj/service-root/dj)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${desktop_dir}/icons/${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
        RENAME ${TSBDJ_APP_ID}.png)
endforeach()
# The screenshot is published on the service's web site (the local service
# serves it from its root).
configure_file(${desktop_dir}/${TSBDJ_APP_ID}.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/desktop/${TSBDJ_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${TSBDJ_APP_ID}.metainfo.xml DESTINATION share/metainfo)
# The files that name the prefix are written when it is known: at install time.
install(CODE "
    set(TSBDJ_APP_ID ${TSBDJ_APP_ID})
    set(TSBDJ_DESKTOP_DIR \"${desktop_dir}\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/InstallDesktop.cmake)
