#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "TarvelError.h"

namespace tarvel {

// One file of a batch, as the list of the batch found it.
// Where the place of a source under an output folder lies.
enum class PlaceKind : std::uint8_t {
  InPath,       // in its path, from `placeStart` on
  Walked,       // the same, for a file found by a walk: the folders below the walked folder, and the file's
                // own name, are taken as the walk found them, never through a link that may have been put
                // there since, where a named file's whole path is followed as the user named it
  Apart,        // in the list's table of places, at `placeStart`: the place of a listed name whose path is
                // not its place's tail, as "a/./b.wav" and "a/x/../b.wav" are not
  OutsideBase,  // nowhere: a listed name that does not lie below the base folder
};

// Forty bytes and the path's own: a list of a hundred thousand names is held whole while it is converted.
struct BatchSource {
  std::string path;  // as it is opened
  // Where its place under an output folder begins in `path`: after the folder it was found in by a walk,
  // after the last "/" of a file named by itself, or after the base folder of a listed name.
  std::uint32_t placeStart = 0;
  // A folder of a walk that could not be read, as WalkRules::keepGoing lists it: the errno, or 0.
  std::uint16_t folderError = 0;
  // A walked `_NAME` beside its `NAME`: the result of an earlier run, left as it is.
  bool earlierResult = false;
  PlaceKind placeKind = PlaceKind::InPath;
};

// The files of a batch, and the few places that are held apart from their paths.
struct SourceList {
  std::vector<BatchSource> files;
  std::vector<std::string> places;

  std::string_view PlaceOf(const BatchSource& source) const {
    return source.placeKind == PlaceKind::Apart ? std::string_view(places[source.placeStart])
                                                : std::string_view(source.path).substr(source.placeStart);
  }
};

struct WalkRules {
  bool skipEarlierResults = false;  // the new-files mode, its results beside their sources
  std::string excludedFolder;       // a folder never entered (the output folder), or ""
  // The chosen files from `firstListed` on are the names of a list. Where `listBase` is not empty (an
  // absolute lexical path, see LexicalPath), each of them that is a file has its place at its path below
  // that folder, by the text of the two paths made absolute.
  std::size_t firstListed = std::numeric_limits<std::size_t>::max();
  std::string listBase = {};
  // A folder that cannot be read is listed as a source of its own, with its error, for the batch to fail
  // alone, where it would otherwise end the listing.
  bool keepGoing = false;
  // The front end has refused every folder among the chosen paths already, so none is looked up again:
  // a look-up a file is a fair part of what a list of small files costs.
  bool noFolders = false;
  // Whether *.flac is walked too, as the any-file rules read FLAC: asked once, when the first folder is
  // walked, and never for a batch of files alone. None: never.
  std::function<bool()> takesFlac = nullptr;
};

// The error of a folder that cannot be read, with the system's reason.
TarvelError FolderReadError(const std::string& folder, int error);

// Whether the path leads to a folder, after links.
bool IsFolder(const std::string& path);

// The files of a batch: each chosen file as it is, and in its place the WAV and AIFF files found in each
// chosen folder and the folders below it, depth-first, the names of each folder in byte order. Names that
// begin with "." and the working-file names are skipped, and links to folders are not followed: each folder
// is opened below the one it was found in, never through a link. The whole list is taken before a file is
// converted, so a result made during the batch is never picked up. The
// chosen paths are moved into the list, so that a long list is not held twice.
SourceList ListSources(std::vector<std::string> chosen, const WalkRules& rules);

}  // namespace tarvel
