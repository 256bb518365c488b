/*
 * Gives each recognised field one fixed string, with the prefixes "seller." and "buyer." for the
 * two parties. The strings index the field maps, are passed on as keys of the invoice build input
 * and appear unchanged in the JSON of a recognition, so a new spelling changes that output too.
 */
#pragma once
// The keys of the recognised fields, as the invoice assembly and the review screen name them.
// Steps use these constants rather than spelling keys, so a misspelt key does not compile.
namespace quittel::recognition::keys {

inline constexpr char kNumber[] = "number";
inline constexpr char kTypeCode[] = "typeCode";
inline constexpr char kIssueDate[] = "issueDate";
inline constexpr char kDeliveryDate[] = "deliveryDate";
inline constexpr char kDeliveryPeriod[] = "deliveryPeriod";
inline constexpr char kDueDate[] = "dueDate";
inline constexpr char kPaymentTerms[] = "paymentTerms";
inline constexpr char kCustomerNumber[] = "customerNumber";
inline constexpr char kOrderReference[] = "orderReference";
inline constexpr char kBuyerReference[] = "buyerReference";
inline constexpr char kIban[] = "iban";
inline constexpr char kBic[] = "bic";
inline constexpr char kAccountName[] = "accountName";
inline constexpr char kTaxCase[] = "taxCase";
inline constexpr char kCurrency[] = "currency";
inline constexpr char kBuyerType[] = "buyerType";
inline constexpr char kExemptionText[] = "exemptionText";
// The value under this key is the number of invoice lines, not their content. recognizeInvoice
// keeps it out of the build input by comparing with the literal "lines", so the two spellings must
// stay equal.
inline constexpr char kLines[] = "lines";

inline constexpr char kSellerName[] = "seller.name";
inline constexpr char kSellerStreet[] = "seller.street";
inline constexpr char kSellerPostCode[] = "seller.postCode";
inline constexpr char kSellerCity[] = "seller.city";
// Where the country was only guessed, the first two letters of the IBAN may replace it.
inline constexpr char kSellerCountry[] = "seller.country";
inline constexpr char kSellerVatId[] = "seller.vatId";
inline constexpr char kSellerTaxNumber[] = "seller.taxNumber";
inline constexpr char kSellerEmail[] = "seller.email";
inline constexpr char kSellerPhone[] = "seller.phone";
inline constexpr char kSellerContact[] = "seller.contact";

inline constexpr char kBuyerName[] = "buyer.name";
inline constexpr char kBuyerStreet[] = "buyer.street";
inline constexpr char kBuyerLine2[] = "buyer.line2";
inline constexpr char kBuyerPostCode[] = "buyer.postCode";
inline constexpr char kBuyerCity[] = "buyer.city";
inline constexpr char kBuyerCountry[] = "buyer.country";
inline constexpr char kBuyerVatId[] = "buyer.vatId";
inline constexpr char kBuyerContact[] = "buyer.contact";

}  // namespace quittel::recognition::keys
