#pragma once
// Shared fixtures of the core tests: a temporary folder, minimal CII/UBL invoices as the
// program's writers lay them out, PDFs that carry an XML stream, and finalisation requests.
#include <zlib.h>

#include <filesystem>
#include <string>

#include "core/finalize.hpp"
#include "util/base64.hpp"
#include "util/sha256.hpp"

namespace quittel::testing {

namespace stdfs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    unsigned char raw[6];
    randomBytes(raw, sizeof raw);
    path_ = stdfs::temp_directory_path() / ("quittel-core-" + toHex(raw, sizeof raw));
    stdfs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // Archive files are read-only; make them writable so that the folder can be removed.
    for (auto it = stdfs::recursive_directory_iterator(path_, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
      stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    }
    stdfs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const stdfs::path& path() const { return path_; }
  stdfs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  stdfs::path path_;
};

inline std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// A CII invoice with the guideline ID before the document header, as the CII writer puts it.
inline std::string ciiXml(const std::string& number, const std::string& issueDate) {
  const std::string ymd = issueDate.substr(0, 4) + issueDate.substr(5, 2) + issueDate.substr(8, 2);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsm:CrossIndustryInvoice>"
         "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>"
         "<ram:ID>urn:cen.eu:en16931:2017</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>"
         "</rsm:ExchangedDocumentContext><rsm:ExchangedDocument><ram:ID>" +
         xmlEscape(number) +
         "</ram:ID><ram:TypeCode>380</ram:TypeCode><ram:IssueDateTime>"
         "<udt:DateTimeString format=\"102\">" +
         ymd + "</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument></rsm:CrossIndustryInvoice>\n";
}

inline std::string ublXml(const std::string& number, const std::string& issueDate) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Invoice><cbc:CustomizationID>urn:x</cbc:CustomizationID>"
         "<cbc:ProfileID>urn:p</cbc:ProfileID><cbc:ID>" +
         xmlEscape(number) + "</cbc:ID><cbc:IssueDate>" + issueDate + "</cbc:IssueDate></Invoice>\n";
}

inline std::string zlibCompress(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// A small PDF whose second stream holds the data (the first is an unrelated content stream).
inline std::string pdfWithStream(const std::string& streamData) {
  return "%PDF-1.7\n1 0 obj\n<< /Length 5 >>\nstream\nBT ET\nendstream\nendobj\n"
         "2 0 obj\n<< /Type /EmbeddedFile /Filter /FlateDecode >>\nstream\r\n" +
         streamData + "\nendstream\nendobj\ntrailer\n<< >>\n%%EOF\n";
}

inline std::string hybridPdf(const std::string& xml) { return pdfWithStream(zlibCompress(xml)); }

inline core::FinalizeRequest ciiRequest(const std::string& number, const std::string& issueDate = "2025-03-07") {
  core::FinalizeRequest r;
  r.number = number;
  r.issueDate = issueDate;
  r.buyer = "Muster GmbH";
  r.total = "119.00";
  r.currency = "EUR";
  r.format = "xrechnung-cii";
  r.xml = ciiXml(number, issueDate);
  return r;
}

inline core::FinalizeRequest zugferdRequest(const std::string& number, const std::string& issueDate = "2025-03-07") {
  core::FinalizeRequest r = ciiRequest(number, issueDate);
  r.format = "zugferd-en16931";
  r.pdfBase64 = base64Encode(hybridPdf(r.xml));
  return r;
}

}  // namespace quittel::testing
