#pragma once
// Invoices for the PDF tests.
#include <string>

#include "invoice/model.hpp"

namespace quittel::pdf::test {

// A complete domestic invoice: seller with contact, tax ids and bank account, buyer with
// customer number, order and buyer reference, service period, two lines (one with a line
// allowance and a price base quantity), payment terms with cash discount and due date, a note.
invoice::Invoice sampleInvoice();

// An invoice with `count` lines; every fifth line has a long description that wraps to
// several lines.
invoice::Invoice invoiceWithLines(int count);

// A small well-formed CII document standing in for the writer's XML.
std::string sampleXml(const invoice::Invoice& invoice);

}  // namespace quittel::pdf::test
