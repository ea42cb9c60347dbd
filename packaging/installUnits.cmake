# Install-time step: the services and timers (the single one and the template of
# one instance per console) into lib/systemd/system of the prefix,
# the example configuration as <sysconfdir>/tallybridge/tallybridge.env, readable
# by root only (it holds secrets once filled in).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(sysconfdir /etc)
else()
  set(sysconfdir ${CMAKE_INSTALL_PREFIX}/etc)
endif()
set(TALLYBRIDGE_BINARY ${CMAKE_INSTALL_PREFIX}/bin/tallybridge)
set(TALLYBRIDGE_CONFIGURATION ${sysconfdir}/tallybridge/tallybridge.env)
set(TALLYBRIDGE_CONFIGURATION_DIR ${sysconfdir}/tallybridge)
set(TALLYBRIDGE_DOC ${CMAKE_INSTALL_PREFIX}/share/doc/tallybridge)
configure_file(${TALLYBRIDGE_PACKAGING_DIR}/tallybridge.service.in ${TALLYBRIDGE_STAGING_DIR}/tallybridge.service @ONLY)
configure_file(${TALLYBRIDGE_PACKAGING_DIR}/tallybridge@.service.in ${TALLYBRIDGE_STAGING_DIR}/tallybridge@.service @ONLY)

file(INSTALL ${TALLYBRIDGE_STAGING_DIR}/tallybridge.service ${TALLYBRIDGE_PACKAGING_DIR}/tallybridge.timer
     ${TALLYBRIDGE_STAGING_DIR}/tallybridge@.service ${TALLYBRIDGE_PACKAGING_DIR}/tallybridge@.timer
     DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL ${TALLYBRIDGE_SOURCE_DIR}/.env.example
     DESTINATION ${sysconfdir}/tallybridge
     RENAME tallybridge.env
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE
     DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
