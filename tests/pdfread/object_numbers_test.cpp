// Object numbers beyond what a file of its size can hold are refused before the PDF library
// sizes its object table by them; the numbers that are no object counts are left alone.
#include "pdfread/object_numbers.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pdfread/limits.hpp"

namespace quittel::pdfread {
namespace {

std::string pdfWith(const std::string& objects, const std::string& xref = "xref\n0 2\n",
                    const std::string& trailer = "<< /Size 2 /Root 1 0 R >>") {
  return "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" + objects + xref +
         "0000000000 65535 f \n0000000009 00000 n \ntrailer\n" + trailer + "\nstartxref\n64000000\n%%EOF\n";
}

TEST(ObjectNumbers, NumbersBeyondTheLimitAreRefused) {
  struct Case {
    const char* name;
    std::string pdf;
    bool plausible;
  };
  const Case cases[] = {
      {"plain file", pdfWith(""), true},
      {"object number at the base limit", pdfWith("1000000 0 obj\n<< >>\nendobj\n"), true},
      {"object header", pdfWith("30000000 0 obj\n<< >>\nendobj\n"), false},
      {"object header of 25 digits", pdfWith("1000000000000000000000000 0 obj\n<< >>\nendobj\n"), false},
      {"header split by line breaks", pdfWith("30000000\r\n0\r\nobj\n<< >>\nendobj\n"), false},
      {"digits glued to obj are no header", pdfWith("30000000 0obj\n"), true},
      {"subsection count", pdfWith("", "xref\n0 30000000\n"), false},
      {"later subsection first", pdfWith("", "xref\n0 1 \r\n0000000000 65535 f\r\n29999999 1\n"), false},
      {"trailer /Size", pdfWith("", "xref\n0 2\n", "<< /Size 30000000 /Root 1 0 R >>"), false},
      {"trailer /Size after a nested dictionary",
       pdfWith("", "xref\n0 2\n", "<< /Info << /N 3 >> /Size 30000000 >>"), false},
      {"cross-reference stream /Size", pdfWith("2 0 obj\n<< /Type /XRef /Size 30000000 /W [1 2 1] >>\nendobj\n"),
       false},
      {"cross-reference stream /Index",
       pdfWith("2 0 obj\n<< /W [1 2 1] /Index [0 3 29999999 1] /Type /XRef /Size 3 >>\nendobj\n"), false},
      {"object stream /N", pdfWith("2 0 obj\n<< /Type /ObjStm /N 30000000 /First 10 >>\nendobj\n"), false},
      {"embedded file's byte count",
       pdfWith("2 0 obj\n<< /Type /EmbeddedFile /Params << /Size 30000000 >> /Length 0 >>\nendobj\n"), true},
      {"colour space /N and a function's /Size are no counts",
       pdfWith("2 0 obj\n<< /N 30000000 /Size [30000000] >>\nendobj\n"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(objectNumbersPlausible(c.pdf), c.plausible) << c.name;
}

// The limit grows with the file, so that a large document's objects fit.
TEST(ObjectNumbers, LimitGrowsWithTheFile) {
  EXPECT_EQ(maxObjectNumber(0), kMaxObjectNumberBase);
  EXPECT_EQ(maxObjectNumber(64u << 20), kMaxObjectNumberBase + (64u << 20) / kBytesPerObjectNumber);
  const std::string padding(64u << 20, ' ');
  EXPECT_TRUE(objectNumbersPlausible(pdfWith("5000000 0 obj\n<< >>\nendobj\n" + padding)));
  EXPECT_FALSE(objectNumbersPlausible(pdfWith("6000000 0 obj\n<< >>\nendobj\n" + padding)));
}

// Many keywords inside one long dictionary cost no more than a few passes over the file.
TEST(ObjectNumbers, RepeatedKeywordsInOneDictionaryAreBounded) {
  std::string flood = "2 0 obj\n<< ";
  for (int i = 0; i < 200000; ++i) flood += "/ObjStm ";
  EXPECT_FALSE(objectNumbersPlausible(pdfWith(flood)));
  EXPECT_TRUE(objectNumbersPlausible(pdfWith("2 0 obj\n<< /Type /ObjStm /N 5 /First 10 >>\nendobj\n")));
}

}  // namespace
}  // namespace quittel::pdfread
