#pragma once
// The identifier tests used by the pre-checks. They are implemented beside the invoice model
// (invoice/identifiers.hpp), because assembling an invoice needs them too; this header makes
// them available under the validation namespace.
#include "invoice/identifiers.hpp"

namespace quittel::validation {

using invoice::checkVatId;
using invoice::isValidBic;
using invoice::isValidDate;
using invoice::isValidEmail;
using invoice::isValidGermanTaxNumber;
using invoice::isValidIban;
using invoice::isValidLeitwegId;
using invoice::VatIdCheck;

}  // namespace quittel::validation
