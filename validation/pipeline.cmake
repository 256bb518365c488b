# Build settings of the validation pipeline (included by CMakeLists.txt of this folder).
find_package(LibXml2 REQUIRED)
target_link_libraries(quittel_validation PUBLIC quittel_util quittel_xml PRIVATE LibXml2::LibXml2)
# The hybrid formats get their PDF from the pdf module (declared after this one).
if(EXISTS ${PROJECT_SOURCE_DIR}/pdf/CMakeLists.txt)
  target_link_libraries(quittel_validation PUBLIC quittel_pdf)
endif()

# The Schematron steps run in the program's own rule engine.
target_link_libraries(quittel_validation PRIVATE quittel_schematron)
