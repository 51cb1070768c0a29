#pragma once

#include <optional>
#include <string>

namespace tarvel {

// The current folder as an absolute path: the shell's $PWD where it names this folder, links and all, as
// `pwd` prints it, so that a base given as "$PWD/data" and the names of a list made there agree; the
// physical path otherwise.
std::string CurrentFolder();

// `path` as an absolute path, relative ones taken from `current`, with "." and ".." resolved and repeated
// and trailing "/" dropped, by the text alone: no link is followed, so the result names the place the
// text names, whatever lies there.
std::string LexicalPath(const std::string& path, const std::string& current);

// Where the lexical absolute `path` lies below the lexical absolute `base`, as a relative path; nothing
// when it does not lie strictly below it.
std::optional<std::string> PathBelow(const std::string& path, const std::string& base);

}  // namespace tarvel
