# Run by cpack while it stages the RPM package (CPACK_INSTALL_SCRIPTS): the
# licence texts under share/licenses/tuvo-eval. file(INSTALL) puts the
# staging folder, DESTDIR, before the destination itself.
file(INSTALL ${CPACK_TUVO_LICENSE_FILES}
     DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/licenses/tuvo-eval"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
