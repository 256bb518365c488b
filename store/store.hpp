#pragma once
// The store: the seller, customers, articles, the invoice number ranges and the register of
// issued invoices. A single workplace keeps them in one SQLite database, `quittel.db` in the data
// directory; an office keeps them (and the recognition templates) on a PostgreSQL server that
// every seat connects to (openOffice). Both answer the same operations below.
//
// A Store is one open connection, prepared with a 5-second busy timeout, write-ahead logging,
// full synchronisation and foreign keys. It is not thread-safe: the process keeps exactly one
// in AppState's store slot, whose lock serialises every use (see store/with_store.hpp). Between
// processes SQLite's file locks apply; a writer that cannot get the lock within five seconds
// fails with "store".
//
// Every operation fails by throwing CommandError: "store" for any database failure,
// "office-offline" when the office server cannot be reached (a later call connects again).
// Outside a Transaction each write is committed on its own before the call returns.
//
// In an office the register's write lock is a transaction-scoped advisory lock on the server:
// every Transaction of every seat takes it, so finalisations of all seats are serialised, read
// the register as the last commit left it and link the chain in commit order. A seat that dies
// loses its connection; the server rolls its transaction back and releases the lock.
//
// Issuing an invoice (finalisation) uses a Transaction, which makes the number-range check,
// the existence check, the chain read, the register insert with its event row and the counter
// update one atomic, isolated unit:
//
//   store::Transaction tx(store);                      // BEGIN IMMEDIATE: holds the write lock
//   if (auto own = store::parseOwnNumber(number)) {    // store/numbering.hpp
//     if (own->year != issueDate.substr(0, 4) || own->sequence != tx.lastNumber(own->year) + 1)
//       fail("number-sequence");
//   }
//   if (tx.invoiceExists(number)) fail("number-exists");
//   std::string prev = tx.lastChainHash();             // 64 zeros for an empty register
//   ... write the archive files, compute createdAt and the chain hash ...
//   tx.insertInvoice({...});                           // register row + "created" event
//   if (own) tx.setLastNumber(own->year, own->sequence);
//   tx.commit();                                       // only now is anything stored
//
// Leaving the scope without commit() (an exception, an early return) rolls everything back.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/master_data.hpp"
#include "store/stored_file.hpp"

namespace quittel::store {

inline constexpr const char* kDatabaseFileName = "quittel.db";
inline constexpr int kSchemaVersion = 1;
inline constexpr int kBusyTimeoutMs = 5000;
// The previous chain hash of the first invoice.
inline constexpr const char* kGenesisHash = "0000000000000000000000000000000000000000000000000000000000000000";

// One row of the register (table `invoice`), as verification and listing read it.
struct RegisterRow {
  std::int64_t seq = 0;
  std::string number;
  std::string issueDate;  // YYYY-MM-DD
  std::string buyer;
  std::string total;  // decimal text
  std::string currency;
  std::string format;
  std::string status;             // "final"
  std::vector<StoredFile> files;  // empty when the column is unreadable (see filesReadable)
  bool filesReadable = true;      // false when `files` was not a valid StoredFile array
  std::int64_t createdAt = 0;     // seconds since 1970-01-01 UTC
  std::string prevHash;
  std::string chainHash;
};

// What finalisation records for a new invoice. `seq` and `status` take their column defaults;
// the event row's time is createdAt.
struct NewInvoice {
  std::string number;
  std::string issueDate;
  std::string buyer;
  std::string total;
  std::string currency;
  std::string format;
  std::vector<StoredFile> files;  // stored as the compact JSON array of serializeStoredFiles
  std::string prevHash;
  std::string chainHash;
  std::int64_t createdAt = 0;
};

class Transaction;

// The office database's description for the settings screen.
struct OfficeInfo {
  std::string server;  // host:port/database, no password
  std::string owner;   // the register's owner, recorded when the office database was set up
  std::int64_t schemaVersion = 0;
};

class Store {
 public:
  // Opens the database in the data directory: creates the folder (owner only, 0700) and the
  // file (0600) when missing,
  // applies the connection settings, creates or checks the schema (user_version 1) and takes
  // over legacy number ranges from state/numbers.json. Errors: "store-open" (folder or file
  // cannot be created or opened for writing), "store" (any statement), "store-newer" (a schema
  // version above 1; the file is then left exactly as it was), "number-invalid" (a negative
  // legacy number).
  static std::shared_ptr<Store> open(const std::filesystem::path& dataDirectory);

  // Connects a seat to an office database (a libpq connection string or service name) whose
  // schema `initOffice` created. Errors: "office-offline" (server unreachable), "office-login"
  // (login refused), "office-empty" (no office schema there yet), "store-newer" (a schema of a
  // newer program), "store".
  static std::shared_ptr<Store> openOffice(const std::string& conninfo);

  // Creates the office schema in an empty database, or brings an older one up to date (each
  // migration in one transaction under the register's lock). `owner` names the register's owner.
  // Answers true when the schema was created now. Errors as openOffice, without "office-empty".
  static bool initOffice(const std::string& conninfo, std::string_view owner);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& databasePath() const;

  // The register's identity: random hex digits made once per database (at its first open) and
  // never changed. Finalisation records it in the archive's journal entries so that recovery
  // touches only its own register's leftovers when data folders share an archive folder.
  const std::string& registerId() const;

  // True for an office database.
  bool isOffice() const;
  // Office only: server, owner and schema version ("store" on a single workplace).
  OfficeInfo officeInfo();

  // Seller: the stored JSON text, or nullopt when none was saved.
  //
  // Row versions (office only): every seller, customer, article and template row carries a
  // version that each change raises. The store remembers the version of each record it last
  // read or wrote; saving a record whose row another seat has changed since is refused with
  // "<kind>-changed" unless the text to save equals the stored one (nothing to overwrite).
  std::optional<std::string> sellerGet();
  // Validates (errors "seller-too-large", "seller-invalid", "seller-name") and upserts row 1.
  void sellerSave(std::string_view json);

  // Customers and articles (kind Customer or Article). The list holds the stored texts ordered
  // by display name with SQLite's NOCASE collation (ASCII letters folded only), then by id.
  std::vector<std::string> listRecords(Kind kind);
  // Checks the id ("<kind>-id"), validates the text ("<kind>-too-large", "-invalid", "-name"),
  // refuses a new record when 100,000 exist ("<kind>-limit") and upserts. Updating an existing
  // record never hits the limit.
  void saveRecord(Kind kind, std::string_view id, std::string_view json);
  // Checks the id ("<kind>-id") and deletes the record; a missing record is no error.
  void deleteRecord(Kind kind, std::string_view id);
  std::int64_t countRecords(Kind kind);

  // Office only: the recognition templates, shared by all seats, with the checks and limits of
  // store/templates.hpp ("template-id", "template-too-large", "template-invalid",
  // "template-limit") and the row-version check ("template-changed").
  std::vector<std::string> listTemplates();
  void saveTemplate(std::string_view id, std::string_view json);
  void deleteTemplate(std::string_view id);

  // Office only: moves a single workplace in. The office database must be empty (no register
  // row, no master data, no template: otherwise "office-not-empty"). The caller has verified
  // the single store's chain (core/office_import.hpp). Its register with events, number ranges, seller, customers, articles, the templates in `templateFolder` and its
  // register identity are copied in one transaction, so numbering and the chain continue where
  // they were. Answers the number of invoices moved.
  std::int64_t importFrom(Store& single, const std::filesystem::path& templateFolder);

  // Number ranges. lastNumber answers the year's stored `last`, 0 when there is no row or the
  // value is below 1. nextNumber checks the year ("number-year") and proposes the following
  // number; it reserves nothing.
  std::int64_t lastNumber(std::string_view year);
  std::string nextNumber(std::string_view year);

  // The register in issue order (ascending seq), files parsed.
  std::vector<RegisterRow> registerRows();
  bool invoiceExists(std::string_view number);
  // chain_hash of the row with the highest seq, or kGenesisHash when the register is empty.
  std::string lastChainHash();

 private:
  friend class Transaction;
  friend struct StoreAccess;

 public:
  struct Impl;  // opaque: defined inside the store library (store/store_impl.hpp)

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A write transaction on the store, begun in IMMEDIATE mode so that it holds the database's
// write lock from the start: what it reads cannot be changed by another process before it
// commits. Rolled back when destroyed without a successful commit(). At most one Transaction
// may be open on a Store at a time, and while it is open only it and the Store's reads may be
// used (the Store's own writes would run inside it). Every failure is "store".
class Transaction {
 public:
  explicit Transaction(Store& store);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  std::int64_t lastNumber(std::string_view year);
  bool invoiceExists(std::string_view number);
  std::string lastChainHash();

  // Inserts the register row and its "created" event row (detail empty, at = createdAt).
  // Fails with "store" on any constraint, for example a number that already exists.
  void insertInvoice(const NewInvoice& invoice);
  // Sets the year's `last` to the sequence number (a plain replacement), creating the row.
  void setLastNumber(std::string_view year, std::int64_t sequence);

  // Commits; afterwards the transaction is finished and the destructor does nothing. When the
  // commit fails ("store") the destructor rolls back.
  void commit();

 private:
  Store& store_;
  bool open_ = false;
};

// Current time for the database's time stamps: whole seconds since 1970-01-01 UTC, 0 for a
// clock before 1970.
std::int64_t storeTimestamp();

}  // namespace quittel::store
