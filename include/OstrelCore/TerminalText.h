#pragma once

// TerminalText makes a file name safe to write to a terminal and measures it in
// columns. A name may hold any bytes but "/" and NUL: escape sequences that
// recolour the screen or set the window title, newlines, bytes that are not
// UTF-8, and bidirectional overrides that show "exe.txt" for "txt.exe". Such a
// name is written escaped, visibly and unambiguously:
//
//   "\\"            a backslash
//   "\n" "\t" "\r"  newline, tab, carriage return
//   "\x1B"          any other C0 control or DEL, and each byte of an ill-formed
//                   UTF-8 sequence ("\xFF", "\xC3" for a truncated "é")
//   "\u202E"        a C1 control, a format character (bidirectional overrides
//                   and isolates, zero-width joiners and spaces), a private-use
//                   or unassigned code point, a line or paragraph separator, and
//                   a combining mark with nothing before it to combine with;
//                   "\U000E0001" above U+FFFF
//
// Every other character is kept as it is, so two different names never give
// the same text and each can be read back byte for byte. With Charset::ascii
// (a terminal that does not speak UTF-8) every non-ASCII character is escaped
// too.
//
// width, truncate and abbreviate work on escaped text: a double-width
// character takes two columns, a combining mark none, and neither an escape
// nor a character with its combining marks is ever cut in two. Character
// properties come from libunistring (Unicode's own tables), so the result does
// not depend on the process's locale. Pure; any thread.

#include <string>
#include <string_view>

namespace OstrelCore::TerminalText {

enum class Charset { utf8, ascii };

/// The name as a terminal may show it: printable characters and escapes only.
[[nodiscard]] std::string escape(std::string_view name, Charset charset = Charset::utf8);

/// Columns that `text` (a result of escape) takes on the screen.
[[nodiscard]] int width(std::string_view text);

/// The longest beginning of `text` (a result of escape) that fits in
/// `columns`; it may be one column narrower when a double-width character
/// does not fit. Negative columns count as 0.
[[nodiscard]] std::string truncate(std::string_view text, int columns);

/// `text` (a result of escape) unchanged when it fits in `columns`, otherwise
/// its beginning and end around an ellipsis ("…", or "~" for Charset::ascii),
/// at most `columns` wide. The end gets the larger share, as the end of a path
/// or name tells most.
[[nodiscard]] std::string abbreviate(std::string_view text, int columns, Charset charset = Charset::utf8);

}  // namespace OstrelCore::TerminalText
