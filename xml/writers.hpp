#pragma once
// The e-invoice writers: UN/CEFACT CII (D16B, as used by EN 16931, ZUGFeRD/Factur-X and
// XRechnung) and OASIS UBL 2.1 (XRechnung UBL, invoice and credit note).
//
// Both writers take their amounts from `calculate` and never compute money themselves; when the
// calculation fails, its findings are returned unchanged and nothing is written. Values that do
// not parse as decimals are left out of the XML (the pre-checks have reported them before).
// The specification and process identifiers (BT-24, BT-23) are data of the rule pack and come
// in through the FormatSpec.
#include <optional>
#include <string>

#include "invoice/model.hpp"

namespace quittel::xml {

struct FormatSpec {
  std::string format;                            // one of the format ids of invoice/model.hpp
  std::string guidelineId;                       // BT-24
  std::optional<std::string> businessProcessId;  // BT-23
};

// CII for "zugferd-en16931", "zugferd-extended", "zugferd-xrechnung" and "xrechnung-cii".
invoice::Result<std::string> writeCii(const invoice::Invoice& invoice, const FormatSpec& spec);

// UBL for "xrechnung-ubl"; type code 381 is written as a CreditNote, everything else as Invoice.
invoice::Result<std::string> writeUbl(const invoice::Invoice& invoice, const FormatSpec& spec);

// The payment terms description with one "#SKONTO#" line per cash discount, as written by the
// UBL writer and by the CII writer for every format except "zugferd-extended"; nullopt when
// there is neither text nor a cash discount.
std::optional<std::string> paymentTermsText(const invoice::PaymentTerms& terms);

}  // namespace quittel::xml
