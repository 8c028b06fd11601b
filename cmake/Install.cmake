# What `cmake --install` puts where, and the Debian package CPack makes of it
# (scripts/package). The layout, below the prefix (/usr for the package):
#
#   lib/tramlet/                 tramlet, tramlet-cli, tramlet-ipconfig: anyone may
#                                run them (files, --demo, the adapters' report)
#   lib/tramlet/capture/         the same tramlet and tramlet-cli, which the
#                                package's postinst makes root:tramlet 0750 with
#                                cap_net_raw (a statoverride an administrator set
#                                is kept)
#   bin/                         launchers that start the capture copy for those who
#                                may run it, else the plain one; tramlet-ipconfig
#   share/tramlet/               Protocol/ and Config/, the ready run directory's
#                                data (TRAMLET_DATA_DIR in the program)
#   share/applications, icons/hicolor, metainfo, man/man1, bash-completion,
#   doc/tramlet                  the desktop's and the system's files
include(GNUInstallDirs)

set(TRAMLET_INSTALL_LIB_DIR lib/tramlet)
set(TRAMLET_INSTALL_CAPTURE_DIR ${TRAMLET_INSTALL_LIB_DIR}/capture)
set(TRAMLET_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tramlet)
set(TRAMLET_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tramlet)
set(TRAMLET_CAPTURE_GROUP tramlet)
set(TRAMLET_PACKAGE_MAINTAINER "Tramlet developers <tramlet@tramlet.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(staged ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${staged}/bin ${staged}/capture ${staged}/man ${staged}/doc)

# ---- programs ---------------------------------------------------------------

set(programs tramlet-cli)
if(TARGET tramlet)
  list(PREPEND programs tramlet)
endif()
install(TARGETS ${programs} tramlet-ipconfig RUNTIME DESTINATION ${TRAMLET_INSTALL_LIB_DIR})
install(TARGETS ${programs} RUNTIME DESTINATION ${TRAMLET_INSTALL_CAPTURE_DIR})

foreach(program ${programs})
  set(PROGRAM ${program})
  set(GROUP ${TRAMLET_CAPTURE_GROUP})
  set(PROGRAM_DIR ${CMAKE_INSTALL_PREFIX}/${TRAMLET_INSTALL_LIB_DIR})
  set(CAPTURE_DIR ${CMAKE_INSTALL_PREFIX}/${TRAMLET_INSTALL_CAPTURE_DIR})
  configure_file(${packaging}/launcher.in ${staged}/bin/${program} @ONLY)
  install(PROGRAMS ${staged}/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# The adapter report runs the tramlet-ipconfig beside the running program
# (whichever copy): one file, reached through links.
file(CREATE_LINK ../${TRAMLET_INSTALL_LIB_DIR}/tramlet-ipconfig ${staged}/bin/tramlet-ipconfig SYMBOLIC)
file(CREATE_LINK ../tramlet-ipconfig ${staged}/capture/tramlet-ipconfig SYMBOLIC)
install(FILES ${staged}/bin/tramlet-ipconfig DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${staged}/capture/tramlet-ipconfig DESTINATION ${TRAMLET_INSTALL_CAPTURE_DIR})

# ---- run-time data ----------------------------------------------------------

install(DIRECTORY ${CMAKE_SOURCE_DIR}/Protocol ${CMAKE_SOURCE_DIR}/Config
        DESTINATION ${TRAMLET_INSTALL_DATA_DIR})

# ---- desktop, manual pages, completion, documents ---------------------------

install(FILES ${packaging}/tramlet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/org.tramlet.Tramlet.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/icons/tramlet.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging}/completion/tramlet-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${packaging}/debian/copyright DESTINATION ${TRAMLET_INSTALL_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/res/samples/sample.pcap DESTINATION ${TRAMLET_INSTALL_DOC_DIR}/examples)

# Made files: the icon drawn at the theme's sizes, and the manual pages and the
# changelog compressed without a time stamp (the same bytes on every build).
set(made)
find_program(TRAMLET_RSVG_CONVERT rsvg-convert)
if(TRAMLET_RSVG_CONVERT)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${staged}/icons/${size}x${size}/tramlet.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons/${size}x${size}
      COMMAND ${TRAMLET_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${packaging}/icons/tramlet.svg
      DEPENDS ${packaging}/icons/tramlet.svg
      COMMENT "Drawing the ${size}x${size} icon")
    list(APPEND made ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found: only the scalable icon is installed (apt-get install librsvg2-bin)")
endif()

file(GLOB man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
foreach(page ${man_pages} ${packaging}/debian/changelog)
  get_filename_component(name ${page} NAME)
  if(name STREQUAL "changelog")
    set(out ${staged}/doc/changelog.gz)
    install(FILES ${out} DESTINATION ${TRAMLET_INSTALL_DOC_DIR})
  else()
    set(out ${staged}/man/${name}.gz)
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND gzip -9 -n -c ${page} > ${out}
    DEPENDS ${page}
    COMMENT "Compressing ${name}")
  list(APPEND made ${out})
endforeach()
add_custom_target(tramlet_package_files ALL DEPENDS ${made})

# ---- the Debian package -----------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tramlet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tramlet developers")
set(CPACK_PACKAGE_CONTACT ${TRAMLET_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive Ethernet capture and protocol analyser")
# The synopsis is the summary above; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tramlet captures Ethernet frames on an adapter into a ring of 2048 frames
with up to four capture conditions, and shows them as a packet list with
one summary line per frame, the decode tree of the selected frame and a
hex view of its bytes, with host, port and protocol tables. Protocols
come largely from editable definition files. It opens and saves .Net,
pcap and pcapng files and resends frames with a packet generator.
.
tramlet-cli gives the same packet list, decode trees and statistics
without a display, in TSV, CSV, JSON or bulk-index form.
.
Members of the system group tramlet may capture on real adapters; anyone
may open files and capture on the simulated adapters of the demonstration.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TRAMLET_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# addgroup and setcap for the postinst; the windows' platform plugin (xcb),
# which no library dependency brings.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcap2-bin, qt6-qpa-plugins")
# The windows' Traditional Chinese texts need a CJK font; Qt's own dialogs
# are translated by its translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/debian/postinst ${packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES TRUE)
include(CPack)
