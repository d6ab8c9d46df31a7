#pragma once
// Names and fields as the messages of both programs show them. A file name
// or a listing field may hold any byte; a control character sent to a
// terminal as it is would act on it (an ESC starts a command) or vanish (a
// NUL). Such a text is shown in $'...', the quoting of the shell, with each
// control character escaped, so that the message shows every byte and can
// be pasted back into a command. Every other text is shown as it is.

#include <string>
#include <string_view>

namespace mkmid::runtime {

/// True for the control characters, codes 0 to 31 and 127.
bool isControl(char c);

/// True when the text holds a control character.
bool holdsControl(std::string_view text);

/// The text in $'...': a backslash and a single quote escaped with a
/// backslash, each control character as \xHH (two lower-case hex digits).
std::string escapedText(std::string_view text);

/// A name (a file's, an option's) for a message: as it is, or escapedText
/// when it holds a control character.
std::string shownName(std::string_view name);

/// A field's text for a message: in double quotes, or escapedText when it
/// holds a control character.
std::string shownField(std::string_view text);

}  // namespace mkmid::runtime
