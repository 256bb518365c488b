#pragma once
// The reading copy of a received e-invoice (XML, or the XML inside a hybrid PDF): the read
// invoice drawn as a plain PDF, and its stated totals beside the computed ones. Used by the
// command `einvoice_view` and by `quittel view FILE --pdf OUT`.
#include <string>
#include <vector>

#include "util/json.hpp"
#include "validation/stated_totals.hpp"

namespace quittel::received {

struct EInvoiceView {
  std::string pdf;       // the PDF's bytes
  std::string pdfName;   // a file name for saving it: "<file name without extension>-Darstellung.pdf"
  std::string xmlName;   // the XML's name (the attachment's when it came from a PDF)
  bool fromPdf = false;
  std::vector<validation::TotalComparison> totals;
};

// Throws CommandError: "einvoice-type" (neither ".xml" nor ".pdf"), "einvoice-pdf" (a PDF that
// cannot be read or carries no invoice XML), "einvoice-refused" (what the received-XML policy or
// the readers' bounds refuse: another encoding than UTF-8/UTF-16, a document type, a markup
// flood, a number of absurd length, too many elements; `reason`, when given, receives the
// German words the check uses for it), "einvoice-format" (not an e-invoice the program reads),
// "einvoice-unreadable" (the reader or the totals computation refused it), "einvoice-view"
// (drawing failed).
EInvoiceView viewReceivedFile(const std::string& fileName, const std::string& bytes, std::string* reason = nullptr);

// {pdf (Base64), pdfName, xmlName, fromPdf, totals: [{term, label, stated?, computed, differs}]}
Json toJson(const EInvoiceView& view);

}  // namespace quittel::received
