# Build settings of the validation pipeline (included by CMakeLists.txt of this folder).
find_package(LibXml2 REQUIRED)
target_link_libraries(quittel_validation PUBLIC quittel_util quittel_xml PRIVATE LibXml2::LibXml2)
# The hybrid formats get their PDF from the pdf module (declared after this one).
if(EXISTS ${PROJECT_SOURCE_DIR}/pdf/CMakeLists.txt)
  target_link_libraries(quittel_validation PUBLIC quittel_pdf)
endif()

# Headless callers run the Schematron stylesheets in the worker beside the executable.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/app)
file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/schematron-worker ${PROJECT_BINARY_DIR}/app/schematron-worker
     SYMBOLIC RESULT quittel_worker_link_result)
