// The embedded-file reader on hostile layouts: what it builds and searches stays bounded by
// the file, and the invoice is still found where a reader should find it.
#include "pdfread/embedded.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfread/filespec.hpp"

namespace quittel::pdfread {
namespace {

const std::string kXml = "<rsm:CrossIndustryInvoice/>";

// A PDF of numbered objects (1 ...) with a cross-reference table and a trailer naming object 1
// as the catalog; `pre` stands before the objects, `beforeXref` and `tail` after them.
std::string pdfOf(const std::vector<std::string>& objects, const std::string& pre = "",
                  const std::string& beforeXref = "", const std::string& tail = "") {
  std::string out = "%PDF-1.7\n" + pre;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  out += beforeXref;
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    std::string n = std::to_string(off);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n" + tail;
  return out;
}

// A hybrid whose embedded-files tree is `tree` (object 2); object 3 is the file specification,
// object 4 the file.
std::string hybridWithTree(const std::string& tree, const std::string& pre = "", const std::string& beforeXref = "",
                           const std::string& tail = "") {
  return pdfOf({"<< /Type /Catalog /Names << /EmbeddedFiles 2 0 R >> >>", tree,
                "<< /Type /Filespec /F (factur-x.xml) /UF (factur-x.xml) /EF << /F 4 0 R >> "
                "/AFRelationship /Alternative >>",
                "<< /Type /EmbeddedFile /Length " + std::to_string(kXml.size()) + " >>\nstream\n" + kXml +
                    "\nendstream"},
               pre, beforeXref, tail);
}

// Each hostile layout of a received hybrid: the invoice is still read (or the layout refused),
// and the file's relationship still found, without building or searching beyond the file's size.
TEST(EmbeddedFile, HostileLayoutsStayBounded) {
  std::string nested = "<< /Pad [" + std::string(50000, '/') + "] /Names [(factur-x.xml) 3 0 R] >>";
  for (int i = 0; i < 30; ++i) nested = "<< /Kids [" + nested + "] >>";
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += std::to_string(100 + i) + " 0 obj<<>>stream\n";
  std::string comments;
  for (int i = 0; i < 20000; ++i) comments += "%(factur-x.xml) 9 0 R\n";
  struct Case {
    const char* name;
    std::string pdf;
    EmbeddedFileData::Status status;
  } cases[] = {
      {"inline name-tree nodes nested deep over many names: walked without copies",
       hybridWithTree(nested), EmbeddedFileData::Status::Found},
      {"a later trailer of a million names: refused as one value, the earlier one counts",
       hybridWithTree("<< /Names [(factur-x.xml) 3 0 R] >>", "", "",
                      "trailer\n[" + std::string(1000000, '/') + "]\nstartxref\n0\n%%EOF\n"),
       EmbeddedFileData::Status::Found},
      {"a name tree node of a million names: refused as one value",
       hybridWithTree("<< /Names [(factur-x.xml) 3 0 R] /Pad [" + std::string(1000000, '/') + "] >>"),
       EmbeddedFileData::Status::Absent},
      {"many streams without endstream and a reference to a missing object",
       hybridWithTree("<< /Names [(a) 99 0 R (factur-x.xml) 3 0 R] >>", "", junk), EmbeddedFileData::Status::Found},
      {"many references to a missing object before the objects",
       hybridWithTree("<< /Names [(factur-x.xml) 3 0 R] >>", comments), EmbeddedFileData::Status::Found},
  };
  for (const auto& c : cases) {
    const EmbeddedFileData data = readEmbeddedFile(c.pdf, {"factur-x.xml"}, 1u << 20);
    EXPECT_EQ(data.status, c.status) << c.name;
    if (c.status == EmbeddedFileData::Status::Found) {
      EXPECT_EQ(data.bytes, kXml) << c.name;
      const FileRelationship rel = embeddedFileRelationship(c.pdf, "factur-x.xml");
      EXPECT_TRUE(rel.found) << c.name;
      EXPECT_EQ(rel.relationship, "Alternative") << c.name;
    }
  }
}

}  // namespace
}  // namespace quittel::pdfread
