/*
 * Recognises the words an invoice uses for its fields, parties, units, tax cases, sums and
 * surcharges in German, English, French and Dutch, and lists the VAT rates of each country it
 * knows. Two word forms run through it and must not be mixed. Labels and headings are compared
 * whole in the form normalizeLabel gives, without spaces, signs or French accents, while address
 * and adjustment lines are split by addressWords into lower-case words that keep their accents.
 * The tables are function-local statics, built on first use and handed out by const reference, so
 * labelMap can draw on labelVocabularies without regard to initialisation order.
 */
#include "recognition/vocabulary.hpp"

#include <algorithm>
#include <set>

#include "recognition/document.hpp"
#include "recognition/regex.hpp"
#include "recognition/text_tools.hpp"
#include "invoice/value_parsers.hpp"
#include "recognition/values.hpp"

namespace quittel::recognition {

// Each row holds a field name and then its German, English, French and Dutch words; a row with
// fewer lists leaves the remaining ones empty. Entries may keep accents and signs such as "n°" or
// "#", because labelMap passes each one through normalizeLabel before it becomes a key. Row order
// carries meaning: should two fields share a word after that step, the earlier row keeps it.
const std::vector<LabelVocabulary>& labelVocabularies() {
  static const std::vector<LabelVocabulary> tables = {
      {"number",
       {"rechnungsnummer", "rechnungsnr", "rechnungnr", "rechnungsno", "rechnungno", "renr", "renummer", "rnr",
        "rechnungnummer", "belegnummer", "belegnr", "beleg", "dokumentnummer", "dokumentnr", "fakturanummer",
        "fakturanr", "rgnr", "rgnummer", "rechnnr", "nummerderrechnung", "gutschriftnummer", "gutschriftnr",
        "rechnungsid", "honorarnote", "honorarnotenr", "honorarnotennummer", "korrekturnummer", "korrekturnr", "rechnungskorrekturnummer", "rechnungskorrekturnr",
        "stornonummer", "stornonr", "gutschriftsnummer", "gutschriftsnr"},
       {"invoiceno", "invoicenumber", "invoicenr", "invoiceid", "invoice#", "invoicenum", "billno", "billnumber",
        "documentno", "documentnumber", "invoiceref", "invoicereference", "invoiceno#", "creditnoteno",
        "creditnotenumber", "creditnotenr"},
       {"numérodefacture", "numérofacture", "facturen°", "facturenuméro", "n°defacture", "nofacture", "avoirn°",
        "n°davoir", "numérodavoir", "avoirnuméro"},
       {"factuurnummer", "factuurnr", "factuurno", "creditnotanummer", "creditnotanr", "creditnotano"}},
      {"issueDate",
       {"rechnungsdatum", "datum", "belegdatum", "ausstellungsdatum", "redatum", "datumderrechnung",
        "gutschriftdatum", "rechnungstag"},
       {"invoicedate", "date", "dateofissue", "issuedate", "dateissued", "billdate", "dateofinvoice", "issuedon",
        "documentdate"},
       {"datedefacture", "datefacture", "datedefacturation", "datedémission", "dateémission"},
       {"factuurdatum"}},
      {"deliveryDate",
       {"leistungsdatum", "lieferdatum", "liefertermin", "leistungstag", "liefertag", "ausführungsdatum", "datumderleistung",
        "datumderlieferung", "lieferungleistungsdatum", "lieferleistungsdatum", "leistungslieferdatum",
        "tagderleistung", "tagderlieferung", "lieferdatumleistungsdatum", "leistungam", "lieferungam",
        "geliefertam", "ausgeführtam", "versanddatum", "versandtag", "versandtam", "versandam", "versendetam",
        "kaufdatum", "verkaufsdatum", "abholdatum", "abgeholtam", "ausführung"},
       {"deliverydate", "servicedate", "dateofsupply", "dateofservice", "shipmentdate", "shippingdate", "taxpoint",
        "taxpointdate", "dateoftaxpoint", "shipdate", "dateshipped", "shippedon", "eventdate", "dateofevent"},
       // "Livraison :" before a date; before an address it heads the delivery address.
       {"datedelivraison", "datedelaprestation", "dateprestation", "datedeprestation", "datedexécution",
        "livréle", "livraison"},
       {"leverdatum", "leveringsdatum", "prestatiedatum", "datumlevering", "geleverdop", "afleverdatum"}},
      {"deliveryPeriod",
       {"leistungszeitraum", "abrechnungszeitraum", "lieferzeitraum", "zeitraum", "leistungszeit",
        "abrechnungsmonat", "leistungsmonat", "servicezeitraum", "abrechnungsperiode",
        "lieferperiode", "aufenthalt", "aufenthaltsdauer", "reisezeitraum"},
       {"period", "serviceperiod", "billingperiod", "periodofservice", "servicesperiod", "periodofsupply",
        "supplyperiod", "periodofperformance", "performanceperiod", "subscriptionperiod", "invoiceperiod",
        "workcarriedout", "datesofwork", "periodofstay", "stay"},
       {"période", "périodedefacturation", "périodedeprestation", "périodedexécution", "périodedelivraison"},
       {"periode", "factuurperiode", "leveringsperiode", "prestatieperiode", "uitvoeringsperiode"}},
      {"dueDate",
       {"zahlbarbis", "fälligam", "fällig", "fälligkeit", "fälligkeitsdatum", "zahlbaram", "zahlbarbiszum",
        "zahlungbis", "zahlungsfrist", "zahlungstermin"},
       {"duedate", "paymentdue", "dueon", "payableby", "paymentduedate", "dueby", "datedue", "due"},
       {"échéance", "dateéchéance", "datedéchéance", "datelimitedepaiement", "payablele"},
       {"vervaldatum", "uiterstebetaaldatum", "vervaldag"}},
      {"customerNumber",
       {"kundennummer", "kundennr", "kdnr", "kundenno", "ihrekundennummer", "ihrekundennr", "debitorennummer",
        "debitornr"},
       {"customerno", "customernumber", "customerid", "clientno", "clientnumber"},
       {"numéroclient", "n°client", "codeclient", "clientn°", "référenceclient"},
       {"klantnummer", "klantnr", "debiteurnummer"}},
      {"orderReference",
       {"bestellnummer", "bestellnr", "ihrebestellung", "ihrebestellnummer", "ihrebestellnr", "auftragsnummer",
        "auftragsnr", "ihrauftrag", "ihrauftragvom", "bestellungvom"},
       {"orderno", "ordernumber", "po", "ponumber", "purchaseorder", "yourorder", "orderreference"},
       {"bondecommande", "numérodecommande", "commanden°", "votrecommande"},
       {"ordernummer", "bestelnummer", "uwordernummer"}},
      {"buyerReference",
       {"leitwegid", "leitweg", "leitwegnummer", "käuferreferenz", "ihrzeichen"},
       {"buyerreference"},
       {}},
      {"vatId",
       {"ustidnr", "ustid", "ustidnummer", "umsatzsteueridentifikationsnummer", "umsatzsteueridnr",
        "umsatzsteuerid", "ustnr", "uidnr", "uid", "mwstnr", "mwstnummer"},
       {"vat", "vatid", "vatno", "vatnumber", "vatregistrationno", "vatregistrationnumber", "vatregno", "vatidentificationnumber"},
       {"n°tva", "numérodetva", "tvaintracommunautaire", "n°tvaintracommunautaire", "tvaintracom", "identifianttva",
        // "TVA BE 0123.456.749"; a rate after it ("TVA 20 %") is no id and so no value of the label.
        "tva", "ide", "n°ide", "numérotva"},
       {"btwnummer", "btwnr", "btwid", "btw", "btwidentificatienummer"}},
      {"buyerVatId",
       {"ihreustidnr", "ihreustid", "kundenustidnr", "ustidnrdeskunden", "ustidnrkunde", "ustidkunde",
        "ustidnrempfänger", "leistungsempfängerustidnr", "ustidnrdesleistungsempfängers",
        "ustiddesleistungsempfängers", "ustidnrleistungsempfänger", "ustidnrdesempfängers"},
       {"customervatid", "buyervatid", "yourvatid", "customervatno", "customervatnumber", "buyervatno",
        "recipientvatid", "vatnoofcustomer", "customervatregno"},
       {"tvaclient", "n°tvaclient", "n°tvaduclient", "tvaintracommunautaireclient"},
       {"btwnummerklant", "uwbtwnummer"}},
      {"taxNumber",
       {"steuernummer", "stnr", "steuernr", "stnummer", "steuernrfinanzamt"},
       {"taxnumber", "taxno"},
       {}},
      {"iban", {"iban"}, {}, {}},
      {"bic", {"bic"}, {"swift", "bicswift", "swiftbic", "swiftcode"}, {"codebic"}},
      {"accountName", {"kontoinhaber", "zahlungsempfänger", "kontoinhaberin"}, {"accountholder", "accountname"},
       {"titulaireducompte"}},
      {"email", {"mail", "emailadresse"}, {"email"}, {"courriel", "adresseélectronique"}},
      {"phone", {"telefon", "tel", "fon", "mobil", "handy", "telefonnummer"}, {"phone", "phoneno", "telephone", "mobile"},
       {"téléphone", "tél", "portable"}},
      {"contact",
       {"ansprechpartner", "bearbeiter", "kontakt", "ihransprechpartner", "sachbearbeiter", "ansprechpartnerin"},
       {"contactperson", "yourcontact", "salesperson"},
       {"interlocuteur", "votrecontact"}},
      {"paymentTerms",
       {"zahlungsbedingungen", "zahlungsbedingung", "zahlungsziel", "konditionen", "zahlungskonditionen",
        "zahlungsart"},
       {"paymentterms", "termsofpayment", "terms"},
       {"conditionsdepaiement", "modalitésdepaiement", "conditionsderèglement"},
       {"betalingsvoorwaarden", "betalingstermijn"}},
  };
  return tables;
}

// The entries are regular expressions in raw strings, so backslashes stand as they are. They are
// mostly in lower case, but one has a capital "I", so the text has to be matched without regard to
// case. Many are bare alternations, and whoever embeds one in a longer pattern must put it in a
// group first. Rows overlap: "§ 4 Nr. 1b UStG" fits intraCommunitySupply and also the general § 4
// pattern of exempt, so a search that stops at the first hit depends on the specific cases
// standing before exempt.
const std::vector<TaxCasePhrases>& taxCasePhrases() {
  static const std::vector<TaxCasePhrases> tables = {
      {"smallBusiness",
       {R"(§\s*19\s*(abs\.?\s*\d\s*)?(ustg|umsatzsteuergesetz))", "kleinunternehmer"},
       {R"(small\s+business\s+(scheme|exemption|regulation))"},
       {R"(franchise\s+en\s+base\s+de\s+tva|article\s+293\s*b\s+du\s+cgi)"},
       {R"(kleineondernemersregeling)"}},
      {"reverseCharge",
       {R"(steuerschuldnerschaft\s+des\s+leistungsempfängers|steuerschuld\s+(geht\s+)?auf\s+den\s+leistungsempfänger)",
        R"(§\s*13\s?b\s*(abs|ustg))", R"(umkehr\s+der\s+steuerschuld(nerschaft)?)"},
       {R"(reverse[\s-]+charge)", R"(customer\s+(is\s+)?(liable|to\s+account)\s+for\s+(the\s+)?(vat|tax))",
        R"(article\s+196\s+(of\s+)?(the\s+)?(council\s+)?directive)"},
       {R"(auto[\s-]?liquidation)", R"(article\s+283[\s-]*2\s+du\s+cgi)"},
       {R"(btw\s+verlegd|verlegging\s+van\s+(de\s+)?btw|verleggingsregeling)"}},
      {"intraCommunitySupply",
       {R"(innergemeinschaftliche\s+(lieferung|leistung)|§\s*4\s*nr\.?\s*1\s*b|§\s*6\s*a\s*ustg)"},
       {R"(intra[\s-]*(community|eu)\s+(supply|delivery))"},
       {R"(livraison\s+intra[\s-]*communautaire|article\s+262\s+ter)"},
       {R"(intracommunautaire\s+levering)"}},
      {"export",
       {R"(ausfuhrlieferung|steuerfreie\s+ausfuhr|§\s*4\s*nr\.?\s*1\s*a\b|§\s*6\s+ustg)"},
       {R"(export\s+delivery|zero[\s-]rated\s+export)"},
       {R"(exportation\s+exonérée|article\s+262\s*I\s+du\s+cgi)"},
       {}},
      {"notSubject",
       {R"((im\s+inland\s+)?nicht\s+(umsatz)?steuerbar|nicht\s+der\s+(deutschen\s+)?umsatzsteuer\s+unterl)"},
       {R"(not\s+subject\s+to\s+(german\s+)?vat|outside\s+the\s+scope\s+of\s+vat)"},
       {R"(non\s+soumis\s+(à|a)\s+(la\s+)?tva|hors\s+champ\s+(d'application\s+)?de\s+(la\s+)?tva)"},
       {R"(niet\s+onderworpen\s+aan\s+(de\s+)?btw)"}},
      {"exempt",
       {R"((umsatz)?steuerfrei\s+(nach|gem(\.|äß))\s*§\s*4|von\s+der\s+umsatzsteuer\s+befreit|§\s*4\s*nr\.?\s*\d+\s*[a-z]?\s*ustg)"},
       {R"(exempt\s+from\s+vat|vat[\s-]exempt)"},
       {R"(exonér(é|ée|ation)\s+de\s+tva|article\s+261\s)"},
       {R"(vrijgesteld\s+van\s+btw)"}},
  };
  return tables;
}

// Finds the unit of a word whose end was cut off, by collecting the listed words that begin with
// it. The answer counts only if all of those words lead to the same code: "kilom" can only become
// "kilometer", whereas "kilo" also begins "kilogramm" and "kilowattstunden" and gives nothing.
std::optional<std::string> unitOfClippedWord(const std::string& text) {
  static const std::vector<std::string> words = {
      "pauschal", "pauschale", "stunde", "stunden", "stück", "minuten", "monate", "monat", "wochen", "woche",
      "meter", "kilogramm", "quadratmeter", "kubikmeter", "kilometer", "liter", "paket", "pakete", "rollen",
      "tonnen", "kilowattstunden"};
  const std::string t = invoice::toLowerText(trimText(text));
  // Texts that normalizeUnit already understands are turned away, since they are not clipped. The
  // minimum of four counts bytes, not letters, so "stü" passes because "ü" takes two bytes in
  // UTF-8, while "std" does not. Digits, dots and inner spaces also end the search, as only one
  // plain word can be the beginning of another.
  if (t.size() < 4 || normalizeUnit(t) || !std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
      })) {
    return std::nullopt;
  }
  std::optional<std::string> found;
  for (const auto& w : words) {
    // Only strictly longer words are candidates, because a word of equal length would not be
    // clipped.
    if (w.size() <= t.size() || w.compare(0, t.size(), t) != 0) continue;
    auto code = normalizeUnit(w);
    // One candidate without a code, or with a different code from the one before, makes the whole
    // answer empty. Singular and plural, such as "stunde" and "stunden" for "stun", may both match
    // as long as their codes agree.
    if (!code || (found && *found != *code)) return std::nullopt;
    found = code;
  }
  return found;
}

// Expects text already in the form normalizeLabel gives; a raw "Übertrag von Seite 1" with its
// capital and spaces would not match. An empty text gives false, since it begins with none of the
// words.
bool carryOverLabel(const std::string& normalized) {
  static const std::vector<std::string> words = {
      // German
      "übertrag", "vortrag", "seitenübertrag",
      // English
      "carriedforward", "broughtforward", "carryforward", "carryover",
      // French (accents fall away)
      "report", "areporter",
      // Dutch
      "overdracht"};
  // The word alone, or with the page it comes from ("Übertrag von Seite 1", "brought forward from
  // page 2"); a word within a longer text ("Vortrag Datenschutz") is an item.
  static const std::vector<std::string> from = {"vonseite", "seite", "von", "aus", "from", "page", "delapage",
                                                "vanpagina", "pagina"};
  for (const auto& w : words) {
    if (normalized.rfind(w, 0) != 0) continue;
    // What follows the word decides. "übertrag2" leaves "2" and "übertragvonseite1" leaves
    // "vonseite1", and both count; "vortragdatenschutz" leaves "datenschutz", which is neither a
    // number nor a page reference, so the search goes on and ends in false.
    const std::string rest = normalized.substr(w.size());
    if (rest.empty() || std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    for (const auto& f : from) {
      if (rest.rfind(f, 0) == 0) return true;
    }
  }
  return false;
}

// Tells a sum over part of the lines, such as one page, from other sums. The text must come
// through normalizeLabel first. "zwischensumme", "zwischensumme2" and "zwischensummeseite2" count,
// but "zwischensummenetto" does not, because "netto" is neither a number nor a page word.
bool partSumLabel(const std::string& normalized) {
  static const std::vector<std::string> words = {
      // German
      "zwischensumme", "seitensumme", "summeseite", "summedieserseite",
      // English
      "subtotal", "pagetotal", "totalthispage",
      // French (accents fall away), Dutch
      "soustotal", "totalpage", "subtotaal", "paginatotaal"};
  for (const auto& w : words) {
    if (normalized.rfind(w, 0) != 0) continue;
    const std::string rest = normalized.substr(w.size());
    // An empty rest passes here too, as all_of is true for an empty range; that is how the word on
    // its own is accepted.
    if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    if (rest.rfind("seite", 0) == 0 || rest.rfind("page", 0) == 0 || rest.rfind("pagina", 0) == 0) return true;
  }
  return false;
}

// Nothing here normalises these words, so a new entry must already be spelled as normalizeLabel
// would return it. "Déjà payé" loses three accented letters and becomes "djpay", and "montant
// payé" becomes "montantpay".
const std::vector<std::string>& prepaidLabels() {
  static const std::vector<std::string> words = {
      // German
      "anzahlung", "bereitsbezahlt", "bereitsgezahlt", "bereitsgeleistet", "abschlagszahlung", "vorauszahlung",
      "geleistetezahlung", "erhaltenezahlung", "abzüglichzahlung",
      // English
      "prepaid", "amountpaid", "alreadypaid", "paidamount", "advancepayment", "depositpaid", "lesspayment", "paymentreceived",
      // French (accents fall away)
      "acompte", "djpay", "montantpay",
      // Dutch
      "aanbetaling", "reedsbetaald", "vooruitbetaald"};
  return words;
}

// These too are spelled in normalised form: "Net à payer" loses its "à" and stands as "netpayer".
// Take care when comparing by prefix or substring: "montantpay" in prepaidLabels is the beginning
// of "montantpayer" here, so what is paid and what is still to pay differ only in the last two
// letters.
const std::vector<std::string>& payableLabels() {
  static const std::vector<std::string> words = {
      // German
      "zahlbetrag", "zuzahlen", "restbetrag", "offenerbetrag", "nochzuzahlen", "zahlbarerbetrag", "forderungsbetrag",
      // English
      "amountdue", "balancedue", "totaldue", "amountpayable", "totalpayable", "duepayable", "balance",
      // French
      "netpayer", "restepayer", "montantpayer", "soldepayer",
      // Dutch
      "teebetalen", "openstaandbedrag"};
  return words;
}

// Turns the rows of labelVocabularies round into one lookup from word to field. Keys are
// normalised, so a label has to pass through normalizeLabel before it is looked up:
// "numérodefacture" is stored as "numrodefacture" and "invoice#" as "invoice".
const std::map<std::string, std::string>& labelMap() {
  static const std::map<std::string, std::string> map = [] {
    std::map<std::string, std::string> m;
    for (const auto& t : labelVocabularies()) {
      for (const auto* list : {&t.german, &t.english, &t.french, &t.dutch}) {
        // Unlike assignment through the index operator, emplace leaves an existing key untouched.
        // Spellings that fall together, such as "invoiceno" and "invoiceno#", therefore do no
        // harm, and between fields the earlier row wins.
        for (const auto& w : *list) m.emplace(normalizeLabel(w), t.field);
      }
    }
    return m;
  }();
  return map;
}

// Maps a normalised heading to "seller", "buyer" or "delivery". Very short words such as "from",
// "to", "van" and "aan" can be listed because a key has to equal the heading; matching them as
// parts of a longer text would hit ordinary sentences.
const std::map<std::string, std::string>& partyHeadings() {
  static const std::map<std::string, std::string> map = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
        {"seller",
         {"lieferant", "verkäufer", "absender", "rechnungssteller", "leistungserbringer", "rechnungsaussteller", "auftragnehmer", "seller", "supplier",
          "billfrom",
          "from", "vendor", "issuer", "billedby", "soldby", "vendeur", "fournisseur", "émetteur", "prestataire", "leverancier",
          "van"}},
        {"buyer",
         {"käufer", "rechnungsempfänger", "warenempfänger", "leistungsempfänger", "käuferleistungsempfänger",
          "empfänger", "auftraggeber", "rechnungsadresse", "rechnungsanschrift", "buyer", "customer", "billto",
          "invoiceto", "to", "billedto", "soldto", "customername", "recipient", "acheteur", "client",
          "destinataire", "facturéà", "adressedefacturation", "adresseduclient", "factuuradres", "klant", "kunde", "kundenname",
          "aan", "factuurontvanger"}},
        // Where the goods go is no party of the invoice.
        {"delivery",
         {"lieferadresse", "lieferanschrift", "warenempfänger", "abweichenderwarenempfänger", "abweichendelieferanschrift",
          "abweichendelieferadresse", "lieferungan", "shipto", "deliverto", "deliveryaddress",
          "adressedelivraison", "livraison", "livréà", "afleveradres", "leveradres"}},
    };
    std::map<std::string, std::string> m;
    for (const auto& [side, list] : words) {
      // The first side to claim a word keeps it, so the order of the three groups matters.
      // "warenempfänger" is listed under buyer and again under delivery, and the map answers
      // "buyer" for it; moving the delivery group to the front would change that.
      for (const auto& w : list) m.emplace(normalizeLabel(w), side);
    }
    return m;
  }();
  return map;
}

// The side a heading names: the whole text ("Rechnungsempfänger") or its first part before a
// slash ("Kundenname / Firma", "Customer name / company").
std::optional<std::string> headingSide(const std::string& text) {
  // Long texts are sentences or whole blocks rather than headings, so they are dropped before the
  // lookup.
  if (textLength(text) > 60) return std::nullopt;
  auto it = partyHeadings().find(normalizeLabel(text));
  if (it != partyHeadings().end()) return it->second;
  // The whole text was tried first because some entries span a slash: "Käufer/Leistungsempfänger"
  // is found as "käuferleistungsempfänger". Only then is the part before the first slash tried, so
  // "Kundenname / Firma" becomes "kundenname" and gives "buyer". Whatever follows the slash is
  // ignored, and a text that starts with one has no first part to try.
  std::size_t slash = text.find('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  it = partyHeadings().find(normalizeLabel(text.substr(0, slash)));
  if (it != partyHeadings().end()) return it->second;
  return std::nullopt;
}

// "Name: ...", "Anschrift: ..." under a party's heading: which part of the address a label names.
std::optional<std::string> addressPart(const std::string& label) {
  static const std::map<std::string, std::string> words = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> lists = {
        {"name", {"name", "firma", "firmenname", "unternehmen", "company", "companyname", "nom", "raisonsociale"}},
        {"street", {"anschrift", "adresse", "address", "straße", "strasse", "street", "rue", "straßeundhausnummer"}},
        {"postCode", {"plz", "postleitzahl", "postcode", "zip", "zipcode", "codepostal"}},
        {"city", {"ort", "stadt", "city", "town", "ville"}},
        {"postCodeCity", {"plzort", "plzundort", "postcodecity", "zipcity", "codepostalville"}},
        {"country", {"land", "country", "pays"}},
        {"contact", {"ansprechpartner", "ansprechpartnerin", "kontakt", "contact", "contactperson"}},
    };
    std::map<std::string, std::string> m;
    for (const auto& [part, list] : lists) {
      for (const auto& w : list) m.emplace(normalizeLabel(w), part);
    }
    return m;
  }();
  // The label must match an entry completely once normalised. Punctuation plays no part, so
  // "PLZ/Ort:" becomes "plzort" and gives "postCodeCity", a value of its own for the line that
  // holds both parts.
  auto it = words.find(normalizeLabel(label));
  if (it == words.end()) return std::nullopt;
  return it->second;
}

namespace {

// The words of an address line, lower-cased, split at everything but letters.
std::vector<std::string> addressWords(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  for (char c : lowerCase(line)) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as letters, which keeps
    // "straße" or "bâtiment" in one piece. Digits and ASCII punctuation end a word, so "Hauptstr.
    // 12" gives just "hauptstr".
    if ((u >= 'a' && u <= 'z') || u >= 0x80) {
      word += c;
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      // A moved-from string has an unspecified value; clearing it guarantees that the next word
      // starts empty.
      word.clear();
    }
  }
  // A word that runs up to the end of the line meets no separator, so it is stored here.
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

}  // namespace

// True if one word of the line equals a street word or ends in one; a house number is not
// required. Entries keep their accents, as in "allée", because addressWords does not remove them
// the way normalizeLabel does.
bool namesStreet(const std::string& line) {
  // German and Dutch street names end in their street word ("Lindenallee", "Kerkstraat").
  static const std::vector<std::string> endings = {
      "straße", "strasse", "str", "weg", "gasse", "allee", "platz", "ring", "damm", "ufer", "chaussee",
      "promenade", "pfad", "steig", "stieg", "zeile", "wall", "graben", "markt", "straat", "laan", "plein",
      "gracht", "kade", "steenweg"};
  // Elsewhere the street word stands alone ("Station Road", "rue de la Paix", "Via Roma").
  static const std::set<std::string> words = {
      // English
      "street", "st", "road", "rd", "avenue", "ave", "lane", "ln", "drive", "dr", "way", "court", "ct",
      "boulevard", "blvd", "place", "pl", "square", "sq", "terrace", "crescent", "close", "highway", "hwy",
      "parkway", "pkwy",
      // French
      "rue", "av", "bd", "allée", "chemin", "impasse", "quai", "cours", "route", "passage", "voie",
      // Italian, Spanish
      "via", "viale", "piazza", "corso", "calle", "avenida", "plaza", "paseo"};
  for (const auto& w : addressWords(line)) {
    if (words.count(w)) return true;
    for (const auto& e : endings) {
      // The length test must come first: for a word shorter than the ending the unsigned
      // subtraction would wrap round and compare would throw. Equal length is allowed, so a bare
      // "Weg" counts as well as "Lindenallee".
      if (w.size() >= e.size() && w.compare(w.size() - e.size(), e.size(), e) == 0) return true;
    }
  }
  return false;
}

// Only the first word of the line counts, so "Suite 400" is a unit but a line that mentions a
// building further on is not. Numbers are no words for addressWords, which lets "3. Stockwerk"
// count too.
bool namesAddressUnit(const std::string& line) {
  static const std::set<std::string> words = {
      "suite", "ste", "building", "bldg", "floor", "apt", "apartment", "unit", "room", "rm", "dept",
      "department", "bâtiment", "bât", "bat", "étage", "etage", "appartement", "gebäude", "stockwerk",
      "zimmer", "raum"};
  auto w = addressWords(line);
  // A line without letters yields no words, and calling front() on an empty vector is undefined,
  // hence the test before it.
  return !w.empty() && words.count(w.front()) > 0;
}

// The pattern spans the whole text, so "Seite 1 von 3", "S. 4/5" and "- 2 -" are page marks but
// "Seite 3 Rechnung" is not. A number needs a page word or a dash on both sides, which leaves a
// bare "3" or a negative "-5" alone. At most three digits are taken, so "Seite 2026" does not
// match.
bool isPageMark(const std::string& text) {
  static const Regex r(
      R"(^\s*(?:(?:seite|blatt|page|pagina|p\.|s\.)\s*\d{1,3}(?:\s*(?:von|/|of|sur|van|de)\s*\d{1,3})?|[-–]\s*\d{1,3}\s*[-–])\s*$)",
      true);
  return r.test(text);
}

// Decides whether a line names a reduction or an extra cost, and gives nothing if it names
// neither. German words are sought inside longer ones, as compounds hide them: "Mengenrabatt" is
// an allowance and "Versandkosten" a charge. Words of the other languages must stand alone;
// "port", for instance, would otherwise be found in "Transport" or "Export".
std::optional<std::string> adjustmentKindOf(const std::string& text) {
  struct Words {
    std::vector<std::string> within;  // German: anywhere in a word
    std::set<std::string> alone;      // a whole word, or its plural
  };
  static const std::vector<std::pair<std::string, Words>> kinds = {
      {"allowance",
       {// German
        {"rabatt", "nachlass", "nachlaß", "abschlag", "gutschein"},
        // English, French, Dutch
        {"discount", "allowance", "rebate", "remise", "rabais", "réduction", "reduction", "ristourne", "korting",
         "coupon", "voucher"}}},
      {"charge",
       {// German
        {"versand", "fracht", "porto", "verpackungskosten", "zuschlag", "transportkosten", "lieferkosten",
         "nachnahme"},
        // English, French, Dutch
        {"shipping", "freight", "postage", "surcharge", "charge", "handling", "port", "frais", "majoration",
         "emballage", "verzendkosten", "verzending", "vrachtkosten", "toeslag", "portokosten"}}},
  };
  const std::vector<std::string> words = addressWords(text);
  // The reverse-charge procedure is a tax case, no charge.
  for (const auto& w : words) {
    // This has to run before the lists are searched, because "Reverse-Charge" is split at the
    // hyphen and its "charge" would otherwise count. One such word anywhere in the text ends the
    // search.
    if (w == "reverse" || w == "autoliquidation" || w == "verlegd") return std::nullopt;
  }
  // All words are checked against the allowance lists before the charge lists are looked at, so a
  // text with both, such as "Rabatt auf Versand", is an allowance wherever the words stand.
  for (const auto& [kind, list] : kinds) {
    for (const auto& w : words) {
      // Strips a plural "s" from words of more than three letters, so "discounts" finds
      // "discount". The unchanged word is compared as well, since "frais" and "rabais" end in "s"
      // themselves and would be missed as "frai" and "rabai".
      std::string singular = w.size() > 3 && w.back() == 's' ? w.substr(0, w.size() - 1) : w;
      if (list.alone.count(w) || list.alone.count(singular)) return kind;
      for (const auto& part : list.within) {
        if (w.find(part) != std::string::npos) return kind;
      }
    }
  }
  return std::nullopt;
}

// Looks up a country by its two-letter code in capitals; "de" finds nothing, and Greece is "GR",
// not the "EL" of its VAT ids. Rates are plain decimal strings with a point and no trailing zeros,
// so compare them with values in the same notation. No list contains a zero rate, which callers
// have to handle themselves.
const std::vector<std::string>& vatRatesOf(const std::string& country) {
  // Rates in force in recent years; a country that changed its rates keeps the former ones
  // after the current ones, for invoices of before the change.
  static const std::map<std::string, std::vector<std::string>> rates = {
      {"AT", {"20", "10", "13"}},
      {"BE", {"21", "6", "12"}},
      {"BG", {"20", "9"}},
      {"CH", {"8.1", "2.6", "3.8", "7.7", "2.5", "3.7"}},
      {"CY", {"19", "9", "5"}},
      {"CZ", {"21", "12", "15", "10"}},
      {"DE", {"19", "7", "16", "5"}},
      {"DK", {"25"}},
      {"EE", {"24", "22", "20", "13", "9"}},
      {"ES", {"21", "10", "4"}},
      {"FI", {"25.5", "24", "14", "13.5", "10"}},
      {"FR", {"20", "10", "5.5", "2.1"}},
      {"GB", {"20", "5"}},
      {"GR", {"24", "13", "6"}},
      {"HR", {"25", "13", "5"}},
      {"HU", {"27", "18", "5"}},
      {"IE", {"23", "13.5", "9"}},
      {"IT", {"22", "10", "5", "4"}},
      {"LI", {"8.1", "2.6", "3.8", "7.7", "2.5", "3.7"}},
      {"LT", {"21", "9", "5"}},
      {"LU", {"17", "14", "8", "3", "16", "13", "7"}},
      {"LV", {"21", "12", "5"}},
      {"MT", {"18", "7", "5"}},
      {"NL", {"21", "9"}},
      {"NO", {"25", "15", "12"}},
      {"PL", {"23", "8", "5"}},
      {"PT", {"23", "13", "6"}},
      {"RO", {"21", "11", "19", "9", "5"}},
      {"SE", {"25", "12", "6"}},
      {"SI", {"22", "9.5", "5"}},
      {"SK", {"23", "19", "5", "20", "10"}},
  };
  // An unknown country gets this empty list. It is static because the function returns a
  // reference, which would dangle if it pointed to a local or temporary vector.
  static const std::vector<std::string> none;
  auto it = rates.find(country);
  return it == rates.end() ? none : it->second;
}

}  // namespace quittel::recognition
