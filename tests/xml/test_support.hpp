#pragma once
// Shared fixtures of the XML tests: a varied set of invoices, the rule pack's schemas, and
// XSD validation with libxml2.
#include <string>
#include <utility>
#include <vector>

#include "invoice/model.hpp"
#include "xml/writers.hpp"

namespace quittel::xml::testing {

// A fully filled standard invoice: two lines (19 % and 7 %), gross price and price base
// quantity, line allowance and charge, document allowance (percent) and charge, notes,
// references, delivery, credit transfer, payment terms with a cash discount, prepaid amount.
invoice::Invoice fullInvoice();
// The smallest useful invoice: one line, seller and buyer with names and addresses.
invoice::Invoice smallInvoice();
// fullInvoice under one of the seven tax cases ("standard", "smallBusiness", "reverseCharge",
// "intraCommunitySupply", "export", "exempt", "notSubject").
invoice::Invoice taxCaseInvoice(const std::string& taxCase);
// Named variants covering the remaining shapes (credit note, attachments, direct debit, ...).
std::vector<std::pair<std::string, invoice::Invoice>> variedInvoices();

FormatSpec specFor(const std::string& format);

// Validates against the schema of the format ("xrechnung-cii", "zugferd-en16931",
// "zugferd-extended", "zugferd-xrechnung", "xrechnung-ubl"); the UBL credit-note schema is
// chosen by the root element. Returns the schema errors (empty when valid).
std::vector<std::string> schemaErrors(const std::string& format, const std::string& xml);

std::string readText(const std::string& path);
std::string corpusPath(const std::string& name);

}  // namespace quittel::xml::testing
