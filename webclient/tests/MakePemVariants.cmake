# Writes the certificate resources of the PEM-scan test as a binary resource file:
# ROOT_certs.pems with a broken block before a good one, MK_dev_cert.pem with a BEGIN line only.
#   cmake -DDEV_CERT=<pem> -DOUTPUT_DIR=<folder> -DRCC=<rcc> -P MakePemVariants.cmake
file(READ ${DEV_CERT} good)
file(WRITE ${OUTPUT_DIR}/ROOT_certs.pems
  "##\n## Test roots\n##\n\nBroken\n======\n-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n\nGood\n====\n${good}")
file(WRITE ${OUTPUT_DIR}/MK_dev_cert.pem "-----BEGIN CERTIFICATE-----\nMIIBcut\n")
file(WRITE ${OUTPUT_DIR}/pemvariants.qrc
  "<RCC><qresource prefix=\"/resources\"><file>ROOT_certs.pems</file><file>MK_dev_cert.pem</file></qresource></RCC>\n")
execute_process(COMMAND ${RCC} --binary ${OUTPUT_DIR}/pemvariants.qrc -o ${OUTPUT_DIR}/pemvariants.rcc
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "rcc failed")
endif()
