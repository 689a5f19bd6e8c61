/*
 * Tests the ncdu export reader from outside. Each test hands NcduExportReader::read a hand-built
 * export, either whole or through a callback that yields it piece by piece, and compares the
 * resulting ScanTree's listing, totals, failures and URLs with expected text. One export, laid out
 * as the writer lays it out, is read and written back to show that reader and writer agree byte
 * for byte. Malformed, truncated and over-deep inputs must throw NcduImportError carrying a byte
 * offset, the path of the entry being read and a problem text. looksLikeExport is checked on the
 * starts of several documents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/NcduExportWriter.h"
#include "OstrelCore/OstrelCore.h"
#include "Printers.h"
#include "TreeListing.h"

namespace OstrelCore {
namespace {

using OstrelTesting::listing;

// Reads `text` handing out at most `piece` bytes per call, as a pipe might.
ScanTree readInPieces(std::string_view text, std::size_t piece) {
  // Offset of the next byte to hand out; the lambda captures it by reference, so it advances
  // across calls.
  std::size_t at = 0;
  return NcduExportReader::read([&](char* buffer, std::size_t capacity) {
    // Takes the smallest of the room offered, the piece size and what is left, so once all of text
    // has been handed out each call yields 0.
    const std::size_t n = std::min({capacity, piece, text.size() - at});
    std::copy_n(text.data() + at, n, buffer);
    at += n;
    return n;
  });
}

// An export as this library writes it, with every kind of entry: read and
// written again, it must come back byte for byte.
const std::string kCanonical = std::string("[1,2,{\"progname\":\"ostrel\",\"progver\":\"") +
                               std::string(version) + "\",\"timestamp\":1700000000},\n" +
                               R"([{"name":"/data/root","asize":4096,"dsize":4096,"mtime":1700000000},
{"name":"readme","asize":5,"dsize":4096,"mtime":1700000001},
{"name":"link","notreg":true},
{"name":"mnt","excluded":"otherfs"},
{"name":"proc","excluded":"kernfs"},
{"name":"cache","excluded":"pattern"},
{"name":"big","asize":20000,"dsize":20480,"mtime":1700000002,"dev":7,"ino":42,"hlnkc":true,"nlink":2},
[{"name":"photos","mtime":1699999999},
{"name":"big-again","asize":20000,"dsize":20480,"mtime":1700000002,"dev":7,"ino":42,"hlnkc":true,"nlink":2},
{"name":"tab\there \"q\" back\\slash \u0001","asize":1,"dsize":512},
{"name":"gone","read_error":true}],
[{"name":"locked","read_error":true}],
[{"name":"empty"}]]]
)";

// The root's 29184 bytes are its own 4096, readme's 4096, big's 20480 and only 512 from photos.
// Photos holds 20992 including big-again, which has big's dev 7 and ino 42, so its 20480 count
// once. Apparent 24102 is 4096 + 5 + 20000 + 1 by the same rule. Files is 4 for five regular
// files, while items counts all 12 entries.
TEST(NcduExportReader, ReadsEveryKindOfEntryAndWritesItBackByteForByte) {
  const ScanTree tree = NcduExportReader::read(kCanonical);
  EXPECT_EQ(listing(tree.root),
            R"(/data/root/ size=29184 apparent=24102 files=4 items=12 own=4096/4096 mtime=1700000000 kept
  file readme size=4096 apparent=5 mtime=1700000001
  notreg link size=0 apparent=0 mtime=0
  excluded mnt reason=otherfs size=0 apparent=0 mtime=0
  excluded proc reason=kernfs size=0 apparent=0 mtime=0
  excluded cache reason=pattern size=0 apparent=0 mtime=0
  file big size=20480 apparent=20000 mtime=1700000002 shared dev=7 ino=42 nlink=2 counted
  photos/ size=20992 apparent=20001 files=3 items=3 own=0/0 mtime=1699999999 shared=20480/20000 kept
    file big-again size=20480 apparent=20000 mtime=1700000002 shared dev=7 ino=42 nlink=2 counted
    file tab\x09here "q" back\x5cslash \x01 size=512 apparent=1 mtime=0
    file gone size=0 apparent=0 mtime=0 unreadable
  locked/ size=0 apparent=0 files=0 items=0 own=0/0 mtime=0 unreadable kept
  empty/ size=0 apparent=0 files=0 items=0 own=0/0 mtime=0 kept
)");
  // Four folders: root, photos, locked and empty. Locked, a folder marked read_error, is the one
  // denied and the one failure, named by its full path.
  EXPECT_EQ(tree.result,
            (ScanResult{.totalBytes = 29184,
                        .stats = ScanStats{.files = 4, .directories = 4, .bytes = 29184, .denied = 1},
                        .failures = {ScanFailure{"/data/root/locked", 5}}}));
  // The root's name is its full path, and a folder's URL ends with '/'.
  EXPECT_EQ(tree.root.url().absoluteString(), "file:///data/root/");
  EXPECT_EQ(tree.root.children()[0].url().absoluteString(), "file:///data/root/photos/");
  // Writing the tree again with the export's own timestamp must give kCanonical exactly; this
  // needs zero sizes and times left out and folders kept in listing order.
  EXPECT_EQ(NcduExportWriter::write(tree, 1700000000), kCanonical);
}

TEST(NcduExportReader, TakesWhatOtherWritersAddAndLeaveOut) {
  // Format 1.0 with spaces everywhere, unknown keys holding nested values (a
  // bracket inside a string among them), an escaped key, a relative root,
  // devices inherited from the folder above, an inode without a link mark,
  // links marked by their count only, and exclusion reasons old and unknown.
  const std::string text =
      R"( [ 1 , 0 , { "progname" : "ncdu" , "extra" : { "nested" : [ 1 , { "x" : null } ] } } ,
 [ { "name" : "relative/root" , "dev" : 5 , "future" : [ { "a" : "]}" } ] } ,
   { "n\u0061me" : "caf\u00e9" , "asize" : 3 , "dsize" : 4096 , "ino" : 9 } ,
   { "name" : "l1" , "dsize" : 4096 , "ino" : 10 , "nlink" : 3 } ,
   { "name" : "old" , "excluded" : "othfs" } ,
   { "name" : "fw" , "excluded" : "frmlnk" } ,
   [ { "name" : "sub" , "dev" : 6 } ,
     { "name" : "l2" , "dsize" : 4096 , "ino" : 10 , "nlink" : 3 } ,
     { "name" : "l3" , "dsize" : 4096 , "ino" : 10 , "nlink" : 3 , "dev" : 5 } ] ] ]
)";
  // Root size 12288 is café's 4096, one 4096 for l1 and l3, and l2's 4096. l1 inherits the root's
  // dev 5 and l3 gives dev 5 with the same ino 10, so they are one file. l2 inherits sub's dev 6,
  // so it is another file despite the same ino. café has an ino but no link count or mark, so it
  // is not shared. "othfs" reads as otherfs and unknown "frmlnk" as other.
  EXPECT_EQ(listing(NcduExportReader::read(text).root),
            R"(/relative/root/ size=12288 apparent=3 files=3 items=7 own=0/0 mtime=0 shared=8192/0 kept
  file caf\xc3\xa9 size=4096 apparent=3 mtime=0
  file l1 size=4096 apparent=0 mtime=0 shared dev=5 ino=10 nlink=3 counted
  excluded old reason=otherfs size=0 apparent=0 mtime=0
  excluded fw reason=other size=0 apparent=0 mtime=0
  sub/ size=8192 apparent=0 files=2 items=2 own=0/0 mtime=0 shared=8192/0 kept
    file l2 size=4096 apparent=0 mtime=0 shared dev=6 ino=10 nlink=3 counted
    file l3 size=4096 apparent=0 mtime=0 shared dev=5 ino=10 nlink=3 counted
)");
}

// With progname gdu, a folder's sizes are its totals, so its own size is the total less its
// contents. /g's own 4096 is 24576 less f 4096, a 8192, b 4096 and c 4096; its apparent 60 is 100
// less 10, 20, 10 and 0. dup has hlnkc without nlink, so it counts in no total. b gives no size
// and c gives 10 for 4096 of contents, so their own sizes stay 0 and their totals come from their
// files.
TEST(NcduExportReader, GduFoldersHoldTheirTotalsAndItsLinkMarksAreNeverCounted) {
  const std::string text = R"([1,2,{"progname":"gdu","progver":"5.22.0","timestamp":1},
[{"name":"/g","asize":100,"dsize":24576},
{"name":"f","asize":10,"dsize":4096},
{"name":"dup","asize":10,"dsize":4096,"ino":3,"hlnkc":true},
[{"name":"a","asize":20,"dsize":8192},
{"name":"g","asize":10,"dsize":4096}],
[{"name":"b"},
{"name":"h","asize":10,"dsize":4096}],
[{"name":"c","dsize":10},
{"name":"i","dsize":4096}]]]
)";
  EXPECT_EQ(listing(NcduExportReader::read(text).root),
            R"(/g/ size=24576 apparent=100 files=4 items=8 own=4096/60 mtime=0 kept
  file f size=4096 apparent=10 mtime=0
  file dup size=4096 apparent=10 mtime=0 shared dev=0 ino=3 nlink=0 elsewhere
  a/ size=8192 apparent=20 files=1 items=1 own=4096/10 mtime=0 kept
    file g size=4096 apparent=10 mtime=0
  b/ size=4096 apparent=10 files=1 items=1 own=0/0 mtime=0 kept
    file h size=4096 apparent=10 mtime=0
  c/ size=4096 apparent=0 files=1 items=1 own=0/0 mtime=0 kept
    file i size=4096 apparent=0 mtime=0
)");
}

TEST(NcduExportReader, RawBytesInNamesAreKeptAsTheyAre) {
  // ncdu writes names as the system gave them, which JSON does not allow;
  // here next to escapes, in the root's path, in a folder name, and in places
  // that do not matter (the metadata, an unknown key).
  const std::string text =
      "[1,2,{\"progname\":\"ncdu\",\"note\":\"\xFF\"},\n"
      "[{\"name\":\"/r\xE9sum\xE9\",\"x\":\"\xC0\"},\n"
      "{\"name\":\"a\\\"\xFF\\u00e9\xFE\",\"dsize\":512},\n"
      "{\"name\":\"fine\"},\n"
      "[{\"name\":\"d\xFF\\/\"}]]]";
  EXPECT_THROW((void)NcduExportReader::read(text), NcduImportError);  // "\/" made the folder's name "d\xFF/"

  // Dropping the two bytes of "\/" leaves the folder named d\xFF, which reads.
  std::string valid = text;
  valid.replace(valid.find("\\/"), 2, "");
  const ScanTree tree = NcduExportReader::read(valid);
  EXPECT_EQ(listing(tree.root), R"(/r\xe9sum\xe9/ size=512 apparent=0 files=2 items=3 own=0/0 mtime=0 kept
  file a"\xff\xc3\xa9\xfe size=512 apparent=0 mtime=0
  file fine size=0 apparent=0 mtime=0
  d\xff/ size=0 apparent=0 files=0 items=0 own=0/0 mtime=0 kept
)");
  // A leaf's name replaces each byte that is not UTF-8 with U+FFFD (EF BF BD), while the listing
  // shows those bytes raw.
  const ScanLeaf first = *tree.root.files().begin();
  EXPECT_EQ(first.name, "a\"\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD");
  EXPECT_EQ(tree.root.children()[0].name(), "d\xEF\xBF\xBD");
  // The URL path is built from raw names, so it keeps \xE9 and \xFF, which name() replaces.
  EXPECT_EQ(tree.root.children()[0].url().path(), "/r\xE9sum\xE9/d\xFF");
}

TEST(NcduExportReader, HowTheTextArrivesDoesNotMatter) {
  // Enough entries to fill several windows, names of every length, escapes and
  // raw bytes among them, and one entry far longer than a window.
  std::string text = "[1,2,{},\n[{\"name\":\"/w\"}";
  for (int folder = 0; folder < 40; ++folder) {
    // Each folder holds 250 files after its info entry.
    text += ",\n[{\"name\":\"folder" + std::to_string(folder) + "\"}";
    for (int file = 0; file < 250; ++file) {
      // Each name is file % 37 'n's, an escaped quote, \xFF for every seventh file, then the
      // file's number, so no name repeats within a folder.
      text += ",\n{\"name\":\"" + std::string(static_cast<std::size_t>(file % 37), 'n') + "\\\"" +
              (file % 7 == 0 ? "\xFF" : "") + std::to_string(file) + "\",\"asize\":" + std::to_string(file) +
              ",\"dsize\":" + std::to_string(file * 512) + "}";
    }
    // Folder 20 gets one entry with a 700,000-byte unknown value, longer than any piece handed out
    // below.
    if (folder == 20) text += ",\n{\"name\":\"long\",\"padding\":\"" + std::string(700'000, 'x') + "\"}";
    text += "]";
  }
  text += "]]\n";
  const std::string whole = listing(NcduExportReader::read(text).root);
  // One line for the root, 251 for each of the 40 folders and their 250 files, and one for the
  // long entry.
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 1 + 40 * 251 + 1);
  // Pieces of 1 and 7 bytes split every token and escape, and 4093 and 100,000 split entries at
  // varying places. Each must give the same listing as reading the text whole.
  for (const std::size_t piece : {1UL, 7UL, 4093UL, 100'000UL}) {
    EXPECT_EQ(listing(readInPieces(text, piece).root), whole) << piece;
  }
}

// One bad export: its text, where the error must point, the entry path it must name and part of
// its problem text.
struct Malformed {
  const char* what;
  std::string text;
  std::string at;  // the error's offset is where this first occurs in the text (empty: its end)
  // Empty for errors outside any entry, in the header or after the export.
  std::string path;
  std::string problem;
};

// Wraps entries, each written with a leading comma, into an export whose root is /r.
std::string inRoot(const std::string& entries) { return "[1,2,{},[{\"name\":\"/r\"}" + entries + "]]"; }

TEST(NcduExportReader, MalformedExportsFailWithOneErrorNamingThePlace) {
  // A path too long to show is given as its first 64 bytes and its full length, as in "/r/" plus
  // 61 'n's for 259 bytes. 9223372036854775808 is 2^63, one past the largest int64. The number
  // beyond 64 bits names the folder /r, not the entry.
  const std::vector<Malformed> cases = {
      {"not JSON", "hello", "hello", "", "expected '['"},
      {"another JSON document", R"({"root":{}})", "{", "", "expected '['"},
      {"version 2", R"([2,0,{},[{"name":"/r"}]])", "[2", "", "unsupported export version 2"},
      {"version not a number", R"(["1",2,{},[{"name":"/r"}]])", "[", "", "version is not a number"},
      {"metadata not an object", R"([1,2,[],[{"name":"/r"}]])", "[1", "", "metadata is not an object"},
      {"no root folder", R"([1,2,{}])", "]", "", "expected ','"},
      {"root folder without info", R"([1,2,{},[]])", "]]", "", "info object"},
      {"folder without info", inRoot(R"(,[[{"name":"x"}]])"), R"([{"name":"x")", "/r", "info object"},
      {"missing name", inRoot(R"(,{"asize":1})"), R"({"asize")", "/r", "without \"name\""},
      {"empty name", inRoot(R"(,{"name":""})"), R"({"name":"")", "/r", "empty \"name\""},
      {"name with a slash", inRoot(R"(,{"name":"a\/b"})"), R"({"name":"a)", "/r/a/b", "not a file name"},
      {"name with NUL", inRoot(R"(,{"name":"a\u0000"})"), R"({"name":"a)", std::string("/r/a\0", 5),
       "not a file name"},
      {"name ..", inRoot(R"(,[{"name":".."}])"), R"({"name":"..")", "/r/..", "not a file name"},
      {"name of 256 bytes", inRoot(R"(,{"name":")" + std::string(256, 'n') + "\"}"), R"({"name":"n)",
       "/r/" + std::string(64, 'n') + "... (256 bytes)", "\"name\" is 256 bytes long; a name is at most 255"},
      {"name of 2 MiB", inRoot(R"(,{"name":")" + std::string(2 << 20, 'n') + "\"}"), R"({"name":"n)",
       "/r/" + std::string(64, 'n') + "... (2097152 bytes)", "\"name\" is 2097152 bytes long"},
      {"a file's name twice", inRoot(R"(,{"name":"a"},{"name":"b"},{"name":"a","asize":1})"),
       R"({"name":"a","asize")", "/r/a", "another entry of its folder has the same \"name\""},
      {"a folder's name as a file's", inRoot(R"(,[{"name":"a"}],{"name":"a","asize":1})"),
       R"({"name":"a","asize")", "/r/a", "same \"name\""},
      {"a folder's name twice, deeper", inRoot(R"(,[{"name":"d"},[{"name":"e"}],[{"name":"e","asize":1}]])"),
       R"({"name":"e","asize")", "/r/d/e", "same \"name\""},
      {"root with a name of 256 bytes", R"([1,2,{},[{"name":"/r/)" + std::string(256, 'n') + "\"}]]",
       R"({"name":)", "/r/" + std::string(61, 'n') + "... (259 bytes)",
       "\"name\" holds a name of 256 bytes; a name is at most 255"},
      {"root path of 4353 bytes",
       R"([1,2,{},[{"name":"/)" +
           [] {
             std::string path;
             // Seventeen components of 255 bytes, each followed by '/', plus the leading '/': 1 +
             // 17 × 256 = 4353 bytes. Each component is a valid name; only the whole path is too
             // long.
             for (int i = 0; i < 17; ++i) path += std::string(255, 'n') + "/";
             return path;
           }() +
           "\"}]]",
       R"({"name":)", "/" + std::string(63, 'n') + "... (4353 bytes)", "\"name\" is 4353 bytes long"},
      {"name a number", inRoot(R"(,{"name":5})"), R"({"name":5)", "/r", "\"name\" must be a string"},
      {"size a string", inRoot(R"(,{"name":"a","asize":"1"})"), R"({"name":"a")", "/r/a",
       "\"asize\" must be an integer"},
      {"size a fraction", inRoot(R"(,{"name":"a","dsize":1.5})"), R"({"name":"a")", "/r/a",
       "\"dsize\" must be an integer"},
      {"negative size", inRoot(R"(,{"name":"a","dsize":-1})"), R"({"name":"a")", "/r/a",
       "must not be negative"},
      {"size beyond 2^63-1", inRoot(R"(,{"name":"a","asize":9223372036854775808})"), R"({"name":"a")", "/r/a",
       "\"asize\" is out of range"},
      {"number beyond 64 bits", inRoot(R"(,{"name":"a","ino":123456789012345678901234567890})"),
       R"({"name":"a")", "/r", "out of range"},
      {"negative inode", inRoot(R"(,{"name":"a","ino":-3})"), R"({"name":"a")", "/r/a",
       "\"ino\" must be a non-negative"},
      {"mark a string", inRoot(R"(,{"name":"a","hlnkc":"yes"})"), R"({"name":"a")", "/r/a",
       "\"hlnkc\" must be true"},
      {"exclusion a boolean", inRoot(R"(,{"name":"a","excluded":true})"), R"({"name":"a")", "/r/a",
       "\"excluded\" must be a string"},
      {"key given twice", inRoot(R"(,{"name":"a","asize":1,"asize":2})"), R"({"name":"a")", "/r/a",
       "appears twice"},
      {"name given twice", inRoot(R"(,{"name":"a","name":"b"})"), R"({"name":"a")", "/r/a", "appears twice"},
      {"entry a number", inRoot(",1"), "1]]", "/r", "expected an entry"},
      {"missing comma", inRoot(R"(,{"name":"a"}{"name":"b"})"), R"({"name":"b")", "/r",
       "expected ',' or ']'"},
      {"comma before ]", inRoot(R"(,{"name":"a"},)") + "", "]]", "/r", "expected an entry"},
      {"broken object", inRoot(R"(,{"name":"a",})"), R"({"name":"a")", "/r", "not valid JSON"},
      {"broken value of an unknown key", inRoot(R"(,{"name":"a","x":[tru]})"), R"({"name":"a")", "/r",
       "not valid JSON"},
      {"unclosed string", inRoot(R"(,{"name":"a})"), "", "/r", "ends before"},
      {"text after the export", inRoot("") + " x", "x", "", "unexpected text after"},
      {"second document", inRoot("") + inRoot(""), "[1,2,{},[{\"name\":\"/r\"}]][", "",
       "unexpected text after"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)NcduExportReader::read(c.text);
      ADD_FAILURE() << "read";
    } catch (const NcduImportError& e) {
      // The expected offset is the first occurrence of at, or the end of the text when at is
      // empty.
      std::size_t at = c.at.empty() ? c.text.size() : c.text.find(c.at);
      // For the second document, at is the whole first document plus '[', which occurs at 0, so
      // the offset moves to that final '[' where the second document starts.
      if (c.what == std::string("second document")) at += c.at.size() - 1;
      EXPECT_EQ(e.byteOffset(), at) << e.what();
      EXPECT_EQ(e.entryPath(), c.path) << e.what();
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
      // what() must quote the same offset.
      EXPECT_NE(std::string(e.what()).find("byte " + std::to_string(e.byteOffset())), std::string::npos);
    }
  }
}

// Names as long as a file system holds are read: 255 bytes, or 255 bytes
// that are not UTF-8, raw as ncdu writes them or replaced by U+FFFD as this
// library does (765 bytes of text). A name may stand once in its folder, but
// names with U+FFFD may repeat: two names that differ only in bytes that are
// not UTF-8 are written alike, and stay two entries.
TEST(NcduExportReader, NamesAsLongAsAFileSystemHoldsAreReadAndOthersRepeatOnlyWhenWrittenAlike) {
  std::string replaced;
  for (int i = 0; i < 255; ++i) replaced += "\xEF\xBF\xBD";
  const std::string text = inRoot(R"(,{"name":")" + std::string(255, 'n') + R"(","asize":1},{"name":")" +
                                  std::string(255, '\xFF') + R"(","asize":2},{"name":")" + replaced +
                                  R"(","asize":3},{"name":"caf\ufffd","asize":4},[{"name":"caf\ufffd"}],)"
                                  R"({"name":"caf\ufffd","asize":5})");
  const ScanTree tree = NcduExportReader::read(text);
  std::vector<std::string> names;
  for (const ScanLeaf& leaf : tree.root.files()) names.emplace_back(leaf.rawName);
  EXPECT_EQ(names, (std::vector<std::string>{std::string(255, 'n'), std::string(255, '\xFF'), replaced,
                                             "caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD"}));
  ASSERT_EQ(tree.root.children().size(), 1u);
  EXPECT_EQ(tree.root.children()[0].name(), "caf\xEF\xBF\xBD");
  // 1 + 2 + 3 + 4 + 5: every file was kept, the names that repeat included.
  EXPECT_EQ(tree.root.apparentSize(), 15);
}

TEST(NcduExportReader, EveryTruncationIsRefused) {
  const std::string text = kCanonical.substr(0, kCanonical.size() - 1);  // without the final newline
  // Every prefix, from the empty text to one byte short, must throw at an offset no further than
  // the prefix's end.
  for (std::size_t length = 0; length < text.size(); ++length) {
    try {
      (void)NcduExportReader::read(std::string_view(text).substr(0, length));
      ADD_FAILURE() << "a prefix of " << length << " bytes was read";
    } catch (const NcduImportError& e) {
      EXPECT_LE(e.byteOffset(), length) << e.what();
    }
  }
  // The export without its final newline is still whole.
  EXPECT_NO_THROW((void)NcduExportReader::read(text));
}

TEST(NcduExportReader, NestingIsLimitedAndTheLimitItselfIsFine) {
  // Builds levels nested folders, /r outermost and each one below it named d. The last ',' becomes
  // ']' to close the innermost folder, then levels ']' close the others and the outer array. Two
  // levels give [1,2,{},[{"name":"/r"},[{"name":"d"}]]].
  const auto nested = [](std::size_t levels) {
    std::string text = "[1,2,{},";
    for (std::size_t i = 0; i < levels; ++i)
      text += "[{\"name\":\"" + std::string(i == 0 ? "/r" : "d") + "\"},";
    text.back() = ']';
    text.append(levels, ']');
    return text;
  };
  const ScanTree deepest = NcduExportReader::read(nested(NcduExportReader::kMaxDepth));
  EXPECT_EQ(deepest.result.stats.directories, static_cast<std::int64_t>(NcduExportReader::kMaxDepth));
  const std::string tooDeep = nested(NcduExportReader::kMaxDepth + 1);
  try {
    (void)NcduExportReader::read(tooDeep);
    ADD_FAILURE() << "read";
  } catch (const NcduImportError& e) {
    EXPECT_NE(e.problem().find("deeper than 65536"), std::string::npos) << e.what();
    // The error points at the '[' opening the folder one level past the limit, which is the last
    // '[' in the text.
    EXPECT_EQ(e.byteOffset(), tooDeep.rfind('['));
  }
}

TEST(NcduExportReader, TellsExportsFromOtherDocuments) {
  // Whitespace may come before the '[', and the text may stop short. A document starting with '{',
  // a '[' followed by a string, or no text at all is not an export.
  EXPECT_TRUE(NcduExportReader::looksLikeExport("[1,2,{"));
  EXPECT_TRUE(NcduExportReader::looksLikeExport("\n [ 1"));
  EXPECT_FALSE(NcduExportReader::looksLikeExport("{\"root\":"));
  EXPECT_FALSE(NcduExportReader::looksLikeExport("[\"x\""));
  EXPECT_FALSE(NcduExportReader::looksLikeExport(""));
}

}  // namespace
}  // namespace OstrelCore
