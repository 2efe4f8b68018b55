# The Debian package: `cpack -G DEB` in the build folder. Its library dependencies come from
# dpkg-shlibdeps; the Qt plugins are loaded at run time, so no library names them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME itexviewer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Viewer and command-line tools for ITEX scientific camera images")
set(CPACK_PACKAGE_DESCRIPTION "A desktop viewer for ITEX camera images (.img, .his) with zoom, a dragged grey window and
a pixel read-out; itexinfo lists the headers as text or JSON and itexconvert writes the frames as PNG, 16-bit
TIFF, CSV or figures (PNG, SVG, PDF) with axes and a colour bar, in parallel and without a display.")
set(CPACK_PACKAGE_CONTACT "ITEX viewer developers <itexviewer@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins")
# The Python module is built for one version of Debian's python3; Dask only for itex.stack.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~),"
       " python3 (<< ${Python3_VERSION_MAJOR}.${ITEX_PYTHON_NEXT_MINOR}), python3-numpy")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-dask, python3-distributed")
include(CPack)
