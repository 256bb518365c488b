#pragma once
// What the PDF reader refuses, and why. Every PDF it is given is a received file: hostile until
// read. The reader never trusts a length, count or offset of the file; each walk is bounded by
// the limits below, far above what any invoice PDF uses and small enough that no input makes a
// check run away in time or memory. Past a limit, a function answers as if the part were absent
// (or says TooLarge where its result has that state); it never throws and never reads outside
// the bytes it was given.
//
// Refused outright: encrypted files (no key is tried), stream filters other than FlateDecode,
// ASCIIHexDecode and ASCII85Decode (filters.hpp), Flate predictors (no attachment uses them).
#include <cstddef>

namespace quittel::pdfread {

// Objects: arrays and dictionaries nested deeper than this are malformed (a few levels suffice
// for any catalog); recursion on hostile nesting would exhaust the stack.
inline constexpr int kMaxNesting = 64;
// Embedded-files name tree: levels and entries walked. Loops of Kids are cut by a visited set.
inline constexpr int kMaxTreeDepth = 32;
inline constexpr std::size_t kMaxTreeEntries = 10000;
// The output of all object streams of one file together (a deflate bomb in many object streams
// must not add up).
inline constexpr std::size_t kMaxObjectStreamBytes = 64u << 20;
// Objects parsed when looking up objects: bytes parsed are charged against a budget of a few
// times the file's size, so that no layout of objects (overlapping ones, say, inside one long
// string) makes the search quadratic.
inline constexpr std::size_t kParseBudgetPerByte = 8;
inline constexpr std::size_t kParseBudgetBase = 1u << 20;
// Objects built: one value (a dictionary or array with all it holds) of more objects than this
// is refused as malformed (a catalog, a name-tree node, a trailer has a few hundred at most),
// and all values parsed from one file together build no more than the second limit. An object
// costs about a hundred bytes of memory however short its text (a one-byte name), so counting
// bytes alone would let a file of millions of empty names take gigabytes.
inline constexpr std::size_t kMaxObjectsPerValue = 100000;
inline constexpr std::size_t kMaxObjectsBuilt = 500000;

// File specifications (AFRelationship): object streams inflated per file, the size of each
// after inflation and the bytes inflated in all; how far a dictionary is followed around a name.
inline constexpr std::size_t kMaxFileSpecObjectStreams = 256;
inline constexpr std::size_t kMaxFileSpecStreamBytes = 4u << 20;
inline constexpr std::size_t kMaxFileSpecInflatedBytes = 32u << 20;
inline constexpr std::size_t kMaxDictionary = 64u << 10;

// Object numbers (object_numbers.hpp): the largest accepted is the base plus one per this many
// bytes of the file; an invoice PDF uses a few hundred, a large document some ten thousand.
inline constexpr std::size_t kMaxObjectNumberBase = 1000000;
inline constexpr std::size_t kBytesPerObjectNumber = 16;

// Text-piece count: content streams looked at, the output of one stream and of all together.
inline constexpr std::size_t kMaxContentStreams = 20000;
inline constexpr std::size_t kMaxContentStreamBytes = 16u << 20;
inline constexpr std::size_t kMaxContentInflatedBytes = 64u << 20;

}  // namespace quittel::pdfread
