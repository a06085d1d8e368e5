# The Linux package (cpack -G DEB in the build folder): the program and its assets in
# /usr/lib/network-test, a command on PATH, a desktop entry and an icon. Dependencies:
# the shared libraries found by dpkg-shlibdeps and the programs the Linux probes run.
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../lib/network-test/network-test
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/network-test\" SYMBOLIC)")
install(FILES "${CMAKE_SOURCE_DIR}/app/icon/network-test.desktop" DESTINATION share/applications)
install(FILES "${CMAKE_SOURCE_DIR}/app/icon/network-test.png"
        DESTINATION share/icons/hicolor/256x256/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME network-test)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Network TEST developers <network-test@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Measures an Internet line and sends the report to support")
set(CPACK_PACKAGE_DESCRIPTION "Network TEST measures the line from this computer (public address, \
local network configuration, route trace with pings, iperf3 throughput, interface counters), \
writes TEST_OUTPUT.txt in the folder it is started from and can e-mail it to the provider's support.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fping, iperf3, traceroute, iproute2")
include(CPack)
