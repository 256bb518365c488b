#pragma once
// The invoices that the crash child issues: a ZUGFeRD invoice whose PDF holds a large filler
// stream before the XML stream, so that a kill often lands in the middle of a file. The bytes
// depend only on the number, so a leftover can be compared with what its attempt was writing.
#include <string>

#include "fixtures.hpp"

namespace quittel::testing {

inline std::string crashPdf(const std::string& number, const std::string& xml) {
  std::string filler(384 * 1024, '\0');
  for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>('a' + (i * 7 + number.size()) % 26);
  return "%PDF-1.7\n3 0 obj\n<< /Length " + std::to_string(filler.size()) + " >>\nstream\n" + filler +
         "\nendstream\nendobj\n" + pdfWithStream(zlibCompress(xml)).substr(9);
}

inline core::FinalizeRequest crashRequest(const std::string& number) {
  core::FinalizeRequest r = ciiRequest(number, "2025-06-30");
  r.format = "zugferd-extended";
  r.pdfBase64 = base64Encode(crashPdf(number, r.xml));
  return r;
}

}  // namespace quittel::testing
