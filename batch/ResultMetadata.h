#pragma once

#include <string>
#include <vector>

#include "File.h"

namespace tarvel {

// An extended attribute (a POSIX ACL is one too) that a replacement could not take from its source, and
// the system's reason.
struct LostAttribute {
  std::string name;
  int error = 0;
};

// Gives the result its source's owner and group where the process may set them: root always; another
// user its own files the groups it is in. Returns whether both were kept.
bool KeepOwner(File& result, const FileState& source);

// Copies every extended attribute of the source to the result, and removes what the result has that the
// source has not (an ACL that the folder gives each new file). Returns the attributes that the result's
// file system refused; the result goes on without them.
std::vector<LostAttribute> CopyAttributes(const File& source, File& result);

// Gives the result the times of access and modification that the source had when it was opened.
void KeepTimes(File& result, const FileState& source);

// "'a.wav': Replaced without its extended attribute user.note (Operation not supported)": one line for
// all that a file lost.
std::string LostAttributesText(const std::string& logName, const std::vector<LostAttribute>& lost);

}  // namespace tarvel
