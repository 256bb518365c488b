#pragma once
// XML Schema validation of an invoice text against a schema set held in memory.
//
// The schema files are given by their relative names (the part after ".../xsd/"), so that the
// schemas' own include and import references resolve among them. Nothing is read from disk or
// network: a reference to a file outside the set fails the compilation. Compiled schema sets
// are kept for the life of the process, keyed by the digest of their names and contents.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quittel::validation {

struct SchemaFile {
  std::string fileName;  // relative name, e.g. "maindoc/UBL-Invoice-2.1.xsd"
  std::string contents;
};

struct SchemaError {
  std::optional<long> line;
  std::string text;  // as the libxml2 command-line validator prints it after "file:line: "
};

// Validates the XML text against the schema named mainName within files. Answers the errors
// (empty when valid). A document that is not well-formed yields its parser errors. What the
// received-XML policy refuses (util/xml_policy.hpp: other encodings than UTF-8/UTF-16, any
// document type declaration, too many attributes or namespaces) yields its one German message
// and is not validated.
// Throws CommandError("validation-schema") when the schema set itself cannot be compiled.
// A set without mainName answers the one error "Schema <mainName> fehlt im Regelpaket.".
// A compiled set is kept for the life of the process under `setKey` when given (an identity of
// the files' contents, such as their verified digests), else under a digest of the contents.
std::vector<SchemaError> validateAgainstSchema(const std::string& xml, const std::string& mainName,
                                               const std::vector<SchemaFile>& files, std::string_view setKey = {});

// Initialises the XML library once for the process. Its first use is not safe on two threads at
// once: call this before starting a thread that validates.
void initSchemaValidation();

}  // namespace quittel::validation
